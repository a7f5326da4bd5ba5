// ASCII case folding for names; independent of the C library's locale.
// Internal to the wire-format code.
#pragma once

#include <cstddef>

namespace nsw::wire {

constexpr unsigned ascii_lower(unsigned c) {
  return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

// The first `n` bytes of `a` and `b` are equal ignoring the case of A-Z.
template <typename Char>
bool equal_ignoring_case(const Char* a, const Char* b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    auto ca = static_cast<unsigned char>(a[i]);
    auto cb = static_cast<unsigned char>(b[i]);
    if (ca != cb && ascii_lower(ca) != ascii_lower(cb)) return false;
  }
  return true;
}

}  // namespace nsw::wire
