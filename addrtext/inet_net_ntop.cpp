#include <sys/socket.h>

#include <cerrno>

#include <nsw/addrtext/detail/digits.h>
#include <nsw/addrtext/inet_net.h>

namespace nsw {

namespace {

using addrtext_detail::put_decimal;

// The caller's buffer as it fills. Each piece is written only when the room
// left holds the longest text of its kind and a terminator.
struct TextOutput {
  char* begin;
  char* next;
  std::size_t room;

  bool has_room(std::size_t needed) const { return room >= needed; }
  void account(const char* piece_start) {
    room -= static_cast<std::size_t>(next - piece_start);
  }
};

// Each check asks for one byte more than the longest piece and its
// terminator need. The limits are part of the interface: "10/8" needs a
// buffer of 7 bytes.
constexpr std::size_t whole_byte_room = sizeof "255." + 1;
constexpr std::size_t partial_byte_room = sizeof ".255" + 1;
constexpr std::size_t length_room = sizeof "/32" + 1;

// The bytes that `bits` covers: whole ones in full, a partial one masked to
// its top bits.
bool put_network(TextOutput& out, const unsigned char* src, int bits) {
  for (int b = bits / 8; b > 0; --b) {
    if (!out.has_room(whole_byte_room)) {
      return false;
    }
    char* start = out.next;
    out.next = put_decimal(out.next, *src++);
    if (b > 1) {
      *out.next++ = '.';
    }
    out.account(start);
  }
  if (const int partial = bits % 8; partial > 0) {
    if (!out.has_room(partial_byte_room)) {
      return false;
    }
    char* start = out.next;
    if (out.next != out.begin) {
      *out.next++ = '.';
    }
    const unsigned mask = (0xffu << (8 - partial)) & 0xffu;
    out.next = put_decimal(out.next, *src & mask);
    out.account(start);
  }
  return true;
}

char* net_ntop4(const unsigned char* src, int bits, char* dst,
                std::size_t size) {
  TextOutput out{dst, dst, size};
  if (bits == 0) {
    if (!out.has_room(sizeof "0")) {
      return fail_null(EMSGSIZE);
    }
    *out.next++ = '0';
    --out.room;
  }
  if (!put_network(out, src, bits) || !out.has_room(length_room)) {
    return fail_null(EMSGSIZE);
  }
  *out.next++ = '/';
  out.next = put_decimal(out.next, static_cast<unsigned>(bits));
  *out.next = '\0';
  return dst;
}

}  // namespace

char* inet_net_ntop(int af, const void* src, int bits, char* dst,
                    std::size_t size) {
  if (af != AF_INET) {
    return fail_null(EAFNOSUPPORT);
  }
  if (bits < 0 || bits > 32) {
    return fail_null(EINVAL);
  }
  return net_ntop4(static_cast<const unsigned char*>(src), bits, dst, size);
}

}  // namespace nsw
