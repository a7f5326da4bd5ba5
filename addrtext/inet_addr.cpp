// The classic numbers-and-dots readers: inet_aton, inet_addr and
// inet_network. Parts may be octal ("0" prefix) or hexadecimal ("0x").
#include <cstdint>
#include <limits>

#include <nsw/addrtext/detail/digits.h>
#include <nsw/addrtext/inet.h>

namespace nsw {

namespace {

constexpr in_addr_t no_address = 0xffffffff;  // INADDR_NONE

// One part of the text as it is read digit by digit.
struct address_part {
  std::uint32_t value = 0;  // modulo 2^32
  bool has_digit = false;
  bool overflow = false;  // the true value does not fit in 32 bits
};

// Reads the digits of `base` (8, 10 or 16) at `cp` into `part` and returns
// the first character after them; null when an octal part holds 8 or 9.
const char* read_digits(const char* cp, unsigned base, address_part& part) {
  for (;; ++cp) {
    int digit = -1;
    if (is_digit(*cp)) {
      digit = *cp - '0';
      if (base == 8 && digit > 7) {
        return nullptr;
      }
    } else if (base == 16) {
      digit = hex_value(*cp);
    }
    if (digit < 0) {
      return cp;
    }
    const std::uint64_t next =
        std::uint64_t{part.value} * base + static_cast<unsigned>(digit);
    part.overflow =
        part.overflow || next > std::numeric_limits<std::uint32_t>::max();
    part.value = static_cast<std::uint32_t>(next);
    part.has_digit = true;
  }
}

// A part must fit in 32 bits: a longer number is refused rather than
// silently wrapped into some other address.
bool read_aton_part(const char*& cp, address_part& part) {
  if (!is_digit(*cp)) {
    return false;
  }
  part = address_part{};
  unsigned base = 10;
  if (*cp == '0') {
    ++cp;
    if (*cp == 'x' || *cp == 'X') {
      base = 16;
      ++cp;
    } else {
      base = 8;
      part.has_digit = true;
    }
  }
  cp = read_digits(cp, base, part);
  return cp != nullptr && !part.overflow;
}

// The last part fills the bytes that the `count` earlier ones left.
bool combine_aton_parts(const std::uint32_t* parts, int count,
                        std::uint32_t last, std::uint32_t& address) {
  static constexpr std::uint32_t last_limit[] = {0xffffffff, 0xffffff, 0xffff,
                                                 0xff};
  if (last > last_limit[count]) {
    return false;
  }
  address = last;
  for (int i = 0; i < count; ++i) {
    address |= parts[i] << (24 - 8 * i);
  }
  return true;
}

// The address of `cp` in host byte order.
bool parse_aton(const char* cp, std::uint32_t& address) {
  std::uint32_t parts[3];
  int count = 0;
  address_part part;
  for (;;) {
    if (!read_aton_part(cp, part)) {
      return false;
    }
    if (*cp != '.') {
      break;
    }
    if (count == 3 || part.value > 0xff) {
      return false;
    }
    parts[count++] = part.value;
    ++cp;
  }
  // White space ends the address; whatever follows it is not looked at.
  if ((*cp != '\0' && !is_space(*cp)) || !part.has_digit) {
    return false;
  }
  return combine_aton_parts(parts, count, part.value, address);
}

// One part of a network number: "0" selects octal, then "x" (with or
// without the "0") hexadecimal.
bool read_network_part(const char*& cp, address_part& part) {
  part = address_part{};
  unsigned base = 10;
  if (*cp == '0') {
    base = 8;
    part.has_digit = true;
    ++cp;
  }
  if (*cp == 'x' || *cp == 'X') {
    base = 16;
    ++cp;
  }
  cp = read_digits(cp, base, part);
  return cp != nullptr && part.has_digit;
}

}  // namespace

int inet_aton(const char* cp, in_addr* addr) {
  std::uint32_t address = 0;
  if (!parse_aton(cp, address)) {
    return 0;
  }
  if (addr != nullptr) {
    addr->s_addr = htonl(address);
  }
  return 1;
}

in_addr_t inet_addr(const char* cp) {
  in_addr address{};
  return nsw::inet_aton(cp, &address) != 0 ? address.s_addr : no_address;
}

in_addr_t inet_network(const char* cp) {
  std::uint32_t parts[4];
  int count = 0;
  for (;;) {
    address_part part;
    if (!read_network_part(cp, part)) {
      return no_address;
    }
    if (*cp == '.') {
      if (count == 4 || part.overflow || part.value > 0xff) {
        return no_address;
      }
      parts[count++] = part.value;
      ++cp;
      continue;
    }
    if ((*cp != '\0' && !is_space(*cp)) || count == 4) {
      return no_address;
    }
    // The last part has no range check: only its low 8 bits are used.
    parts[count++] = part.value;
    break;
  }
  std::uint32_t number = 0;
  for (int i = 0; i < count; ++i) {
    number = number << 8 | (parts[i] & 0xff);
  }
  return number;
}

}  // namespace nsw
