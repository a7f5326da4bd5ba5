// Reading the text of update data: words, numbers and character strings,
// from a position up to the end of the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nsw/support/internal/ascii.h>

namespace nsw::detail {

// Why reading stopped. `bad`: the text cannot be read (-1 at the edge);
// `room`: what was read does not fit where it goes (-2).
enum class text_error : std::uint8_t { none, bad, room };

// The value of a text of decimal digits alone (at least one) when it is at
// most `most`; -1 for any other text.
long long plain_decimal(std::string_view text, unsigned long long most);

inline constexpr std::size_t kMaxWord = 1024;
inline constexpr std::size_t kMaxString = 255;

// A reading cursor over [begin, end). White space is that of the C locale, and
// a zero byte counts as white space between words.
class text_scanner {
 public:
  text_scanner(const char* begin, const char* end) : p_(begin), end_(end) {}

  const char* pos() const { return p_; }
  const char* end() const { return end_; }
  void seek(const char* p) { p_ = p; }

  // Steps over white space and zero bytes.
  void skip_space();
  // Steps over white space, zero bytes and ";" comments (to the end of
  // their line).
  void skip_space_and_comments();
  // True when only white space and comments are left.
  bool at_end();

  // The next word (up to white space, a zero byte or the end) into `out`
  // (kMaxWord + 1 bytes), NUL-terminated. False when there is none;
  // `too_long` is set when it has more than kMaxWord characters.
  bool word(char* out, bool& too_long);

  // A decimal number of at least one digit, at most `max`. A ";" comment
  // before it is skipped; white space, a ";" or a ")" (left to be read)
  // ends it; any other character after the digits, a number without digits
  // or above `max` is `bad`.
  text_error number(std::uint64_t max, std::uint64_t& value);
  // The same with "0x" or "0X" before hexadecimal digits.
  text_error hex_or_decimal(std::uint64_t max, std::uint64_t& value);

  // A character string: white space before it is skipped; a double quote
  // starts or ends a quoted part, inside which every character is kept;
  // outside quotes white space or a zero byte ends it; a backslash keeps
  // the next character, and a backslash and three digits give the byte of
  // that value (at most 255). Stores at most `max` bytes at `out`;
  // `length` is how many. Returns `none`, `bad` (a malformed escape, more
  // than `max` bytes) or, with `found` false, `none` when the text has
  // ended.
  text_error string(unsigned char* out, std::size_t max, std::size_t& length,
                    bool& found);

 private:
  static bool is_gap(char c) { return c == '\0' || is_space(c); }
  text_error digits(unsigned base, std::uint64_t max, std::uint64_t& value);
  text_error escape(unsigned char& byte);

  const char* p_;
  const char* end_;
};

}  // namespace nsw::detail
