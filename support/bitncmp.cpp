/*
 * Compares the whole bytes with memcmp and walks the bits of the following byte only when those
 * are equal.
 */
#include <nsw/support/bitncmp.h>

#include <cstddef>
#include <cstring>

namespace nsw {

int bitncmp(const void* l, const void* r, int n) {
  if (n <= 0) {
    return 0;
  }
  const auto whole = static_cast<std::size_t>(n / 8);
  const int order = std::memcmp(l, r, whole);
  if (order != 0) {
    return order < 0 ? -1 : 1;
  }
  if (n % 8 == 0) {
    return 0;  // the byte after the prefix may lie past the end
  }
  unsigned lb = static_cast<const unsigned char*>(l)[whole];
  unsigned rb = static_cast<const unsigned char*>(r)[whole];
  // For n = 12, whole is 1 and the top 4 bits of byte 1 decide, each shifted under the mask in
  // turn.
  for (int bits = n % 8; bits > 0; --bits, lb <<= 1, rb <<= 1) {
    if ((lb & 0x80U) != (rb & 0x80U)) {
      return (lb & 0x80U) != 0 ? 1 : -1;
    }
  }
  return 0;
}

}  // namespace nsw
