// The output primitives of record text: pieces appended whole or not at all
// to the caller's buffer, and the tabbing to columns.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include <nsw/support/internal/output_cursor.h>

namespace nsw::detail {

// The library's text cursor, keeping its last byte for the terminator: a
// piece of n characters needs n + 1 free bytes, and the text is terminated
// after every piece, so it always is. The first piece that does not fit
// fails the buffer for good; the caller turns that into ENOSPC.
class text_buffer {
 public:
  text_buffer(char* buf, std::size_t size)
      : out_(text_cursor::keeping_terminator(
            std::span(buf, buf != nullptr ? size : 0))) {
    if (buf != nullptr && size > 0) out_.terminate();
  }

  bool ok() const { return out_.ok(); }
  std::size_t length() const { return out_.length(); }

  void put(const char* text, std::size_t n) {
    if (out_.write(text, n)) out_.terminate();
  }
  void put(std::string_view text) { put(text.data(), text.size()); }
  void put(char c) { put(&c, 1); }
  // A short formatted piece (numbers and the words around them).
  void putf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Fails the buffer, for a piece that could not be made.
  void fail() { out_.fail(); }

  // One-line mode: the printers lay nothing out on lines of its own.
  void set_one_line() { one_line_ = true; }
  bool one_line() const { return one_line_; }

  // Moves to `column`, given the `written` characters since the last one:
  // two blanks once the text has reached it (and from then on, in spacing
  // mode), else as many tabs as it takes.
  void tab_to(std::size_t written, std::size_t column);

 private:
  text_cursor out_;
  bool spaced_ = false;
  bool one_line_ = false;
};

}  // namespace nsw::detail
