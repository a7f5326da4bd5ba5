# Fuzz target of the DNS source: the host-answer parser. Seeds:
# fuzz/corpus/fuzz_host_answer/, made by switch/make_seeds.py.
nsw_fuzz_target(fuzz_host_answer SOURCES switch/fuzz_host_answer.cpp
                DEPS nsw_switch)
# Fuzz target of everything a user configures: the switch's files and the
# resolver's, host aliases and the environment, under every lookup. Seeds:
# fuzz/corpus/fuzz_config/, made by switch/make_config_seeds.py.
nsw_fuzz_target(fuzz_config SOURCES switch/fuzz_config.cpp
                DEPS nsw_switch nsw_switch_check nsw_addrinfo nsw_platform
                     nsw_addrtext)
# Fuzz targets of the lookup-daemon source: the record readers, and the
# response reader on an arbitrary stream. Seeds: fuzz/corpus/fuzz_irp_*/.
nsw_fuzz_target(fuzz_irp_unmarshall SOURCES switch/fuzz_irp_unmarshall.cpp
                DEPS nsw_switch_irp)
nsw_fuzz_target(fuzz_irp_response SOURCES switch/fuzz_irp_response.cpp
                DEPS nsw_switch_irp)
