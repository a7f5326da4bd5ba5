# The DNS source beside c-ares: gethostbyname through the switch against
# knotd, and the parse of a large host answer. It starts knotd with the test
# name-server fixture.
if(TARGET nsw_testservers AND PKG_CONFIG_FOUND)
  pkg_check_modules(CARES QUIET IMPORTED_TARGET libcares)
  if(CARES_FOUND)
    nsw_bench(bench_dns_source
      SOURCES bench_dns_source.cpp
      DEPS nsw_switch nsw_testservers PkgConfig::CARES)
  endif()
endif()
