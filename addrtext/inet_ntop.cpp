#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <cstring>

#include <nsw/addrtext/detail/digits.h>
#include <nsw/addrtext/inet.h>

namespace nsw {

namespace {

using detail::put_decimal;
using detail::put_hex16;

// The text is built in scratch space and copied out only when all of it,
// terminator included, fits the caller's buffer.
constexpr std::size_t ipv4_scratch_size = sizeof "255.255.255.255";
constexpr std::size_t ipv6_scratch_size =
    sizeof "ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255";

// Writes "a.b.c.d" for the four bytes at `src`, without a terminator.
char* put_dotted_quad(char* out, const unsigned char* src) {
  out = put_decimal(out, src[0]);
  for (int i = 1; i < 4; ++i) {
    *out++ = '.';
    out = put_decimal(out, src[i]);
  }
  return out;
}

const char* copy_out(const char* text, const char* end, char* dst,
                     std::size_t size) {
  const auto length = static_cast<std::size_t>(end - text);
  if (length >= size) {
    return fail_null(ENOSPC);
  }
  std::memcpy(dst, text, length);
  dst[length] = '\0';
  return dst;
}

const char* ntop4(const unsigned char* src, char* dst, std::size_t size) {
  char text[ipv4_scratch_size];
  return copy_out(text, put_dotted_quad(text, src), dst, size);
}

using ipv6_groups = std::array<unsigned, 8>;

struct zero_run {
  int start = -1;  // -1: no run
  int length = 0;

  bool contains(int group) const {
    return start >= 0 && group >= start && group < start + length;
  }
};

// The longest run of zero groups; the leftmost among runs of equal length.
// A single zero group does not count as a run: it is printed as "0".
zero_run longest_zero_run(const ipv6_groups& groups) {
  zero_run best;
  zero_run current;
  auto close_current = [&] {
    if (current.start >= 0 &&
        (best.start < 0 || current.length > best.length)) {
      best = current;
    }
    current = zero_run{};
  };
  for (int i = 0; i < 8; ++i) {
    if (groups[static_cast<std::size_t>(i)] != 0) {
      close_current();
    } else if (current.start < 0) {
      current = zero_run{i, 1};
    } else {
      ++current.length;
    }
  }
  close_current();
  return best.length >= 2 ? best : zero_run{};
}

// ::a.b.c.d (IPv4-compatible) and ::ffff:a.b.c.d (IPv4-mapped) end in a
// dotted quad.
bool ends_in_dotted_quad(const zero_run& run, const ipv6_groups& groups) {
  return run.start == 0 &&
         (run.length == 6 || (run.length == 5 && groups[5] == 0xffff));
}

const char* ntop6(const unsigned char* src, char* dst, std::size_t size) {
  ipv6_groups groups;
  for (std::size_t i = 0; i < 8; ++i) {
    groups[i] = static_cast<unsigned>(src[2 * i] << 8 | src[2 * i + 1]);
  }
  const zero_run best = longest_zero_run(groups);

  // The scratch room always holds the longest text: eight full groups are
  // 39 characters, and the dotted-quad forms at most 22.
  char text[ipv6_scratch_size];
  char* out = text;
  for (int i = 0; i < 8; ++i) {
    if (best.contains(i)) {
      if (i == best.start) {
        *out++ = ':';
      }
      continue;
    }
    if (i != 0) {
      *out++ = ':';
    }
    if (i == 6 && ends_in_dotted_quad(best, groups)) {
      out = put_dotted_quad(out, src + 12);
      break;
    }
    out = put_hex16(out, groups[static_cast<std::size_t>(i)]);
  }
  if (best.start >= 0 && best.start + best.length == 8) {
    *out++ = ':';
  }
  return copy_out(text, out, dst, size);
}

}  // namespace

const char* inet_ntop(int af, const void* src, char* dst, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(src);
  switch (af) {
    case AF_INET:
      return ntop4(bytes, dst, size);
    case AF_INET6:
      return ntop6(bytes, dst, size);
    default:
      return fail_null(EAFNOSUPPORT);
  }
}

}  // namespace nsw
