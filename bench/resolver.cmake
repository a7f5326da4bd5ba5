# The resolver beside c-ares, libknot and the loopback limit; it starts
# knotd with the test name-server fixture, so it needs the test support
# library. libknot is optional: without it the query-building benchmark has
# c-ares alone beside nsw.
if(TARGET nsw_testservers AND PKG_CONFIG_FOUND)
  pkg_check_modules(CARES QUIET IMPORTED_TARGET libcares)
  pkg_check_modules(LIBKNOT QUIET IMPORTED_TARGET libknot)
  if(CARES_FOUND)
    nsw_bench(bench_resolver
      SOURCES bench_resolver.cpp
      DEPS nsw_resolver nsw_testservers PkgConfig::CARES)
    if(LIBKNOT_FOUND)
      target_link_libraries(bench_resolver PRIVATE PkgConfig::LIBKNOT)
      target_compile_definitions(bench_resolver PRIVATE NSW_BENCH_LIBKNOT=1)
    endif()
  endif()
endif()
