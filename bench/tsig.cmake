# TSIG benchmarks: nsw always; ldns signing and verifying the same message
# in the same run when pkg-config finds it.
set(tsig_bench_sources tsig/bench_nsw.cpp tsig/workload.cpp
    dnswire/workload.cpp)
set(tsig_bench_peers "")
if(PkgConfig_FOUND)
  pkg_check_modules(LDNS QUIET IMPORTED_TARGET ldns)
  if(LDNS_FOUND)
    list(APPEND tsig_bench_sources tsig/bench_ldns.cpp)
    list(APPEND tsig_bench_peers PkgConfig::LDNS)
  endif()
endif()
nsw_bench(bench_tsig SOURCES ${tsig_bench_sources}
          DEPS nsw_dst ${tsig_bench_peers})
