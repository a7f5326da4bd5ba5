// Class-level allocation from the memory clusters for fixed-size records.
//
//   class session final : public nsw::pooled<session> { ... };
//
//   session* s = new (std::nothrow) session(...);  // null when memory is short
//   if (s == nullptr) { errno = ENOMEM; return -1; }
//   ...
//   delete s;  // memput(s, sizeof(session))
//
// operator new asks memget for the record's size and the sized operator
// delete gives the same size back, so the exact-size rule of memput holds by
// construction. The record must be final: no class derived from it can
// inherit these functions and allocate a different size.
//
// Library code never lets an exception escape: it uses new (std::nothrow)
// and reports a null result as the calling function's out-of-memory error.
// The plain form throws std::bad_alloc and is meant for programs and tests.
#pragma once

#include <cstddef>
#include <new>
#include <type_traits>

#include <nsw/support/memcluster.h>

namespace nsw {

template <typename Record>
class pooled {
 public:
  static void* operator new(std::size_t size) {
    check_record();
    void* mem = memget(size);
    if (mem == nullptr) {
      throw std::bad_alloc();
    }
    return mem;
  }

  static void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    check_record();
    return memget(size);
  }

  static void operator delete(void* mem, std::size_t size) noexcept {
    if (mem != nullptr) {
      memput(mem, size);
    }
  }

  // Used only when a constructor throws inside new (std::nothrow); such a
  // call carries no size, but a final record has only one.
  static void operator delete(void* mem, const std::nothrow_t&) noexcept {
    if (mem != nullptr) {
      memput(mem, sizeof(Record));
    }
  }

 private:
  static constexpr void check_record() {
    static_assert(std::is_base_of_v<pooled, Record>,
                  "pooled<R> is a base of R itself");
    static_assert(std::is_final_v<Record>,
                  "a pooled record is final, so it has exactly one size");
    static_assert(alignof(Record) <= alignof(std::max_align_t),
                  "memory clusters do not over-align");
  }
};

}  // namespace nsw
