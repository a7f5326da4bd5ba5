#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include <nsw/addrtext/detail/digits.h>
#include <nsw/addrtext/inet_cidr.h>
#include <nsw/support/assertions.h>

namespace nsw {

namespace {

using detail::digit_index;
using detail::read_octet;
using detail::read_prefix_length;

constexpr int ipv4_size = 4;

int decimal_value(char c) {
  const int n = digit_index("0123456789", c);
  INSIST(n >= 0 && n <= 9);
  return n;
}

struct cidr_octets {
  unsigned char bytes[ipv4_size] = {};  // those not given stay 0
  int count = 0;
};

// Decimal octets, each followed by the end of the text, "/" or ".". A "."
// that is not followed by a digit ends the octets too, so "1.2.3.4." is
// 1.2.3.4.
int read_octets(const char*& p, cidr_octets& octets) {
  while (is_digit(*p)) {
    unsigned value = 0;
    if (!read_octet(p, decimal_value, value)) {
      return ENOENT;
    }
    if (octets.count == ipv4_size) {
      return EMSGSIZE;
    }
    octets.bytes[octets.count++] = static_cast<unsigned char>(value);
    if (*p == '\0' || *p == '/') {
      return 0;
    }
    if (*p != '.') {
      return ENOENT;
    }
    ++p;
  }
  return 0;
}

// The prefix length of the text, 32 when it has none (then all four octets
// must be given). A length may not ask for more whole bytes than were given.
int read_length(const char*& p, const cidr_octets& octets, int& bits) {
  bits = -1;
  if (*p == '/' && is_digit(p[1]) && octets.count > 0) {
    if (const int error = read_prefix_length(p, decimal_value, bits)) {
      return error;
    }
  }
  if (*p != '\0') {
    return ENOENT;
  }
  if (bits == -1) {
    if (octets.count != ipv4_size) {
      return ENOENT;
    }
    bits = 32;
  }
  if (octets.count == 0 || bits / 8 > octets.count) {
    return ENOENT;
  }
  return 0;
}

int cidr_pton4(const char* src, unsigned char* dst, int* bits) {
  cidr_octets octets;
  const char* p = src;
  int length = 0;
  if (const int error = read_octets(p, octets)) {
    return fail_int(error);
  }
  if (const int error = read_length(p, octets, length)) {
    return fail_int(error);
  }
  std::memcpy(dst, octets.bytes, ipv4_size);
  *bits = length;
  return 0;
}

}  // namespace

int inet_cidr_pton(int af, const char* src, void* dst, int* bits) {
  if (af != AF_INET) {
    return fail_int(EAFNOSUPPORT);
  }
  return cidr_pton4(src, static_cast<unsigned char*>(dst), bits);
}

}  // namespace nsw
