/*
 * Formats each note, escapes its control characters and stores it under the line number set last;
 * add and note both end in vadd, and note_line_read sets that number.
 */
#include <nsw/platform/internal/config_notes.h>

#include <cstdio>
#include <cstring>

namespace nsw {

namespace {

// The formatted text with every control character written as \ooo.
std::string shown(const char* format, va_list args) {
  // The cut comes before the escaping, so a text of 240 control characters still grows to 960.
  char text[config_notes::max_text + 1];
  std::vsnprintf(text, sizeof text, format, args);
  std::string out;
  for (const char* p = text; *p != '\0'; ++p) {
    // Unsigned, since where char is signed a byte from 0x80 up would compare below 0x20 and be
    // escaped.
    const auto c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c == 0x7f) {
      // Backslash, three octal digits and the terminator: a tab (9) becomes \011.
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\%03o", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

void config_notes::vadd(const char* format, va_list args) noexcept {
  try {
    notes_.push_back(config_note{line_, shown(format, args)});
  } catch (...) {
    lost_ = true;
  }
}

void config_notes::add(const char* format, ...) noexcept {
  va_list args;
  va_start(args, format);
  vadd(format, args);
  va_end(args);
}

int quoted_length(const char* word) noexcept {
  const std::size_t length = std::strcspn(word, " \t\n");
  return static_cast<int>(length < 64 ? length : 64);
}

void note(config_notes* notes, const char* format, ...) noexcept {
  if (notes == nullptr) {
    return;
  }
  va_list args;
  va_start(args, format);
  notes->vadd(format, args);
  va_end(args);
}

void note_line_read(config_notes* notes, const db_file& file,
                    std::size_t kept) noexcept {
  if (notes == nullptr) {
    return;
  }
  // Must precede the add below, which stamps its note with the current line.
  notes->at_line(file.line_number());
  if (file.line_was_cut()) {
    notes->add("longer than %zu characters: the rest is ignored", kept);
  }
}

}  // namespace nsw
