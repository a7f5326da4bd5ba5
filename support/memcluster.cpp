#include <nsw/support/memcluster.h>

#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include <nsw/support/assertions.h>
#include <nsw/support/internal/failure.h>
#include <nsw/support/internal/list.h>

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

namespace detail {
constinit thread_local thread_cache* current_cache = nullptr;
}  // namespace detail

namespace {

using detail::current_cache;
using detail::next_free;
using detail::round_up4;
using detail::set_next_free;
using detail::size_entry;
using detail::thread_cache;

constexpr std::size_t default_max_size = 1100;
constexpr std::size_t default_mem_target = 4096;
constexpr std::size_t blocks_per_area = 64;
// A thread's free list that reaches this many bytes (or one basic block,
// if that is larger) is set aside, and the one set aside before it goes to
// the shared pool.
constexpr std::size_t flush_bytes = 64 * 1024;

#if defined(NSW_ADDRESS_SANITIZED)
constexpr bool bypass_by_default = true;
#else
constexpr bool bypass_by_default = false;
#endif

// A cache with its place among the live caches; its entries, then its
// spares, follow it.
struct cache_record {
  detail::list_link<cache_record> link;
  thread_cache head;
};
static_assert(offsetof(cache_record, head) + sizeof(thread_cache) ==
                  sizeof(cache_record),
              "the entries that follow the head follow the record");
using cache_list = detail::intrusive_list<cache_record, &cache_record::link>;

// A full free list that a cache set aside, by rounded size: taken back
// before anything shared, so that a thread that takes and gives back many
// pieces of a size keeps two lists' worth and meets the lock once per
// list. The spares of a cache follow its entries.
struct spare_list {
  void* head = nullptr;
  std::atomic<std::uint32_t> count{0};
};

// A free list a cache gave up, whole: its head, its length and the one
// given up before it.
struct free_run {
  void* head;
  std::uint32_t count;
  free_run* below;
};

// What every thread shares, of one rounded size.
struct shared_pool {
  free_run* top = nullptr;   // runs given up, last first
  std::uint32_t pieces = 0;  // in all of them
  std::uint32_t blocks = 0;  // basic blocks carved for this size, ever
};

// The process-wide state. The limits are set once, by meminit, before
// `pools` is published, and only read afterwards; everything else is
// guarded by `lock`. Nothing here has a destructor, so code run from
// static destructors can still allocate.
struct cluster_state {
  std::mutex lock;
  std::atomic<shared_pool*> pools{nullptr};  // max_size; null: uninitialised
  std::size_t max_size = 0;
  std::size_t mem_target = 0;
  std::size_t pooled_max = 0;  // largest pooled size; 0 until initialised
  bool bypass_pools = bypass_by_default;
  void* basic_blocks = nullptr;  // basic blocks not yet carved
  void* areas = nullptr;  // every area taken, so all of it stays reachable
  cache_list caches;      // of the threads that have one
  // Used, under the lock, by a thread that has no cache (it is ending, or
  // its cache could not be made); it also keeps the counts of the threads
  // that ended.
  cache_record* orphans = nullptr;
};
constinit cluster_state cluster;

// A thread's cache goes to the shared pool when the thread ends.
void retire_cache() noexcept;
struct cache_reaper {
  bool armed = false;
  ~cache_reaper() {
    if (armed) {
      retire_cache();
    }
  }
};
thread_local cache_reaper reaper;
// The calling thread's cache record, and whether it is gone: a thread
// that ends gets no other.
constinit thread_local cache_record* own_record = nullptr;
constinit thread_local bool cache_retired = false;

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

std::uint32_t flush_length(std::size_t rounded) {
  const std::size_t stride = piece_stride(rounded);
  const std::size_t pieces =
      std::max(flush_bytes / stride, cluster.mem_target / stride);
  return static_cast<std::uint32_t>(std::min<std::size_t>(pieces, UINT32_MAX));
}

// Adds to a counter that only the lock's holder or the counter's thread
// changes.
void add_to(std::atomic<std::uint32_t>& counter, std::uint32_t n) {
  counter.store(counter.load(std::memory_order_relaxed) + n,
                std::memory_order_release);
}

// --- caches ------------------------------------------------------------

// A cache's spares, after its max_size + 1 entries.
spare_list* spares_of(thread_cache& cache) {
  return reinterpret_cast<spare_list*>(&cache.entry(cluster.max_size + 1));
}
spare_list& spare_of(thread_cache& cache, std::size_t rounded) {
  return spares_of(cache)[rounded];
}

// A new cache, all lists empty, in one block from the system allocator:
// the record, its entries and its spares; null when it cannot be had.
cache_record* make_cache() noexcept {
  const std::size_t entries = cluster.max_size + 1;
  constexpr std::size_t per_entry = sizeof(size_entry) + sizeof(spare_list);
  static_assert(sizeof(size_entry) % alignof(spare_list) == 0);
  if (cluster.max_size >= (SIZE_MAX - sizeof(cache_record)) / per_entry - 1) {
    return nullptr;
  }
  void* block = std::malloc(sizeof(cache_record) + entries * per_entry);
  if (block == nullptr) {
    return nullptr;
  }
  auto* record = new (block) cache_record;
  std::uninitialized_default_construct_n(&record->head.entry(0), entries);
  std::uninitialized_default_construct_n(spares_of(record->head), entries);
  record->head.inline_max = cluster.bypass_pools ? 0 : cluster.pooled_max;
  for (std::size_t r = 4; r <= cluster.pooled_max; r += 4) {
    record->head.entry(r).flush_at = flush_length(r);
  }
  return record;
}

void release_cache(cache_record* record) noexcept {
  std::destroy_n(spares_of(record->head), cluster.max_size + 1);
  std::destroy_n(&record->head.entry(0), cluster.max_size + 1);
  record->~cache_record();
  std::free(record);
}

// Gives the calling thread its cache; null when it has had one already or
// none can be made (the call then uses the orphans' cache).
thread_cache* attach_cache() noexcept {
  if (cache_retired) {
    return nullptr;
  }
  {
    const std::lock_guard hold(cluster.lock);
    own_record = make_cache();
    if (own_record == nullptr) {
      return nullptr;
    }
    cluster.caches.push_back(own_record);
  }
  reaper.armed = true;  // its destructor now runs when the thread ends
  current_cache = &own_record->head;
  return current_cache;
}

// Every cache there is, the orphans' included; under the lock.
template <typename Visit>
void for_each_cache(Visit visit) {
  for (cache_record* record : cluster.caches) {
    visit(record->head);
  }
  visit(cluster.orphans->head);
}

// The cache a call works on: the calling thread's own, or the orphans',
// which is used with the lock held.
class cache_use {
 public:
  cache_use() noexcept {
    cache_ = current_cache != nullptr ? current_cache : attach_cache();
    if (cache_ == nullptr) {
      hold_ = std::unique_lock(cluster.lock);
      cache_ = &cluster.orphans->head;
    }
  }

