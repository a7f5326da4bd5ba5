// The memory clusters against the C library's malloc/free, for pooled sizes:
// one piece taken and given back at a time, and batches of pieces held at
// once (all taken, then all given back); each from one thread and from 16
// at once. The summary gives, per case, the time of memget+memput as a
// share of the time of malloc+free.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <nsw/support/memcluster.h>
#include "bench/default_flags.h"
#include "bench/rate_reporter.h"

namespace nsw {
namespace {

struct clusters {
  static void* get(std::size_t size) { return memget(size); }
  static void put(void* mem, std::size_t size) { memput(mem, size); }
};

struct system_allocator {
  static void* get(std::size_t size) { return std::malloc(size); }
  static void put(void* mem, std::size_t /*size*/) { std::free(mem); }
};

constexpr std::size_t batch_size = 1000;
constexpr int thread_counts[] = {1, 16};

template <typename Allocator>
void get_then_put(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    void* mem = Allocator::get(size);
    benchmark::DoNotOptimize(mem);
    Allocator::put(mem, size);
  }
  state.SetItemsProcessed(state.iterations());
}

template <typename Allocator>
void batch(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  std::vector<void*> pieces(batch_size);
  for (auto _ : state) {
    for (void*& mem : pieces) {
      mem = Allocator::get(size);
      benchmark::DoNotOptimize(mem);
    }
    benchmark::ClobberMemory();
    for (void* mem : pieces) {
      Allocator::put(mem, size);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() *
                          static_cast<std::int64_t>(batch_size));
}

void pooled_sizes(benchmark::internal::Benchmark* bench) {
  bench->RangeMultiplier(2)->Range(16, 1024)->UseRealTime();
  for (int threads : thread_counts) {
    bench->Threads(threads);
  }
}

BENCHMARK_TEMPLATE(get_then_put, clusters)->Apply(pooled_sizes);
BENCHMARK_TEMPLATE(get_then_put, system_allocator)->Apply(pooled_sizes);
BENCHMARK_TEMPLATE(batch, clusters)->Apply(pooled_sizes);
BENCHMARK_TEMPLATE(batch, system_allocator)->Apply(pooled_sizes);

// The run name of one case: "get_then_put<clusters>/64/real_time/threads:16".
std::string run_name(const char* test, const char* allocator, int size,
                     int threads) {
  return std::string(test) + "<" + allocator + ">/" + std::to_string(size) +
         "/real_time/threads:" + std::to_string(threads);
}

// Time of the clusters over time of malloc/free, per case: the rate of
// malloc/free over the rate of the clusters.
void print_ratios(const bench::RateReporter& reporter) {
  std::printf("\nmemget+memput time / malloc+free time\n");
  for (const char* test : {"get_then_put", "batch"}) {
    for (int threads : thread_counts) {
      std::printf("%-12s %2d thread%s:", test, threads,
                  threads == 1 ? " " : "s");
      for (int size = 16; size <= 1024; size *= 2) {
        const double ours =
            reporter.rate(run_name(test, "clusters", size, threads));
        const double theirs =
            reporter.rate(run_name(test, "system_allocator", size, threads));
        if (ours > 0 && theirs > 0) {
          std::printf("  %d: %.2f", size, theirs / ours);
        }
      }
      std::printf("\n");
    }
  }
}

}  // namespace
}  // namespace nsw

int main(int argc, char** argv) {
  if (!nsw::bench::initialize_with_default_flags(argc, argv)) return 1;
  nsw::bench::RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  nsw::print_ratios(reporter);
  benchmark::Shutdown();
  return 0;
}
