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
// One thread only: the state is process-wide and holds no lock.
#pragma once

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

namespace memcluster_detail {

// The allocator's process-wide state. It is visible here only so that the
// pooled paths of memget and memput below can be inlined into their callers;
// nothing outside memcluster.h and memcluster.cpp touches it.
struct cluster_state {
  void** freelists = nullptr;  // per rounded size; null until initialised
  memcluster_stats* stats = nullptr;  // max_size + 1 entries
  std::size_t max_size = 0;
  std::size_t mem_target = 0;
  std::size_t pooled_max = 0;  // largest pooled size; 0 until initialised
  // Largest size the inline paths of memget and memput take on; 0 until
  // initialised and when the pools are bypassed.
  std::size_t inline_max = 0;
  bool bypass_pools = false;     // every piece from the system allocator
  void* basic_blocks = nullptr;  // basic blocks not yet carved
  void* areas = nullptr;  // every area taken, so all of it stays reachable
};
extern constinit cluster_state cluster;

inline std::size_t round_up4(std::size_t size) {
  return (size + 3) & ~std::size_t{3};
}

// True for the sizes the inline paths serve from (or give back to) a free
// list; every other call goes through memget_record or memput_record.
inline bool takes_inline_path(std::size_t size) {
  return size - 1 < cluster.inline_max;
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

// Takes the head of a non-empty free list. The counters are updated in this
// order on purpose: with gets and totalgets side by side the compiler fuses
// them into one 8-byte add, whose load cannot be forwarded from the 4-byte
// store of the memput before it, and the pooled path runs twice as slowly.
inline void* pop_piece(std::size_t size, std::size_t rounded) {
  void* piece = cluster.freelists[rounded];
  cluster.freelists[rounded] = next_free(piece);
  ++cluster.stats[size].gets;
  --cluster.stats[rounded].freefrags;
  ++cluster.stats[size].totalgets;
  return piece;
}

// Puts a piece whose size has pieces handed out back on its free list.
inline void push_piece(void* mem, std::size_t size, std::size_t rounded) {
  set_next_free(mem, cluster.freelists[rounded]);
  cluster.freelists[rounded] = mem;
  --cluster.stats[size].gets;
  ++cluster.stats[rounded].freefrags;
}

}  // namespace memcluster_detail

// memget(size) behaves exactly as memget_record(size, nullptr, 0).
inline void* memget(std::size_t size) {
  return memget_record(size, nullptr, 0);
}

// memput(mem, size) behaves exactly as memput_record(mem, size, nullptr, 0).
inline void memput(void* mem, std::size_t size) {
  memput_record(mem, size, nullptr, 0);
}

}  // namespace nsw
