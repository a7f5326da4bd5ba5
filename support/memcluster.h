// The memory-cluster allocator: size-class pools for the library's many
// small fixed-size records.
//
// Requests are rounded up to a multiple of 4. A rounded size below max_size
// (1100 by default) is served from a last-in, first-out free list of that
// size, refilled by carving one mem_target-byte basic block (4096 by
// default) into equal pieces; basic blocks come from the system allocator
// 64 at a time and are never given back. Larger requests go straight to the
// system allocator. A piece carries no header: the caller gives memput the
// exact size it gave memget, and must not mix pieces with malloc/free.
//
// Statistics are kept per size: gets and totalgets by the size asked for,
// blocks and freefrags by the rounded size, and the entry max_size for every
// oversize request. memstats prints them.
//
// Builds with AddressSanitizer take every piece straight from the system
// allocator instead (decided when the library is compiled; see
// memcluster_set_pooling): inside a pool, a piece used after memput, or
// never given back, is memory the pool still owns, which the sanitizer
// cannot tell from a live piece. The statistics are kept the same way, so
// gets and totalgets stay exact; blocks and freefrags stay 0.
//
// Pieces are aligned for any type whose size is its own sizeof (and at most
// alignof(std::max_align_t)) as long as mem_target is a multiple of 16, as
// the default is. The free-list link is a pointer, so the 4-byte class is
// carved with a pointer-sized stride.
//
// Threads. Each thread that uses the allocator gets a cache of its own at
// its first call: its own free list of every size, filled from basic
// blocks and from the pieces other threads gave up, and its own counters.
// The common paths of memget and memput touch nothing else, so threads do
// not wait for each other. A list that grows past 64 KiB (or one basic
// block, if larger) is set aside whole and taken back when the list runs
// dry; the one set aside before it goes to a pool shared by all threads,
// from which a thread's empty list is filled before a new block is carved.
// A thread that ends hands its lists to that pool; pieces never go back to
// the system, as before. Pieces may be given back by another thread than the
// one that took them. memstats adds up every thread's counters: the report
// is exact once the threads that used the allocator have ended or paused,
// and a single-threaded program sees the same pieces, statistics and
// report as it would with one set of lists. The double-free check of
// memput reads the calling thread's own counts first, and those of every
// thread only when its own show no piece of that size out: it never
// reports a piece that is out, and in a single-threaded program it is the
// check of one set of counters; where pieces cross between threads it can
// miss a double free.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace nsw {

struct memcluster_stats {
  std::uint32_t gets;       // pieces of this asked size handed out now
  std::uint32_t totalgets;  // pieces of this asked size ever handed out
  std::uint32_t blocks;     // basic blocks carved for this rounded size
  std::uint32_t freefrags;  // pieces of this rounded size on its free list
};

// Sets the limits; 0 selects the default (1100 and 4096). Called at most once
// per process, before or instead of the implicit call of the first memget.
// 0; -1 with errno EEXIST when already initialised (nothing changes), ENOMEM
// when the tables cannot be allocated.
int meminit(std::size_t init_max_size, std::size_t target_size);

// Chooses, before the allocator is initialised, whether pieces of the
// pooled sizes come from the pools (true, the default) or each straight
// from the system allocator (false, the default of builds with
// AddressSanitizer). Tests of the pools themselves turn them on in every
// build. 0; -1 with errno EEXIST once the allocator is initialised (nothing
// changes).
int memcluster_set_pooling(bool pools);

// A piece of at least `size` bytes, or null: EINVAL for size 0, ENOMEM when
// a pool cannot be refilled (the oversize path leaves errno to malloc).
// `file` and `line` are accepted and ignored.
void* memget_record(std::size_t size, const char* file, int line);
// Gives back a piece with the size it was obtained with. Size 0 sets EINVAL
// and frees nothing. A size whose count of handed-out pieces is already 0
// (a double free or a wrong size) fails the INSIST "stats[size].gets != 0"
// ("stats[max_size].gets != 0" for oversize pieces); if the assertion
// handler returns, the piece is left alone.
void memput_record(void* mem, std::size_t size, const char* file, int line);

// As memget_record, then writes "file:line: memget(size) -> pointer" to
// standard error.
void* memget_debug(std::size_t size, const char* file, int line);
// Writes "file:line: memput(pointer, size)" to standard error, then frees as
// memput_record.
void memput_debug(void* mem, std::size_t size, const char* file, int line);

// Writes one line per size that was ever asked for; nothing when the
// allocator was never initialised.
void memstats(std::FILE* out);