  thread_cache& cache() const noexcept { return *cache_; }

  // Runs `step` with the lock held.
  template <typename Step>
  auto locked(Step step) {
    if (hold_.owns_lock()) {
      return step();
    }
    const std::lock_guard hold(cluster.lock);
    return step();
  }

  // Runs `step` without the lock: an assertion handler may call the
  // allocator.
  template <typename Step>
  void unlocked(Step step) {
    if (!hold_.owns_lock()) {
      step();
      return;
    }
    hold_.unlock();
    step();
    hold_.lock();
  }

 private:
  thread_cache* cache_ = nullptr;
  std::unique_lock<std::mutex> hold_;
};

// --- the shared pool and basic blocks (under the lock) -----------------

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
void carve_block(thread_cache& cache, std::size_t rounded) {
  auto* block = static_cast<char*>(cluster.basic_blocks);
  cluster.basic_blocks = next_free(block);
  const std::size_t stride = piece_stride(rounded);
  const std::size_t frags = cluster.mem_target / stride;
  ++cluster.pools.load(std::memory_order_relaxed)[rounded].blocks;
  add_to(cache.entry(rounded).freefrags, static_cast<std::uint32_t>(frags));
  void* next = cache.entry(rounded).freelist;
  for (std::size_t i = frags; i-- > 0;) {
    set_next_free(block + i * stride, next);
    next = block + i * stride;
  }
  cache.entry(rounded).freelist = next;
}

// A null-terminated chain of free pieces and its length.
struct chain {
  void* head = nullptr;
  std::uint32_t count = 0;
};

// Takes the whole free list of `cache` off it.
chain take_list(thread_cache& cache, std::size_t rounded) {
  size_entry& entry = cache.entry(rounded);
  const chain taken{entry.freelist,
                    entry.freefrags.load(std::memory_order_relaxed)};
  entry.freelist = nullptr;
  entry.freefrags.store(0, std::memory_order_relaxed);
  return taken;
}

// Makes `pieces` the free list of `cache`, whose list is empty.
void put_list(thread_cache& cache, std::size_t rounded, chain pieces) {
  size_entry& entry = cache.entry(rounded);
  entry.freelist = pieces.head;
  entry.freefrags.store(pieces.count, std::memory_order_relaxed);
}

chain take_spare(thread_cache& cache, std::size_t rounded) {
  spare_list& spare = spare_of(cache, rounded);
  const chain taken{spare.head, spare.count.load(std::memory_order_relaxed)};
  spare.head = nullptr;
  spare.count.store(0, std::memory_order_relaxed);
  return taken;
}

void put_spare(thread_cache& cache, std::size_t rounded, chain pieces) {
  spare_list& spare = spare_of(cache, rounded);
  spare.head = pieces.head;
  spare.count.store(pieces.count, std::memory_order_relaxed);
}

// Hands `pieces` to the shared pool as one run; when no run can be
// recorded, they join the orphans' list instead. Under the lock.
void give_up(chain pieces, std::size_t rounded) {
  if (pieces.head == nullptr) {
    return;
  }
  auto* run = static_cast<free_run*>(std::malloc(sizeof(free_run)));
  if (run == nullptr) {
    size_entry& orphans = cluster.orphans->head.entry(rounded);
    void* tail = pieces.head;
    while (next_free(tail) != nullptr) {
      tail = next_free(tail);
    }
    set_next_free(tail, orphans.freelist);
    orphans.freelist = pieces.head;
    add_to(orphans.freefrags, pieces.count);
    return;
  }
  shared_pool& pool = cluster.pools.load(std::memory_order_relaxed)[rounded];
  *run = {pieces.head, pieces.count, pool.top};
  pool.top = run;
  pool.pieces += pieces.count;
}

// Fills the empty list of `cache` from what is shared: the run given up
// last, else what the orphans' cache holds, else a new basic block. Under
// the lock.
bool refill(thread_cache& cache, std::size_t rounded) {
  shared_pool& pool = cluster.pools.load(std::memory_order_relaxed)[rounded];
  if (free_run* run = pool.top) {
    pool.top = run->below;
    pool.pieces -= run->count;
    put_list(cache, rounded, {run->head, run->count});
    std::free(run);
    return true;
  }
  thread_cache& orphans = cluster.orphans->head;
  if (&cache != &orphans) {
    chain left = take_list(orphans, rounded);
    if (left.head == nullptr) {
      left = take_spare(orphans, rounded);
    }
    if (left.head != nullptr) {
      put_list(cache, rounded, left);
      return true;
    }
  }
  if (cluster.basic_blocks == nullptr && !take_area()) {
    return false;
  }
  carve_block(cache, rounded);
  return true;
}

// The counts of the ending thread's cache go to the orphans', and its
// lists to the shared pool.
void retire_cache() noexcept {
  cache_record* record = own_record;
  own_record = nullptr;
  current_cache = nullptr;
  cache_retired = true;
  if (record == nullptr) {
    return;
  }
  const std::lock_guard hold(cluster.lock);
  thread_cache& cache = record->head;
  for (std::size_t r = 4; r <= cluster.pooled_max; r += 4) {
    // The list goes last, so that it is the first to be taken again.
    give_up(take_spare(cache, r), r);
    give_up(take_list(cache, r), r);
  }
  thread_cache& orphans = cluster.orphans->head;
  for (std::size_t i = 0; i <= cluster.max_size; ++i) {
    for (auto field : {&size_entry::taken, &size_entry::given}) {
      add_to(orphans.entry(i).*field, (cache.entry(i).*field).load());
    }
  }
  cluster.caches.remove(record);
  release_cache(record);
}

// --- counts --------------------------------------------------------------

// Pieces of `size` handed out by every thread, under the lock. The pieces
// given back are read first: each was taken before it was given back, and
// that count is read afterwards, so no piece given back is missed on the
// other side; pieces taken meanwhile can only raise the total. So the total
// is never 0 while a piece is out.
std::uint32_t all_handed_out(std::size_t size) {
  std::uint32_t given = 0;
  std::uint32_t taken = 0;
  for_each_cache([&](thread_cache& cache) {
    given += cache.entry(size).given.load(std::memory_order_acquire);
  });
  for_each_cache([&](thread_cache& cache) {
    taken += cache.entry(size).taken.load(std::memory_order_acquire);
  });
  const auto out = static_cast<std::int32_t>(taken - given);
  return out > 0 ? static_cast<std::uint32_t>(out) : 0;
}

std::uint32_t handed_out(cache_use& use, std::size_t size) {
  if (detail::holds_pieces(use.cache().entry(size))) {
    return 1;  // at least: the calling thread's own pieces
  }
  return use.locked([size] { return all_handed_out(size); });
}

// The count the double-free check reads, by the name it has always had.
class handed_out_view {
 public:
  struct entry {
    std::uint32_t gets;
  };
  handed_out_view(std::size_t index, std::uint32_t count)
      : index_(index), count_(count) {}
  entry operator[](std::size_t index) const {
    return {index == index_ ? count_ : 0};
  }

