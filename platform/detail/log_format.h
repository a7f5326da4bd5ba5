// The rewriting of a log message's format before it is handed to vsnprintf,
// and of the formatted text before it goes out (internal to the system log;
// declared here so they can be tested alone).
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace nsw {

// Copies `format` into `out` as a terminated format, replacing each "%m"
// with `error_text` (even one that follows another "%"). Two rules keep the
// result a well-formed format whatever the inputs:
// - the inserted text is literal: each "%" in it is doubled, and a directive
//   left open right before a "%m" (as the "%" of "%%m") is written as
//   literal text, so it cannot join the inserted text into a directive;
// - a directive or a doubled "%" is copied whole or not at all, so cutting
//   the result to fit `out` never leaves a lone "%" or half a directive.
// `out` holds at least the terminator. Returns the length written.
std::size_t rewrite_log_format(const char* format, const char* error_text,
                               std::span<char> out);

// Copies a formatted message into `out` with every control byte (0x00 to
// 0x1f and 0x7f: CR, LF, tab, NUL, ESC, ...) written as a backslash, "x"
// and two lower-case hexadecimal digits (LF is \x0a), so that one datagram
// can never hold a second, forged record, nor a terminal escape reach
// standard error. Other bytes are copied as they are. Stops before the
// first byte whose form does not fit; writes no terminator. Returns the
// length written.
std::size_t escape_log_text(std::string_view text, std::span<char> out);

}  // namespace nsw
