nsw_bench(bench_memcluster
  SOURCES bench_memcluster.cpp
  DEPS nsw_support
)
