// The randomness behind query identifiers, and the seam through which the
// tests replace it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include <nsw/resolver/internal/res_shared.h>

namespace nsw::detail {

// Where the generator's keys come from: the kernel call first, then the
// device when the call fails.
struct random_source {
  ssize_t (*getrandom)(void* buf, std::size_t length, unsigned flags);
  const char* device;
};

// The source in use by default: getrandom(2), then "/dev/urandom".
const random_source& system_random_source() noexcept;

// Makes `source` (the system's when null) the source of every thread's
// next key, and empties the calling thread's generator so that its next
// identifier draws one. `source` must outlive its use.
void set_random_source(const random_source* source) noexcept;

}  // namespace nsw::detail
