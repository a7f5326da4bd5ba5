# Lookups from 1, 4 and 16 threads at once beside c-ares with one channel
# per thread: a hosts-file name and a DNS name from knotd (started with the
# test name-server fixture).
if(TARGET nsw_addrinfo AND TARGET nsw_testservers AND PKG_CONFIG_FOUND)
  pkg_check_modules(CARES QUIET IMPORTED_TARGET libcares)
  if(CARES_FOUND)
    nsw_bench(bench_threads
      SOURCES bench_threads.cpp
      DEPS nsw_addrinfo nsw_testservers PkgConfig::CARES)
  endif()
endif()
