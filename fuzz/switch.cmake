# Fuzz target of the DNS source: the host-answer parser. Seeds:
# fuzz/corpus/fuzz_host_answer/, made by switch/make_seeds.py.
nsw_fuzz_target(fuzz_host_answer SOURCES switch/fuzz_host_answer.cpp
                DEPS nsw_switch)
