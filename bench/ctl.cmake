# The control server's requests per second; its server runner and client
# come from the control server's test support.
if(TARGET nsw_ctlharness)
  nsw_bench(bench_ctl SOURCES bench_ctl.cpp DEPS nsw_ctl nsw_ctlharness)
endif()
