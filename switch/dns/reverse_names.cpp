/*
 * Builds the DNS names for reverse lookups: address bytes are written last first as dot-terminated
 * labels, then the fixed suffix is copied with its terminator. The two full-address writers take
 * no size and rely on the caller's buffer, while the network writer measures the room left before
 * each write and fails with errno set.
 */
#include <nsw/switch/dns/detail/reverse_names.h>

#include <cerrno>
#include <cstring>

namespace nsw::detail {

namespace {

constexpr char kInAddrSuffix[] = "in-addr.arpa";
constexpr char kIp6Suffix[] = "ip6.arpa";
constexpr char kHexDigits[] = "0123456789abcdef";

// Writes "%u." for one byte; returns the position after it.
char* put_decimal_label(char* out, unsigned byte) {
  if (byte >= 100) {
    *out++ = static_cast<char>('0' + byte / 100);
  }
  // Tests the whole byte, not the digit, so 105 keeps its middle zero.
  if (byte >= 10) {
    *out++ = static_cast<char>('0' + byte / 10 % 10);
  }
  *out++ = static_cast<char>('0' + byte % 10);
  *out++ = '.';
  return out;
}

}  // namespace

// `out` needs up to 29 bytes: four labels of at most 4 characters and the 13-byte suffix.
void inaddr_reverse_name(const unsigned char* address, char* out) {
  for (int i = 3; i >= 0; --i) {
    out = put_decimal_label(out, address[i]);
  }
  std::memcpy(out, kInAddrSuffix, sizeof kInAddrSuffix);
}

// Low nibble first, since the whole digit string is reversed; the result always takes 73 bytes.
void ip6_reverse_name(const unsigned char* address, char* out) {
  for (int i = 15; i >= 0; --i) {
    *out++ = kHexDigits[address[i] & 0x0f];
    *out++ = '.';
    *out++ = kHexDigits[address[i] >> 4];
    *out++ = '.';
  }
  std::memcpy(out, kIp6Suffix, sizeof kIp6Suffix);
}

bool network_reverse_name(const unsigned char* address, int bits, char* out,
                          std::size_t size) {
  constexpr std::size_t zero_room = 3;    // "0." and the terminator
  constexpr std::size_t number_room = 5;  // "255." and the terminator
  char* end = out + size;
  auto room = [&] { return static_cast<std::size_t>(end - out); };
  if (bits < 0 || bits > 32) {
    errno = EINVAL;
    return false;
  }
  for (int n = (32 - bits) / 8; n > 0; --n) {
    if (room() < zero_room) {
      errno = EMSGSIZE;
      return false;
    }
    *out++ = '0';
    *out++ = '.';
  }
  int whole = bits / 8;
  if (bits % 8 != 0) {
    // Asking for the widest label refuses no buffer that would do, as the suffix still needs 13
    // bytes.
    if (room() < number_room) {
      errno = EMSGSIZE;
      return false;
    }
    unsigned mask = 0xffu << (8 - bits % 8) & 0xffu;
    out = put_decimal_label(out, address[whole] & mask);
  }
  for (int i = whole - 1; i >= 0; --i) {
    if (room() < number_room) {
      errno = EMSGSIZE;
      return false;
    }
    out = put_decimal_label(out, address[i]);
  }
  if (room() < sizeof kInAddrSuffix) {
    errno = EMSGSIZE;
    return false;
  }
  std::memcpy(out, kInAddrSuffix, sizeof kInAddrSuffix);
  return true;
}

}  // namespace nsw::detail
