# getaddrinfo beside c-ares' ares_getaddrinfo: a numeric host, a hosts-file
# name and a DNS name from knotd (started with the test name-server fixture).
if(TARGET nsw_addrinfo AND TARGET nsw_testservers AND PKG_CONFIG_FOUND)
  pkg_check_modules(CARES QUIET IMPORTED_TARGET libcares)
  if(CARES_FOUND)
    nsw_bench(bench_addrinfo
      SOURCES bench_addrinfo.cpp
      DEPS nsw_addrinfo nsw_testservers PkgConfig::CARES)
  endif()
endif()
