#include "tests/common/failing_allocation.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace nsw::test {

namespace {

// Allocations of fewer bytes than this fail; 0 lets every one through.
std::atomic<std::size_t> failing_below{0};
std::atomic<std::size_t> refused_count{0};
// With a non-zero `failing_nth`, the allocation of that number fails;
// `allocations_seen` counts them from the scope's start.
std::atomic<std::size_t> failing_nth{0};
std::atomic<std::size_t> allocations_seen{0};

bool refuses(std::size_t size) {
  if (size < failing_below.load(std::memory_order_relaxed)) {
    return true;
  }
  const std::size_t nth = failing_nth.load(std::memory_order_relaxed);
  return nth != 0 && ++allocations_seen == nth;
}

}  // namespace

FailingAllocations::FailingAllocations(std::size_t below)
    : saved_limit_(failing_below.exchange(below)),
      saved_nth_(failing_nth.exchange(0)),
      refused_at_start_(refused_count.load()) {}

FailingAllocations::FailingAllocations(only_nth which)
    : saved_limit_(failing_below.exchange(0)),
      saved_nth_(failing_nth.load()),
      refused_at_start_(refused_count.load()) {
  allocations_seen = 0;
  failing_nth = which.nth;
}

FailingAllocations::~FailingAllocations() {
  failing_nth = saved_nth_;
  failing_below = saved_limit_;
}

std::size_t FailingAllocations::refused() const {
  return refused_count.load() - refused_at_start_;
}

}  // namespace nsw::test

void* operator new(std::size_t size) {
  if (nsw::test::refuses(size)) {
    ++nsw::test::refused_count;
    throw std::bad_alloc();
  }
  if (void* block = std::malloc(size == 0 ? 1 : size)) {
    return block;
  }
  throw std::bad_alloc();
}

void* operator new[](std::size_t size) { return operator new(size); }

void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }

// The nothrow forms go the same way (a refusal gives null), so that every
// block is released by the delete that matches its new.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
  std::free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
  std::free(block);
}
