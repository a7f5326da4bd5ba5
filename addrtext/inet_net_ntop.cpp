#include <sys/socket.h>

#include <cerrno>

#include <nsw/addrtext/inet_net.h>
#include <nsw/support/internal/failure.h>
#include <nsw/support/internal/output_cursor.h>

namespace nsw {

namespace {

using detail::text_cursor;

// Each piece is written only when the room left holds the longest text of
// its kind and a terminator, and one byte more. The limits are part of the
// interface: "10/8" needs a buffer of 7 bytes.
constexpr std::size_t whole_byte_room = sizeof "255." + 1;
constexpr std::size_t partial_byte_room = sizeof ".255" + 1;
constexpr std::size_t length_room = sizeof "/32" + 1;

// The bytes that `bits` covers: whole ones in full, a partial one masked to
// its top bits.
bool put_network(text_cursor& out, const unsigned char* src, int bits) {
  for (int b = bits / 8; b > 0; --b) {
    if (out.room() < whole_byte_room) {
      return false;
    }
    out.decimal(*src++);
    if (b > 1) {
      out.put('.');
    }
  }
  if (const int partial = bits % 8; partial > 0) {
    if (out.room() < partial_byte_room) {
      return false;
    }
    if (out.length() != 0) {
      out.put('.');
    }
    const unsigned mask = (0xffu << (8 - partial)) & 0xffu;
    out.decimal(*src & mask);
  }
  return true;
}

char* net_ntop4(const unsigned char* src, int bits, char* dst,
                std::size_t size) {
  text_cursor out(dst, size);
  if (bits == 0) {
    if (out.room() < sizeof "0") {
      return fail_null(EMSGSIZE);
    }
    out.put('0');
  }
  if (!put_network(out, src, bits) || out.room() < length_room) {
    return fail_null(EMSGSIZE);
  }
  out.put('/');
  out.decimal(static_cast<unsigned>(bits));
  out.terminate();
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
