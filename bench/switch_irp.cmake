# Host lookups through the irp source against lookupd, beside the same
# lookups from the hosts file; the daemon, its raw client and the reset of
# the lookup state come from the test support.
if(TARGET nsw_switch AND TARGET nsw_testservers AND TARGET lookupd)
  nsw_bench(bench_irp SOURCES bench_irp.cpp
            DEPS nsw_switch nsw_testservers nsw_testlookup)
  target_compile_definitions(bench_irp PRIVATE
    NSW_LOOKUPD_PATH="$<TARGET_FILE:lookupd>")
  add_dependencies(bench_irp lookupd)
endif()
