// The text of the fields of record data, appended to a text buffer. The
// data has been checked by decode_rdata: these printers only print.
#pragma once

#include <cstddef>
#include <cstdint>

#include <nsw/dnswire/detail/rr_decode.h>
#include <nsw/dnswire/detail/text_buffer.h>
#include <nsw/dnswire/internal/rr_descriptions.h>
#include <nsw/dnswire/internal/wire_reader.h>

namespace nsw::detail {

// A name shortened against the origin: the root as ".", the origin itself
// as "@", a name below it without the origin's labels, and a final "."
// when there is no origin (null or empty), or when the origin is longer
// than one character and the name was not shortened, unless the name
// already ends in an unescaped dot.
void put_name(text_buffer& out, const char* name, const char* origin);

// How much of `name` is left once the origin is cut off it (the dot before
// the origin goes too), and whether it was cut: the first position, from
// the start and after each unescaped dot, whose rest is the same name as
// the origin. Nothing is cut without an origin.
struct shortened {
  std::size_t length;
  bool cut;
};
shortened shorten(const char* name, const char* origin);

// True when the text of `length` characters ends in a dot that no
// backslash escapes (an even run of backslashes before it).
bool ends_in_unescaped_dot(const char* text, std::size_t length);

// A number in decimal.
void put_number(text_buffer& out, std::uint64_t value);

// Seconds in TTL notation ("1h30m", ns_format_ttl).
void put_period(text_buffer& out, unsigned long seconds);

// A character string between double quotes: a newline, a double quote and
// a backslash after a backslash, the other control bytes and NUL as \DDD,
// every other byte as it is.
void put_quoted(text_buffer& out, detail::wire_bytes bytes);

// The base64 of `bytes` as a block: more than 15 characters go on lines of
// 48 after " (" and a newline and two tabs each, then " )"; fewer follow
// one blank, as do all of them in one-line mode. `first` drops the leading
// blank.
void put_base64_block(text_buffer& out, detail::wire_bytes bytes, bool first);

// One field of the generic layout. `first`: nothing was written before it
// in the data.
void put_field(text_buffer& out, detail::rr_field kind,
               const rdata_value& value, const char* origin, bool first);

// Whether the field brings its own separators (blocks, lists of items).
bool brings_separator(detail::rr_field kind);

}  // namespace nsw::detail
