#include <nsw/support/memcluster.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <nsw/support/assertions.h>
#include <nsw/support/failure.h>

// AddressSanitizer's own flag under GCC, its feature test under clang: a
// sanitized build bypasses the pools unless told otherwise.
#if defined(__SANITIZE_ADDRESS__)
#define NSW_ADDRESS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NSW_ADDRESS_SANITIZED 1
#endif
#endif

namespace nsw {

namespace memcluster_detail {
#if defined(NSW_ADDRESS_SANITIZED)
constinit cluster_state cluster{.bypass_pools = true};
#else
constinit cluster_state cluster{};
#endif
}  // namespace memcluster_detail

namespace {

using memcluster_detail::cluster;

// Every call holds it.
std::mutex cluster_lock;
using memcluster_detail::next_free;
using memcluster_detail::set_next_free;

constexpr std::size_t default_max_size = 1100;
constexpr std::size_t default_mem_target = 4096;
constexpr std::size_t blocks_per_area = 64;

// True for the sizes 1 .. pooled_max: each is counted in its own
// statistics and, unless the pools are bypassed, served from its pool.
// Sizes whose rounded form reaches max_size take the system allocator;
// memget and memput share this test so that a piece always goes back to
// where it came from.
bool is_pooled(std::size_t size) { return size - 1 < cluster.pooled_max; }

// Distance between two pieces of a rounded size: a free piece must hold its
// link.
std::size_t piece_stride(std::size_t rounded) {
  return std::max(rounded, sizeof(void*));
}

// The largest rounded size that is below max_size and whose pieces fit in a
// basic block; 0 when none does.
std::size_t largest_pooled(std::size_t max_size, std::size_t mem_target) {
  if (mem_target < sizeof(void*)) {
    return 0;
  }
  return std::min((max_size - 1) & ~std::size_t{3},
                  mem_target & ~std::size_t{3});
}

// Takes 64 basic blocks from the system allocator and links them in address
// order. A link after the blocks chains every area to the state; it is
// pointer-aligned so that leak checkers, which scan aligned words, see it.
bool take_area() {
  const std::size_t target = cluster.mem_target;
  if (target > (SIZE_MAX - 2 * sizeof(void*)) / blocks_per_area) {
    return false;
  }
  const std::size_t link_offset =
      (blocks_per_area * target + sizeof(void*) - 1) & ~(sizeof(void*) - 1);
  auto* area = static_cast<char*>(std::malloc(link_offset + sizeof(void*)));
  if (area == nullptr) {
    return false;
  }
  set_next_free(area + link_offset, cluster.areas);
  cluster.areas = area;
  for (std::size_t k = 0; k + 1 < blocks_per_area; ++k) {
    set_next_free(area + k * target, area + (k + 1) * target);
  }
  set_next_free(area + (blocks_per_area - 1) * target, nullptr);
  cluster.basic_blocks = area;
  return true;
}

// Carves the next basic block into pieces of `rounded` bytes, linked in
// address order in front of the list's previous head.
void carve_block(std::size_t rounded) {
  auto* block = static_cast<char*>(cluster.basic_blocks);
  cluster.basic_blocks = next_free(block);
  const std::size_t stride = piece_stride(rounded);
  const std::size_t frags = cluster.mem_target / stride;
  ++cluster.stats[rounded].blocks;
  cluster.stats[rounded].freefrags += static_cast<std::uint32_t>(frags);
  void* next = cluster.freelists[rounded];
  for (std::size_t i = frags; i-- > 0;) {
    set_next_free(block + i * stride, next);
    next = block + i * stride;
  }
  cluster.freelists[rounded] = next;
}

bool refill(std::size_t rounded) {
  if (cluster.basic_blocks == nullptr && !take_area()) {
    errno = ENOMEM;
    return false;
  }
  carve_block(rounded);
  return true;
}

// A piece from the system allocator, counted in the statistics entry
// `index`: max_size for oversize pieces, the size asked for when the pools
// are bypassed.
void* get_from_system(std::size_t size, std::size_t index) {
  void* mem = std::malloc(size);
  if (mem != nullptr) {
    // Counted only when a piece is really handed out, so that "rem" stays
    // the number of pieces outstanding.
    ++cluster.stats[index].gets;
    ++cluster.stats[index].totalgets;
  }
  return mem;
}

void put_oversize(void* mem) {
  memcluster_stats* const stats = cluster.stats;
  const std::size_t max_size = cluster.max_size;
  INSIST(stats[max_size].gets != 0);
  if (stats[max_size].gets == 0) {
    return;  // the handler returned: never free what may be freed already
  }
  std::free(mem);
  --stats[max_size].gets;
}

void put_pooled(void* mem, std::size_t size) {
  memcluster_stats* const stats = cluster.stats;
  INSIST(stats[size].gets != 0);
  if (stats[size].gets == 0) {
    return;  // the handler returned: keep the piece off the free list
  }
  if (cluster.bypass_pools) {
    std::free(mem);
    --stats[size].gets;
    return;
  }
  memcluster_detail::push_piece(mem, size, memcluster_detail::round_up4(size));
}

void print_stats_line(std::FILE* out, std::size_t i,
                      const memcluster_stats& entry) {
  std::fprintf(out, "%s%5d: %11lu gets, %11lu rem",
               i == cluster.max_size ? ">=" : "  ", static_cast<int>(i),
               static_cast<unsigned long>(entry.totalgets),
               static_cast<unsigned long>(entry.gets));
  if (entry.blocks != 0) {
    std::fprintf(out, " (%lu bl, %lu ff)",
                 static_cast<unsigned long>(entry.blocks),
                 static_cast<unsigned long>(entry.freefrags));
  }
  std::fputc('\n', out);
}

}  // namespace

int memcluster_set_pooling(bool pools) {
  const std::lock_guard hold(cluster_lock);
  if (cluster.freelists != nullptr) {
    return fail_int(EEXIST);
  }
  cluster.bypass_pools = !pools;
  return 0;
}

namespace {
int meminit_locked(std::size_t init_max_size, std::size_t target_size);
}

int meminit(std::size_t init_max_size, std::size_t target_size) {
  const std::lock_guard hold(cluster_lock);
  return meminit_locked(init_max_size, target_size);
}

namespace {
int meminit_locked(std::size_t init_max_size, std::size_t target_size) {
  if (cluster.freelists != nullptr) {
    return fail_int(EEXIST);
  }
  const std::size_t max_size =
      init_max_size != 0 ? init_max_size : default_max_size;
  const std::size_t mem_target =
      target_size != 0 ? target_size : default_mem_target;
  auto** freelists = static_cast<void**>(
      max_size < SIZE_MAX ? std::calloc(max_size, sizeof(void*)) : nullptr);
  auto* stats = static_cast<memcluster_stats*>(
      freelists != nullptr ? std::calloc(max_size + 1, sizeof(memcluster_stats))
                           : nullptr);
  if (stats == nullptr) {
    std::free(freelists);
    return fail_int(ENOMEM);
  }
  cluster.freelists = freelists;
  cluster.stats = stats;
  cluster.max_size = max_size;
  cluster.mem_target = mem_target;
  cluster.pooled_max = largest_pooled(max_size, mem_target);
  cluster.inline_max = cluster.bypass_pools ? 0 : cluster.pooled_max;
  cluster.basic_blocks = nullptr;
  return 0;
}
}  // namespace

void* memget_record(std::size_t size, const char* /*file*/, int /*line*/) {
  const std::lock_guard hold(cluster_lock);
  if (cluster.freelists == nullptr && meminit_locked(0, 0) == -1) {
    return nullptr;
  }
  if (size == 0) {
    return fail_null(EINVAL);
  }
  if (!is_pooled(size)) {
    return get_from_system(size, cluster.max_size);
  }
  if (cluster.bypass_pools) {
    return get_from_system(size, size);
  }
  const std::size_t rounded = memcluster_detail::round_up4(size);
  if (cluster.freelists[rounded] == nullptr && !refill(rounded)) {
    return nullptr;
  }
  return memcluster_detail::pop_piece(size, rounded);
}

void memput_record(void* mem, std::size_t size, const char* /*file*/,
                   int /*line*/) {
  const std::lock_guard hold(cluster_lock);
  void** const freelists = cluster.freelists;
  REQUIRE(freelists != NULL);
  if (freelists == nullptr) {
    return;  // the handler returned: there is nowhere to put the piece
  }
  if (size == 0) {
    errno = EINVAL;
    return;
  }
  if (is_pooled(size)) {
    put_pooled(mem, size);
  } else {
    put_oversize(mem);
  }
}

void* memget_debug(std::size_t size, const char* file, int line) {
  void* mem = memget_record(size, file, line);
  ErrnoKeeper keep;  // a failure's errno survives the trace
  std::fprintf(stderr, "%s:%d: memget(%lu) -> %p\n", file, line,
               static_cast<unsigned long>(size), mem);
  return mem;
}

void memput_debug(void* mem, std::size_t size, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: memput(%p, %lu)\n", file, line, mem,
               static_cast<unsigned long>(size));
  memput_record(mem, size, file, line);
}

void memstats(std::FILE* out) {
  const std::lock_guard hold(cluster_lock);
  if (cluster.freelists == nullptr) {
    return;
  }
  for (std::size_t i = 1; i <= cluster.max_size; ++i) {
    const memcluster_stats& entry = cluster.stats[i];
    if (entry.totalgets != 0 || entry.gets != 0) {
      print_stats_line(out, i, entry);
    }
  }
}

}  // namespace nsw
