# Fuzz targets of the resolver. Seeds: fuzz/corpus/<target>/, pairs of a
# query and an answer to it (or to another question).
nsw_fuzz_target(fuzz_queriesmatch SOURCES resolver/fuzz_queriesmatch.cpp
                DEPS nsw_resolver)
# Seeds: fuzz/corpus/fuzz_update_data/, a type byte, a size byte and the
# data text of one record.
nsw_fuzz_target(fuzz_update_data SOURCES resolver/fuzz_update_data.cpp
                DEPS nsw_resolver_update)
