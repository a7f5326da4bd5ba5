# Wire-format benchmarks: nsw always; ldns and libknot doing the same work
# in the same run when pkg-config finds them.
set(dnswire_bench_sources dnswire/bench_nsw.cpp dnswire/workload.cpp)
set(dnswire_bench_peers "")
if(PkgConfig_FOUND)
  pkg_check_modules(LDNS QUIET IMPORTED_TARGET ldns)
  pkg_check_modules(LIBKNOT QUIET IMPORTED_TARGET libknot)
  if(LDNS_FOUND)
    list(APPEND dnswire_bench_sources dnswire/bench_ldns.cpp)
    list(APPEND dnswire_bench_peers PkgConfig::LDNS)
  endif()
  if(LIBKNOT_FOUND)
    list(APPEND dnswire_bench_sources dnswire/bench_knot.cpp)
    list(APPEND dnswire_bench_peers PkgConfig::LIBKNOT)
  endif()
endif()
nsw_bench(bench_dnswire SOURCES ${dnswire_bench_sources}
          DEPS nsw_dnswire ${dnswire_bench_peers})
