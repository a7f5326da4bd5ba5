// Number readers and number writers shared by the address conversions.
// Internal to nsw_addrtext. The character classes are the ASCII ones of
// support/internal/ascii.h, which do not depend on the locale.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nsw/support/internal/ascii.h>
#include <nsw/support/internal/failure.h>

namespace nsw::detail {

// Position of `c` in `digits`, or -1. The readers that look their digits up
// this way check the position with INSIST at the call site.
constexpr int digit_index(std::string_view digits, char c) {
  const std::size_t at = digits.find(c);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// Writes `value` in decimal ("%u") without a terminator; returns the end.
inline char* put_decimal(char* out, unsigned value) {
  char reversed[10];
  int count = 0;
  do {
    reversed[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0) {
    *out++ = reversed[--count];
  }
  return out;
}

// Writes a 16-bit `value` in lower-case hexadecimal without leading zeros
// ("%x") and without a terminator; returns the end.
inline char* put_hex16(char* out, unsigned value) {
  static constexpr char digits[] = "0123456789abcdef";
  int shift = value >= 0x1000 ? 12 : value >= 0x100 ? 8 : value >= 0x10 ? 4 : 0;
  for (; shift >= 0; shift -= 4) {
    *out++ = digits[(value >> shift) & 0xf];
  }
  return out;
}

// Reads the decimal octet at `p` (which is a digit) into `value` and leaves
// `p` after its last digit. False, with `p` somewhere inside the digits, when
// the number exceeds 255. `digit_value` turns one digit character into 0..9.
template <typename DigitValue>
bool read_octet(const char*& p, DigitValue digit_value, unsigned& value) {
  value = 0;
  do {
    value = value * 10 + static_cast<unsigned>(digit_value(*p++));
    if (value > 255) {
      return false;
    }
  } while (is_digit(*p));
  return true;
}

// Reads a "/bits" suffix at `p` (a "/" followed by a digit) that must end the
// text. 0 with `bits` set, ENOENT when anything follows the digits, EMSGSIZE
// when the number exceeds 32. Long digit strings saturate instead of
// overflowing.
template <typename DigitValue>
int read_prefix_length(const char*& p, DigitValue digit_value, int& bits) {
  constexpr int too_long = 33;
  ++p;
  bits = 0;
  do {
    bits = bits * 10 + digit_value(*p++);
    if (bits > too_long) {
      bits = too_long;
    }
  } while (is_digit(*p));
  if (*p != '\0') {
    return ENOENT;
  }
  return bits > 32 ? EMSGSIZE : 0;
}

}  // namespace nsw::detail
