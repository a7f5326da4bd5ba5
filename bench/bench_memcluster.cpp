// The memory clusters against the C library's malloc/free, for pooled sizes:
// one piece taken and given back at a time, and batches of pieces held at
// once (all taken, then all given back).
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdlib>
#include <vector>

#include <nsw/support/memcluster.h>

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
  bench->RangeMultiplier(2)->Range(16, 1024);
}

BENCHMARK_TEMPLATE(get_then_put, clusters)->Apply(pooled_sizes);
BENCHMARK_TEMPLATE(get_then_put, system_allocator)->Apply(pooled_sizes);
BENCHMARK_TEMPLATE(batch, clusters)->Apply(pooled_sizes);
BENCHMARK_TEMPLATE(batch, system_allocator)->Apply(pooled_sizes);

}  // namespace
}  // namespace nsw

BENCHMARK_MAIN();
