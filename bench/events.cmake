# Event-library benchmarks: nsw always; libevent (select backend) doing the
# same work in the same run when pkg-config finds it.
set(events_bench_sources events/bench_nsw.cpp events/workload.cpp)
set(events_bench_peers "")
if(PkgConfig_FOUND)
  pkg_check_modules(LIBEVENT QUIET IMPORTED_TARGET libevent_core)
  if(LIBEVENT_FOUND)
    list(APPEND events_bench_sources events/bench_libevent.cpp)
    list(APPEND events_bench_peers PkgConfig::LIBEVENT)
  endif()
endif()
nsw_bench(bench_events SOURCES ${events_bench_sources}
          DEPS nsw_events ${events_bench_peers})
