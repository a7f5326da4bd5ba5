// The bounded output cursor of the library: every function that fills a
// buffer it was handed (text or wire bytes) writes through one, so no
// writer checks its own bounds. Not installed.
//
// A write that does not fit writes nothing and sets a "no room" failure
// that stays set, so later writes write nothing either: a writer may put
// every piece and check ok() once at the end, or stop at the first write
// that returns false. What was written before the failure stays.
//
//   char line[80];
//   auto out = nsw::detail::text_cursor::keeping_terminator(line);
//   out.put("ttl ");
//   out.decimal(3600);
//   out.terminate();  // cannot fail: the last byte was kept for it
//   if (!out.ok()) return fail_msgsize();
//   return out.length();  // 8, the terminator not counted
//
// dnswire's message writer (detail::wire_writer) adds big-endian fields, names,
// header counts and record rollback over a byte cursor.
#pragma once

#include <cstddef>
#include <cstring>
#include <span>
#include <string_view>
#include <type_traits>

namespace nsw::detail {

template <typename Byte>
class output_cursor {
  static_assert(sizeof(Byte) == 1, "writes bytes or characters");

 public:
  // `size` bytes at `buf`, all of them for writing.
  output_cursor(Byte* buf, std::size_t size)
      : buf_(buf), size_(size), capacity_(size) {}
  explicit output_cursor(std::span<Byte> out)
      : output_cursor(out.data(), out.size()) {}

  // A cursor that keeps the last byte of `out` for terminate(): every
  // write leaves it free. An empty `out` has no room at all.
  static output_cursor keeping_terminator(std::span<Byte> out) {
    output_cursor cursor(out);
    if (cursor.size_ > 0) --cursor.size_;
    return cursor;
  }

  // False once a write did not fit (or fail() was called).
  bool ok() const { return !failed_; }
  Byte* data() const { return buf_; }
  // Where the next byte goes.
  Byte* next() const { return buf_ + pos_; }
  // The bytes written (or stepped over) so far.
  std::size_t length() const { return pos_; }
  // The bytes a write may still take.
  std::size_t room() const { return size_ - pos_; }

  bool put(Byte byte) {
    if (!take(1)) return false;
    buf_[pos_++] = byte;
    return true;
  }
  bool write(const Byte* bytes, std::size_t n) {
    if (!take(n)) return false;
    if (n > 0) std::memcpy(buf_ + pos_, bytes, n);
    pos_ += n;
    return true;
  }
  bool write(std::span<const Byte> bytes) {
    return write(bytes.data(), bytes.size());
  }
  // Text, for a cursor of char.
  bool put(std::string_view text) requires std::is_same_v<Byte, char> {
    return write(text.data(), text.size());
  }
  // `value` in decimal, for a cursor of char.
  bool decimal(unsigned long value) requires std::is_same_v<Byte, char> {
    char digits[20];
    std::size_t first = sizeof digits;
    do {
      digits[--first] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    return write(digits + first, sizeof digits - first);
  }

  // Steps over `n` bytes without writing them: room left to fill in later
  // through at(), or bytes the caller wrote at next() itself (at most
  // room() of them).
  bool skip(std::size_t n) {
    if (!take(n)) return false;
    pos_ += n;
    return true;
  }
  // A byte already written or stepped over.
  Byte& at(std::size_t pos) const { return buf_[pos]; }

  // Writes a NUL after what was written, not counted in length(), even
  // after a failure (the text is then cut after the last piece that fit).
  // False (and the failure) when no byte is left for it; a cursor made by
  // keeping_terminator always has that byte.
  bool terminate() {
    if (pos_ >= capacity_) {
      failed_ = true;
      return false;
    }
    buf_[pos_] = Byte{0};
    return true;
  }

  // Takes back what was written after the first `length` bytes; a failure
  // stays set.
  void rewind(std::size_t length) {
    if (length < pos_) pos_ = length;
  }
  // Sets the failure, for a piece the caller found does not fit.
  void fail() { failed_ = true; }

 private:
  bool take(std::size_t n) {
    if (failed_ || n > room()) {
      failed_ = true;
      return false;
    }
    return true;
  }

  Byte* buf_;
  std::size_t size_;      // what writes may fill
  std::size_t capacity_;  // the whole buffer, the kept terminator included
  std::size_t pos_ = 0;
  bool failed_ = false;
};

// Text into a char buffer; wire data into an unsigned char one.
using text_cursor = output_cursor<char>;
using byte_cursor = output_cursor<unsigned char>;

}  // namespace nsw::detail
