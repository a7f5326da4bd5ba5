nsw_bench(bench_dst
  SOURCES bench_dst.cpp
  DEPS nsw_dst
)
