# Service, protocol, network and netgroup lookups on realistic local files.
if(TARGET nsw_switch AND TARGET nsw_testutil)
  nsw_bench(bench_switch_files
    SOURCES bench_switch_files.cpp
    DEPS nsw_switch nsw_testutil)
  target_compile_definitions(bench_switch_files PRIVATE
    NSW_BENCH_ETC="${CMAKE_CURRENT_SOURCE_DIR}/data/switch_files")
endif()
