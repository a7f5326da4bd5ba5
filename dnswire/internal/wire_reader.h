// A bounded cursor over bytes that came from outside, shared by every
// parser of wire data in the library. Not installed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace nsw::detail {

using wire_bytes = std::span<const std::uint8_t>;

// Reads big-endian fields in order. A read that does not fit returns 0 and
// sets a failure that stays set, so a decoder reads every field of a record
// and checks once. The position never passes the end.
class wire_reader {
 public:
  explicit wire_reader(wire_bytes bytes, std::size_t pos = 0) : bytes_(bytes) {
    seek(pos);
  }

  wire_bytes bytes() const { return bytes_; }
  std::size_t pos() const { return pos_; }
  std::size_t remaining() const { return bytes_.size() - pos_; }
  bool ok() const { return !failed_; }
  bool has(std::size_t n) const { return n <= remaining(); }

  void seek(std::size_t pos) {
    if (pos > bytes_.size()) {
      failed_ = true;
      pos = bytes_.size();
    }
    pos_ = pos;
  }
  // Sets the failure, for a field the caller found malformed.
  void fail() { failed_ = true; }
  void skip(std::size_t n) {
    if (!take(n)) return;
    pos_ += n;
  }
  std::uint8_t u8() {
    if (!take(1)) return 0;
    return bytes_[pos_++];
  }
  std::uint16_t u16() {
    if (!take(2)) return 0;
    auto value =
        static_cast<std::uint16_t>(bytes_[pos_] << 8 | bytes_[pos_ + 1]);
    pos_ += 2;
    return value;
  }
  std::uint32_t u32() {
    if (!take(4)) return 0;
    std::uint32_t value = std::uint32_t{bytes_[pos_]} << 24 |
                          std::uint32_t{bytes_[pos_ + 1]} << 16 |
                          std::uint32_t{bytes_[pos_ + 2]} << 8 |
                          std::uint32_t{bytes_[pos_ + 3]};
    pos_ += 4;
    return value;
  }
  // The next `n` bytes, or an empty span (and the failure) if they are not
  // all there.
  wire_bytes span(std::size_t n) {
    if (!take(n)) return {};
    wire_bytes part = bytes_.subspan(pos_, n);
    pos_ += n;
    return part;
  }

 private:
  bool take(std::size_t n) {
    if (failed_ || n > remaining()) {
      failed_ = true;
      return false;
    }
    return true;
  }

  wire_bytes bytes_;
  std::size_t pos_ = 0;
  bool failed_ = false;
};

// The span [begin, end) of a (pointer, end) pair; empty when end precedes
// begin or either is null.
inline wire_bytes bytes_between(const std::uint8_t* begin,
                                const std::uint8_t* end) {
  if (begin == nullptr || end == nullptr || end < begin) return {};
  return wire_bytes(begin, static_cast<std::size_t>(end - begin));
}

}  // namespace nsw::detail
