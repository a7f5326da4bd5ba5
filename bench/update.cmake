# Update messages: nsw's res_nmkupdate always; ldns building the same
# update in the same run when pkg-config finds it.
set(update_bench_sources update/bench_nsw.cpp)
set(update_bench_peers "")
if(PkgConfig_FOUND)
  pkg_check_modules(LDNS QUIET IMPORTED_TARGET ldns)
  if(LDNS_FOUND)
    list(APPEND update_bench_sources update/bench_ldns.cpp)
    list(APPEND update_bench_peers PkgConfig::LDNS)
  endif()
endif()
nsw_bench(bench_update SOURCES ${update_bench_sources}
          DEPS nsw_resolver_update ${update_bench_peers})
