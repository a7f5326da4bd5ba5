#include <sys/socket.h>

#include <cerrno>
#include <limits>

#include <nsw/addrtext/detail/digits.h>
#include <nsw/addrtext/inet_net.h>
#include <nsw/support/assertions.h>
#include <nsw/support/internal/output_cursor.h>

namespace nsw {

namespace {

using detail::digit_index;
using detail::read_octet;
using detail::read_prefix_length;

int decimal_value(char c) {
  const int n = digit_index("0123456789", c);
  INSIST(n >= 0 && n <= 9);
  return n;
}

int hex_digit_value(char c) {
  const int n = digit_index("0123456789abcdef", to_lower(c));
  INSIST(n >= 0 && n <= 15);
  return n;
}

using detail::byte_cursor;

bool starts_hex_form(const char* p) {
  return p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && is_xdigit(p[2]);
}

// "0x" and hexadecimal digits, two to a byte; a last single digit is the
// high nibble of one more byte.
int read_hex_form(const char*& p, byte_cursor& out) {
  if (out.room() == 0) {
    return EMSGSIZE;
  }
  p += 2;
  unsigned byte = 0;
  bool half = false;
  for (; is_xdigit(*p); ++p) {
    byte = byte << 4 | static_cast<unsigned>(hex_digit_value(*p));
    half = !half;
    if (!half) {
      if (!out.put(static_cast<unsigned char>(byte))) {
        return EMSGSIZE;
      }
      byte = 0;
    }
  }
  if (half && !out.put(static_cast<unsigned char>(byte << 4))) {
    return EMSGSIZE;
  }
  return 0;
}

// Decimal octets joined by dots, up to the end of the text or a "/".
int read_dotted_form(const char*& p, byte_cursor& out) {
  for (;;) {
    unsigned octet = 0;
    if (!read_octet(p, decimal_value, octet)) {
      return ENOENT;
    }
    if (!out.put(static_cast<unsigned char>(octet))) {
      return EMSGSIZE;
    }
    if (*p == '\0' || *p == '/') {
      return 0;
    }
    if (*p != '.' || !is_digit(p[1])) {
      return ENOENT;
    }
    ++p;
  }
}

// The length a network number without "/bits" gets from its class, widened
// to all the bytes given when those are more.
int classful_length(unsigned first_byte, std::size_t bytes_given) {
  int bits = 8;
  if (first_byte >= 240) {
    bits = 32;
  } else if (first_byte >= 224) {
    bits = 4;
  } else if (first_byte >= 192) {
    bits = 24;
  } else if (first_byte >= 128) {
    bits = 16;
  }
  if (bits >= 8 && static_cast<std::size_t>(bits) < 8 * bytes_given) {
    bits = static_cast<int>(8 * bytes_given);
  }
  return bits;
}

int net_pton4(const char* src, unsigned char* dst, std::size_t size) {
  byte_cursor out(dst, size);
  const char* p = src;
  int error = ENOENT;
  if (starts_hex_form(p)) {
    error = read_hex_form(p, out);
  } else if (is_digit(*p)) {
    error = read_dotted_form(p, out);
  }
  if (error != 0) {
    return fail_int(error);
  }

  int bits = -1;
  if (*p == '/' && is_digit(p[1]) && out.length() > 0) {
    if (const int e = read_prefix_length(p, decimal_value, bits); e != 0) {
      return fail_int(e);
    }
  }
  if (*p != '\0' || out.length() == 0) {
    return fail_int(ENOENT);
  }
  if (bits == -1) {
    // A length must stay an int; only an absurd output size could pass it.
    if (out.length() > std::numeric_limits<int>::max() / 8) {
      return fail_int(EMSGSIZE);
    }
    bits = classful_length(dst[0], out.length());
  }
  while (static_cast<std::size_t>(bits) > 8 * out.length()) {
    if (!out.put(0)) {
      return fail_int(EMSGSIZE);
    }
  }
  return bits;
}

}  // namespace

int inet_net_pton(int af, const char* src, void* dst, std::size_t size) {
  if (af != AF_INET) {
    return fail_int(EAFNOSUPPORT);
  }
  return net_pton4(src, static_cast<unsigned char*>(dst), size);
}

}  // namespace nsw
