# Fuzz targets of the wire-format library. Seeds: fuzz/corpus/<target>/,
# made by dnswire/make_seeds.py from real answers of a local name server.
foreach(target fuzz_name_unpack fuzz_parse fuzz_name_text fuzz_name_pack
       fuzz_sprintrr fuzz_ttl)
  nsw_fuzz_target(${target} SOURCES dnswire/${target}.cpp DEPS nsw_dnswire)
endforeach()
