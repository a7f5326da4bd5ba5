// TTL values in unit notation.
#pragma once

#include <cstddef>

namespace nsw {

// Seconds in unit notation: weeks, days, hours, minutes and seconds that
// are not zero ("1W", "1d1h1m1s"; the letters in lower case when there is
// more than one part; "0S" for 0). Returns the number of characters
// written, or -1 with errno ENOSPC when `dst` is too small.
int ns_format_ttl(unsigned long src, char* dst, std::size_t dstlen);

// Unit notation ("1W2D", "1h30m") or plain seconds ("300") to seconds; ""
// gives 0. 0, or -1 with errno EINVAL for anything else: a unit without a
// number, digits after the last unit, a character other than a digit and
// W, D, H, M, S (either case), or a number, product or total above
// 4294967295. `*dst` is set only on success.
int ns_parse_ttl(const char* src, unsigned long* dst);

}  // namespace nsw
