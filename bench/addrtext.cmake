# Address text conversions beside the host C library's.
nsw_bench(bench_inet SOURCES bench_inet.cpp DEPS nsw_addrtext)
