// A hook for tests: makes one allocation of getaddrinfo fail, and counts the
// blocks its lists hold, so that every failure path can be shown to return
// EAI_MEMORY and to keep nothing.
#pragma once

namespace nsw {

// From now on, the `n`th allocation of getaddrinfo (counting from 1) in the
// calling thread fails; 0 lets every allocation through. Resets the
// thread's allocation count.
void addrinfo_fail_allocation(unsigned n) noexcept;

// Allocations the calling thread made since its last
// addrinfo_fail_allocation, the failed one included.
unsigned addrinfo_allocations() noexcept;

// Blocks made by getaddrinfo, in any thread, that freeaddrinfo has not
// released yet.
long addrinfo_blocks_held() noexcept;

}  // namespace nsw
