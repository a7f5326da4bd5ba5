// The output primitives of record text: pieces appended whole or not at all
// to the caller's buffer, and the tabbing to columns.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace nsw::detail {

// A piece of n characters needs n + 1 free bytes, so the text is always
// terminated. The first piece that does not fit fails the buffer for good;
// the caller turns that into ENOSPC.
class text_buffer {
 public:
  text_buffer(char* buf, std::size_t size)
      : buf_(buf), size_(buf != nullptr ? size : 0) {
    if (size_ > 0) buf_[0] = '\0';
  }

  bool ok() const { return !failed_; }
  std::size_t length() const { return length_; }
  const char* data() const { return buf_; }

  void put(const char* text, std::size_t n) {
    if (failed_ || n >= size_ - length_) {
      failed_ = true;
      return;
    }
    std::memcpy(buf_ + length_, text, n);
    length_ += n;
    buf_[length_] = '\0';
  }
  void put(std::string_view text) { put(text.data(), text.size()); }
  void put(char c) { put(&c, 1); }
  // A short formatted piece (numbers and the words around them).
  void putf(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // For writers that bound themselves: where to write, the room there
  // (terminator included), and the step past what they wrote.
  char* cursor() { return buf_ + length_; }
  std::size_t room() const { return failed_ ? 0 : size_ - length_; }
  void advance(std::size_t n);
  void fail() { failed_ = true; }

  // One-line mode: the printers lay nothing out on lines of its own.
  void set_one_line() { one_line_ = true; }
  bool one_line() const { return one_line_; }

  // Moves to `column`, given the `written` characters since the last one:
  // two blanks once the text has reached it (and from then on, in spacing
  // mode), else as many tabs as it takes.
  void tab_to(std::size_t written, std::size_t column);

 private:
  char* buf_;
  std::size_t size_;
  std::size_t length_ = 0;
  bool spaced_ = false;
  bool failed_ = false;
  bool one_line_ = false;
};

}  // namespace nsw::detail
