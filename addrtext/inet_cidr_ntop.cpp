#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include <nsw/addrtext/inet_cidr.h>
#include <nsw/support/internal/failure.h>
#include <nsw/support/internal/output_cursor.h>

namespace nsw {

namespace {

using detail::text_cursor;

// Room that must be left before a piece is written: ".255" or "/32" and a
// terminator.
constexpr std::size_t octet_room = sizeof ".255";
constexpr std::size_t length_room = sizeof "/32";

// The index of the last byte to print: every byte the prefix reaches into,
// and every non-zero byte after the first, so set host bits are kept.
int last_byte_to_print(const unsigned char* src, int bits) {
  int last_significant = 0;
  if (bits == -1) {
    last_significant = 3;
  } else {
    for (int i = 3; i > 0; --i) {
      if (src[i] != 0) {
        last_significant = i;
        break;
      }
    }
  }
  const int last_prefix = bits > 0 ? (bits - 1) / 8 : 0;
  return std::max(last_significant, last_prefix);
}

// Each piece is written, and the text terminated after it, only when the
// room left holds its longest text and the terminator.
char* cidr_ntop4(const unsigned char* src, int bits, char* dst,
                 std::size_t size) {
  text_cursor out(dst, size);
  const int last = last_byte_to_print(src, bits);
  for (int b = 0; b <= last; ++b) {
    if (out.room() < octet_room) {
      return fail_null(EMSGSIZE);
    }
    if (b > 0) {
      out.put('.');
    }
    out.decimal(src[b]);
    out.terminate();
  }
  if (bits != -1) {
    if (out.room() < length_room) {
      return fail_null(EMSGSIZE);
    }
    out.put('/');
    out.decimal(static_cast<unsigned>(bits));
    out.terminate();
  }
  return dst;
}

}  // namespace

char* inet_cidr_ntop(int af, const void* src, int bits, char* dst,
                     std::size_t size) {
  if (af != AF_INET) {
    return fail_null(EAFNOSUPPORT);
  }
  if (bits < -1 || bits > 32) {
    return fail_null(EINVAL);
  }
  return cidr_ntop4(static_cast<const unsigned char*>(src), bits, dst, size);
}

}  // namespace nsw