namespace detail {

// A thread's list and counters of one size. Only the thread itself
// changes them; memstats and the double-free check read the counters from
// any thread.
struct size_entry {
  // By the rounded size: the head of this thread's free list.
  void* freelist = nullptr;
  // By the size asked for: pieces this thread handed out and those given
  // back to it, ever. Their difference, taken over every thread, is what
  // memstats reports as "rem"; a piece given back by another thread than
  // the one that took it leaves one thread's difference negative.
  std::atomic<std::uint32_t> taken{0};
  std::atomic<std::uint32_t> given{0};
  // By the rounded size: the pieces on the free list, and the length at
  // which memput hands the list over to the shared pool.
  std::atomic<std::uint32_t> freefrags{0};
  std::uint32_t flush_at = 0;
};

// The head of a thread's cache, which the inline paths below use. It is
// visible here only so that they can be inlined into their callers;
// nothing outside memcluster.h and memcluster.cpp touches it. Its
// max_size + 1 entries follow it in memory.
struct thread_cache {
  // Largest size the inline paths take on; 0 when the pools are bypassed.
  std::size_t inline_max = 0;

  size_entry& entry(std::size_t index) {
    return reinterpret_cast<size_entry*>(this + 1)[index];
  }
};

// The calling thread's cache; null until its first call (and again once
// it is ending), when memget_record and memput_record are used instead.
// (The default model of thread-local storage: one fixed at load time would
// keep libnsw.so from being loaded with dlopen.)
extern constinit thread_local thread_cache* current_cache;

inline std::size_t round_up4(std::size_t size) {
  return (size + 3) & ~std::size_t{3};
}

// Free pieces and free basic blocks keep the next link in their first bytes;
// pieces of 12, 20, ... bytes are only 4-byte aligned, hence the copies.
inline void* next_free(const void* element) {
  void* next;
  std::memcpy(&next, element, sizeof next);
  return next;
}
inline void set_next_free(void* element, void* next) {
  std::memcpy(element, &next, sizeof next);
}

// A counter of the calling thread's own: one writer, so no locked
// instruction. The store releases what came before, which the double-free
// check relies on: a thread that sees a piece given back also sees it
// taken.
inline void count_up(std::atomic<std::uint32_t>& counter) {
  counter.store(counter.load(std::memory_order_relaxed) + 1,
                std::memory_order_release);
}
inline void count_down(std::atomic<std::uint32_t>& counter) {
  counter.store(counter.load(std::memory_order_relaxed) - 1,
                std::memory_order_relaxed);
}

// Whether this thread has handed out more pieces of the size than were
// given back to it: then memput needs no wider check.
inline bool holds_pieces(const size_entry& entry) {
  const std::uint32_t out = entry.taken.load(std::memory_order_relaxed) -
                            entry.given.load(std::memory_order_relaxed);
  return static_cast<std::int32_t>(out) > 0;
}

// Takes the head of a non-empty free list of the thread's cache.
inline void* pop_piece(thread_cache& cache, std::size_t size,
                       std::size_t rounded) {
  size_entry& list = cache.entry(rounded);
  void* piece = list.freelist;
  list.freelist = next_free(piece);
  count_up(cache.entry(size).taken);
  count_down(list.freefrags);
  return piece;
}

// Puts a piece on the free list of the thread's cache.
inline void push_piece(thread_cache& cache, void* mem, std::size_t size,
                       std::size_t rounded) {
  size_entry& list = cache.entry(rounded);
  set_next_free(mem, list.freelist);
  list.freelist = mem;
  count_up(cache.entry(size).given);
  count_up(list.freefrags);
}

}  // namespace detail

// memget(size) behaves exactly as memget_record(size, nullptr, 0); the common
// case, a pooled size whose free list in the thread's cache is not empty,
// is handled inline.
inline void* memget(std::size_t size) {
  detail::thread_cache* cache = detail::current_cache;
  if (cache != nullptr && size - 1 < cache->inline_max) {
    const std::size_t rounded = detail::round_up4(size);
    if (cache->entry(rounded).freelist != nullptr) {
      return detail::pop_piece(*cache, size, rounded);
    }
  }
  return memget_record(size, nullptr, 0);
}

// memput(mem, size) behaves exactly as memput_record(mem, size, nullptr, 0);
// every check that can fail, and the hand-over of a long list, is left to
// it.
inline void memput(void* mem, std::size_t size) {
  detail::thread_cache* cache = detail::current_cache;
  if (cache != nullptr && size - 1 < cache->inline_max) {
    const std::size_t rounded = detail::round_up4(size);
    const detail::size_entry& list = cache->entry(rounded);
    if (detail::holds_pieces(cache->entry(size)) &&
        list.freefrags.load(std::memory_order_relaxed) < list.flush_at) {
      detail::push_piece(*cache, mem, size, rounded);
      return;
    }
  }
  memput_record(mem, size, nullptr, 0);
}

}  // namespace nsw
