# Host lookups in a large hosts file beside c-ares reading the same file.
if(TARGET nsw_switch AND TARGET nsw_testutil AND PKG_CONFIG_FOUND)
  pkg_check_modules(CARES QUIET IMPORTED_TARGET libcares)
  if(CARES_FOUND)
    nsw_bench(bench_hosts
      SOURCES bench_hosts.cpp
      DEPS nsw_switch nsw_testutil PkgConfig::CARES)
  endif()
endif()
