// TTL values between seconds and unit notation.
#include <cerrno>
#include <charconv>
#include <cstdint>

#include <nsw/dnswire/ns_print.h>
#include <nsw/support/internal/ascii.h>
#include <nsw/support/internal/failure.h>

namespace nsw {

namespace {

constexpr std::uint64_t kMostSeconds = 0xffffffffULL;

struct ttl_unit {
  char letter;
  std::uint64_t seconds;
};
// The order matters to ns_format_ttl, which pairs entry i with parts[i], so both lists run from
// weeks down to seconds. ns_parse_ttl only searches by letter and takes units in whatever order
// the text has them.
constexpr ttl_unit kUnits[] = {
    {'W', 604800}, {'D', 86400}, {'H', 3600}, {'M', 60}, {'S', 1}};

// Appends "<value><letter>" when it and the terminator fit.
bool append_part(unsigned long value, char letter, char* dst,
                 std::size_t dstlen, std::size_t& length) {
  char part[24];
  char* end = std::to_chars(part, part + sizeof part - 1, value).ptr;
  *end++ = letter;
  const auto n = static_cast<std::size_t>(end - part);
  // length is 0 at the start or was left below dstlen by the previous append, so the subtraction
  // cannot wrap; >= rather than > keeps a byte for the terminator.
  if (n >= dstlen - length) return false;
  for (std::size_t i = 0; i < n; ++i) dst[length + i] = part[i];
  length += n;
  dst[length] = '\0';
  return true;
}

}  // namespace

int ns_format_ttl(unsigned long src, char* dst, std::size_t dstlen) {
  if (dst == nullptr) dstlen = 0;
  // Only weeks have no modulus, as there is no larger unit to carry into: 90061 gives 0, 1, 1, 1,
  // 1 and prints as 1d1h1m1s.
  const unsigned long parts[] = {src / 604800, src / 86400 % 7, src / 3600 % 24,
                                 src / 60 % 60, src % 60};
  std::size_t length = 0;
  int written = 0;
  for (std::size_t i = 0; i < std::size(parts); ++i) {
    const bool last = i + 1 == std::size(parts);
    // Zero parts are skipped, but the seconds are written when nothing else was, which is how 0
    // becomes 0S.
    if (parts[i] == 0 && !(last && written == 0)) continue;
    if (!append_part(parts[i], kUnits[i].letter, dst, dstlen, length)) {
      return fail_int(ENOSPC);
    }
    ++written;
  }
  if (written > 1) {
    for (std::size_t i = 0; i < length; ++i) dst[i] = to_lower(dst[i]);
  }
  return static_cast<int>(length);
}

int ns_parse_ttl(const char* src, unsigned long* dst) {
  if (src == nullptr || dst == nullptr) return fail_int(EINVAL);
  std::uint64_t total = 0;
  std::uint64_t number = 0;
  bool digits = false;
  bool units = false;
  for (; *src != '\0'; ++src) {
    const char c = *src;
    if (is_digit(c)) {
      number = number * 10 + static_cast<unsigned>(c - '0');
      // Checked after each digit, so a long run of digits is refused before the 64-bit number
      // could wrap.
      if (number > kMostSeconds) return fail_int(EINVAL);
      digits = true;
      continue;
    }
    const ttl_unit* unit = nullptr;
    for (const ttl_unit& u : kUnits) {
      if (to_lower(u.letter) == to_lower(c)) unit = &u;
    }
    if (unit == nullptr || !digits) return fail_int(EINVAL);
    total += number * unit->seconds;  // at most 2^32 * 2^20: no overflow
    if (number * unit->seconds > kMostSeconds || total > kMostSeconds) {
      return fail_int(EINVAL);
    }
    number = 0;
    digits = false;
    units = true;
  }
  if (digits) {
    if (units) return fail_int(EINVAL);
    total = number;
  }
  *dst = static_cast<unsigned long>(total);
  return 0;
}

}  // namespace nsw
