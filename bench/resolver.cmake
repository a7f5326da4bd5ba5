# The resolver beside c-ares and the loopback limit; it starts knotd with
# the test name-server fixture, so it needs the test support library.
if(TARGET nsw_testservers AND PKG_CONFIG_FOUND)
  pkg_check_modules(CARES QUIET IMPORTED_TARGET libcares)
  if(CARES_FOUND)
    nsw_bench(bench_resolver
      SOURCES bench_resolver.cpp
      DEPS nsw_resolver nsw_testservers PkgConfig::CARES)
  endif()
endif()
