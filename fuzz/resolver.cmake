# Fuzz targets of the resolver. Seeds: fuzz/corpus/<target>/, pairs of a
# query and an answer to it (or to another question).
nsw_fuzz_target(fuzz_queriesmatch SOURCES resolver/fuzz_queriesmatch.cpp
                DEPS nsw_resolver)