 private:
  std::size_t index_;
  std::uint32_t count_;
};

// --- the paths of memget and memput ------------------------------------

// A piece from the system allocator, counted in the statistics entry
// `index`: max_size for oversize pieces, the size asked for when the pools
// are bypassed.
void* get_from_system(thread_cache& cache, std::size_t size,
                      std::size_t index) {
  void* mem = std::malloc(size);
  if (mem != nullptr) {
    // Counted only when a piece is really handed out, so that "rem" stays
    // the number of pieces outstanding.
    detail::count_up(cache.entry(index).taken);
  }
  return mem;
}

void* get_pooled(cache_use& use, std::size_t size) {
  thread_cache& cache = use.cache();
  const std::size_t rounded = round_up4(size);
  if (cache.entry(rounded).freelist == nullptr) {
    const chain spare = take_spare(cache, rounded);
    if (spare.head != nullptr) {
      put_list(cache, rounded, spare);
    } else if (!use.locked([&] { return refill(cache, rounded); })) {
      return fail_null(ENOMEM);
    }
  }
  return detail::pop_piece(cache, size, rounded);
}

void put_oversize(cache_use& use, void* mem) {
  const std::size_t max_size = cluster.max_size;
  const handed_out_view stats(max_size, handed_out(use, max_size));
  use.unlocked([&] { INSIST(stats[max_size].gets != 0); });
  if (stats[max_size].gets == 0) {
    return;  // the handler returned: never free what may be freed already
  }
  std::free(mem);
  detail::count_up(use.cache().entry(max_size).given);
}

void put_pooled(cache_use& use, void* mem, std::size_t size) {
  const handed_out_view stats(size, handed_out(use, size));
  use.unlocked([&] { INSIST(stats[size].gets != 0); });
  if (stats[size].gets == 0) {
    return;  // the handler returned: keep the piece off the free list
  }
  thread_cache& cache = use.cache();
  if (cluster.bypass_pools) {
    std::free(mem);
    detail::count_up(cache.entry(size).given);
    return;
  }
  const std::size_t rounded = round_up4(size);
  const size_entry& list = cache.entry(rounded);
  if (list.freefrags.load(std::memory_order_relaxed) >= list.flush_at) {
    // The full list is set aside, and the one set aside before goes to the
    // shared pool.
    const chain older = take_spare(cache, rounded);
    if (older.head != nullptr) {
      use.locked([&] { give_up(older, rounded); });
    }
    put_spare(cache, rounded, take_list(cache, rounded));
  }
  detail::push_piece(cache, mem, size, rounded);
}

// --- the report ----------------------------------------------------------

// One line of memstats, summed over every cache; under the lock.
struct stats_line {
  std::uint32_t totalgets = 0;
  std::uint32_t gets = 0;
  std::uint32_t blocks = 0;
  std::uint32_t freefrags = 0;
};

stats_line stats_of(std::size_t i) {
  stats_line line;
  std::uint32_t given = 0;
  for_each_cache([&](thread_cache& cache) {
    const size_entry& counters = cache.entry(i);
    line.totalgets += counters.taken.load(std::memory_order_relaxed);
    given += counters.given.load(std::memory_order_relaxed);
    line.freefrags += counters.freefrags.load(std::memory_order_relaxed) +
                      spare_of(cache, i).count.load(std::memory_order_relaxed);
  });
  line.gets = line.totalgets - given;
  if (i < cluster.max_size) {
    const shared_pool& pool = cluster.pools.load(std::memory_order_relaxed)[i];
    line.blocks = pool.blocks;
    line.freefrags += pool.pieces;
  }
  return line;
}

void print_stats_line(std::FILE* out, std::size_t i, const stats_line& entry) {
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

// --- initialisation --------------------------------------------------------

// A child of fork has only the thread that forked: the lock must not be
// held by one that is gone.
void lock_for_fork() { cluster.lock.lock(); }
void unlock_after_fork() { cluster.lock.unlock(); }

int meminit_locked(std::size_t init_max_size, std::size_t target_size) {
  if (cluster.pools.load(std::memory_order_relaxed) != nullptr) {
    return fail_int(EEXIST);
  }
  const std::size_t max_size =
      init_max_size != 0 ? init_max_size : default_max_size;
  const std::size_t mem_target =
      target_size != 0 ? target_size : default_mem_target;
  auto* pools =
      static_cast<shared_pool*>(max_size < SIZE_MAX / sizeof(shared_pool)
                                    ? std::calloc(max_size, sizeof(shared_pool))
                                    : nullptr);
  cluster.max_size = max_size;
  cluster.mem_target = mem_target;
  cluster.pooled_max = largest_pooled(max_size, mem_target);
  cluster.orphans = pools != nullptr ? make_cache() : nullptr;
  if (cluster.orphans == nullptr) {
    std::free(pools);
    cluster.max_size = cluster.mem_target = cluster.pooled_max = 0;
    return fail_int(ENOMEM);
  }
  static const int at_fork =
      pthread_atfork(lock_for_fork, unlock_after_fork, unlock_after_fork);
  static_cast<void>(at_fork);
  cluster.basic_blocks = nullptr;
  cluster.pools.store(pools, std::memory_order_release);
  return 0;
}

bool initialised() {
  if (cluster.pools.load(std::memory_order_acquire) != nullptr) {
    return true;
  }
  const std::lock_guard hold(cluster.lock);
  return cluster.pools.load(std::memory_order_relaxed) != nullptr ||
         meminit_locked(0, 0) == 0;
}

}  // namespace

int memcluster_set_pooling(bool pools) {
  const std::lock_guard hold(cluster.lock);
  if (cluster.pools.load(std::memory_order_relaxed) != nullptr) {
    return fail_int(EEXIST);
  }
  cluster.bypass_pools = !pools;
  return 0;
}

int meminit(std::size_t init_max_size, std::size_t target_size) {
  const std::lock_guard hold(cluster.lock);
  return meminit_locked(init_max_size, target_size);
}

void* memget_record(std::size_t size, const char* /*file*/, int /*line*/) {
  if (!initialised()) {
    return nullptr;
  }
  if (size == 0) {
    return fail_null(EINVAL);
  }
  cache_use use;
  if (!is_pooled(size)) {
    return get_from_system(use.cache(), size, cluster.max_size);
  }
  if (cluster.bypass_pools) {
    return get_from_system(use.cache(), size, size);
  }
  return get_pooled(use, size);
}

void memput_record(void* mem, std::size_t size, const char* /*file*/,
                   int /*line*/) {
  const shared_pool* const freelists =
      cluster.pools.load(std::memory_order_acquire);
  REQUIRE(freelists != NULL);
  if (freelists == nullptr) {
    return;  // the handler returned: there is nowhere to put the piece
  }
  if (size == 0) {
    errno = EINVAL;
    return;
  }
  cache_use use;
  if (is_pooled(size)) {
    put_pooled(use, mem, size);
  } else {
    put_oversize(use, mem);
  }
}

void* memget_debug(std::size_t size, const char* file, int line) {
  void* mem = memget_record(size, file, line);
  errno_keeper keep;  // a failure's errno survives the trace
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
  const std::lock_guard hold(cluster.lock);
  if (cluster.pools.load(std::memory_order_relaxed) == nullptr) {
    return;
  }
  for (std::size_t i = 1; i <= cluster.max_size; ++i) {
    const stats_line entry = stats_of(i);
    if (entry.totalgets != 0 || entry.gets != 0) {
      print_stats_line(out, i, entry);
    }
  }
}

}  // namespace nsw
