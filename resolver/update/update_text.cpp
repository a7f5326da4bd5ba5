// The scanners of update data text.
#include <nsw/resolver/update/detail/update_text.h>

#include <nsw/support/internal/ascii.h>

namespace nsw::detail {

// The whole text must be digits. Checking against `most` after each digit keeps the running value
// small, so it cannot wrap as long as most * 10 + 9 fits the type: with 65535, "65536" goes from
// 6553 to 65536 and gives -1.
long long plain_decimal(std::string_view text, unsigned long long most) {
  if (text.empty()) return -1;
  unsigned long long value = 0;
  for (char c : text) {
    if (!is_digit(c)) return -1;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > most) return -1;
  }
  return static_cast<long long>(value);
}

void text_scanner::skip_space() {
  while (p_ < end_ && is_gap(*p_)) ++p_;
}

void text_scanner::skip_space_and_comments() {
  for (skip_space(); p_ < end_ && *p_ == ';'; skip_space()) {
    while (p_ < end_ && *p_ != '\n') ++p_;
  }
}

// Not a pure query: it moves the cursor past space and comments, even when more text follows.
bool text_scanner::at_end() {
  skip_space_and_comments();
  return p_ == end_;
}

bool text_scanner::word(char* out, bool& too_long) {
  skip_space();
  std::size_t n = 0;
  too_long = false;
  // A word over kMaxWord is still consumed to its end, with the excess dropped, so the cursor
  // lands behind it; `out` needs kMaxWord + 1 bytes for the NUL.
  for (; p_ < end_ && !is_gap(*p_); ++p_) {
    if (n == kMaxWord) {
      too_long = true;
    } else {
      out[n++] = *p_;
    }
  }
  out[n] = '\0';
  return n > 0;
}

text_error text_scanner::digits(unsigned base, std::uint64_t max,
                                std::uint64_t& value) {
  value = 0;
  std::size_t count = 0;
  // A ';' or ')' may touch the number and is left for the next read: "3600;" gives 3600 with the
  // cursor on the ';'.
  for (; p_ < end_ && !is_gap(*p_) && *p_ != ';' && *p_ != ')'; ++p_) {
    const int digit = base == 16      ? hex_value(*p_)
                      : is_digit(*p_) ? *p_ - '0'
                                      : -1;
    if (digit < 0) return text_error::bad;
    value = value * base + static_cast<unsigned>(digit);
    if (value > max) return text_error::bad;
    ++count;
  }
  return count > 0 ? text_error::none : text_error::bad;
}

text_error text_scanner::number(std::uint64_t max, std::uint64_t& value) {
  skip_space_and_comments();
  return digits(10, max, value);
}

text_error text_scanner::hex_or_decimal(std::uint64_t max,
                                        std::uint64_t& value) {
  skip_space_and_comments();
  // At least one character must follow the prefix; a bare "0x" is read as decimal and fails at the
  // 'x'.
  if (end_ - p_ > 2 && p_[0] == '0' && (p_[1] == 'x' || p_[1] == 'X')) {
    p_ += 2;
    return digits(16, max, value);
  }
  return digits(10, max, value);
}

// After a backslash: the next character as it is, or three digits as the
// byte of their value.
text_error text_scanner::escape(unsigned char& byte) {
  if (p_ == end_) return text_error::bad;
  if (!is_digit(*p_)) {
    byte = static_cast<unsigned char>(*p_++);
    return text_error::none;
  }
  unsigned value = 0;
  // Exactly three digits are required, read as decimal: "\044" is byte 44, a comma, while "\300"
  // exceeds a byte and fails.
  for (int i = 0; i < 3; ++i, ++p_) {
    if (p_ == end_ || !is_digit(*p_)) return text_error::bad;
    value = value * 10 + static_cast<unsigned>(*p_ - '0');
  }
  if (value > 255) return text_error::bad;
  byte = static_cast<unsigned char>(value);
  return text_error::none;
}

text_error text_scanner::string(unsigned char* out, std::size_t max,
                                std::size_t& length, bool& found) {
  skip_space();
  length = 0;
  found = false;
  bool quoted = false;
  while (p_ < end_) {
    const char c = *p_;
    if (c == '\0' || (!quoted && is_space(c))) break;
    ++p_;
    found = true;
    // Quotes only switch whether space ends the string and are not stored, so "" counts as found
    // with length 0. An escaped quote arrives here as a backslash and is kept as data.
    if (c == '"') {
      quoted = !quoted;
      continue;
    }
    unsigned char byte = static_cast<unsigned char>(c);
    if (c == '\\' && escape(byte) != text_error::none) return text_error::bad;
    if (length == max) return text_error::bad;
    out[length++] = byte;
  }
  return text_error::none;
}

}  // namespace nsw::detail
