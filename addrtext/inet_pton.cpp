#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include <nsw/addrtext/detail/digits.h>
#include <nsw/addrtext/inet.h>

namespace nsw {

namespace {

constexpr std::size_t ipv4_size = 4;
constexpr std::size_t ipv6_size = 16;

// Exactly four decimal octets of at most 255 joined by single dots. Leading
// zeros are read as decimal. `dst` is written only on success.
bool pton4(const char* src, unsigned char* dst) {
  unsigned char work[ipv4_size] = {};
  std::size_t octet = 0;
  int octets_seen = 0;
  bool saw_digit = false;
  for (char ch; (ch = *src++) != '\0';) {
    if (is_digit(ch)) {
      const unsigned value =
          work[octet] * 10u + static_cast<unsigned>(ch - '0');
      if (value > 255) {
        return false;
      }
      work[octet] = static_cast<unsigned char>(value);
      if (!saw_digit) {
        if (++octets_seen > 4) {
          return false;
        }
        saw_digit = true;
      }
    } else if (ch == '.' && saw_digit && octets_seen < 4) {
      work[++octet] = 0;
      saw_digit = false;
    } else {
      return false;
    }
  }
  if (octets_seen < 4) {
    return false;
  }
  std::memcpy(dst, work, ipv4_size);
  return true;
}

// The parse of an IPv6 text: a work area, the output position in it and
// where the double colon stood.
struct ipv6_work {
  static constexpr std::size_t no_gap = ipv6_size + 1;

  unsigned char bytes[ipv6_size] = {};
  std::size_t pos = 0;
  std::size_t gap = no_gap;

  bool put_group(unsigned value) {
    if (ipv6_size - pos < 2) {
      return false;
    }
    bytes[pos++] = static_cast<unsigned char>(value >> 8);
    bytes[pos++] = static_cast<unsigned char>(value & 0xff);
    return true;
  }

  // Moves what was written after the double colon to the end of the work
  // area and zeroes the gap it leaves.
  bool expand_gap() {
    if (gap == no_gap) {
      return true;
    }
    if (pos == ipv6_size) {
      return false;  // "::" must stand for at least one zero group
    }
    const std::size_t tail = pos - gap;
    for (std::size_t i = 1; i <= tail; ++i) {
      bytes[ipv6_size - i] = bytes[gap + tail - i];
      bytes[gap + tail - i] = 0;
    }
    pos = ipv6_size;
    return true;
  }
};

// Groups of up to 16 bits in hexadecimal joined by ":", at most one "::",
// and optionally a dotted quad in place of the last two groups. `dst` is
// written only on success.
bool pton6(const char* src, unsigned char* dst) {
  ipv6_work work;
  if (*src == ':' && *++src != ':') {
    return false;  // a leading colon must be half of a "::"
  }
  const char* group_start = src;
  unsigned value = 0;
  bool saw_xdigit = false;
  for (char ch; (ch = *src++) != '\0';) {
    if (const int digit = hex_value(ch); digit >= 0) {
      value = value << 4 | static_cast<unsigned>(digit);
      if (value > 0xffff) {
        return false;
      }
      saw_xdigit = true;
    } else if (ch == ':') {
      group_start = src;
      if (!saw_xdigit) {
        if (work.gap != ipv6_work::no_gap) {
          return false;
        }
        work.gap = work.pos;
        continue;
      }
      if (*src == '\0' || !work.put_group(value)) {
        return false;
      }
      value = 0;
      saw_xdigit = false;
    } else if (ch == '.' && ipv6_size - work.pos >= ipv4_size &&
               pton4(group_start, work.bytes + work.pos)) {
      // The quad runs to the end of the text and replaces the group that
      // was being read.
      work.pos += ipv4_size;
      saw_xdigit = false;
      break;
    } else {
      return false;
    }
  }
  if (saw_xdigit && !work.put_group(value)) {
    return false;
  }
  if (!work.expand_gap() || work.pos != ipv6_size) {
    return false;
  }
  std::memcpy(dst, work.bytes, ipv6_size);
  return true;
}

}  // namespace

int inet_pton(int af, const char* src, void* dst) {
  auto* bytes = static_cast<unsigned char*>(dst);
  switch (af) {
    case AF_INET:
      return pton4(src, bytes) ? 1 : 0;
    case AF_INET6:
      return pton6(src, bytes) ? 1 : 0;
    default:
      return fail_int(EAFNOSUPPORT);
  }
}

}  // namespace nsw
