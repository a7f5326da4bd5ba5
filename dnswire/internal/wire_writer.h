// Writing a DNS message field by field, the counterpart of the wire reader.
// Query building uses it, and so do the update and signature builders. Not
// installed.
#pragma once

#include <cstddef>
#include <cstdint>

#include <nsw/dnswire/nameser.h>
#include <nsw/dnswire/ns_parse.h>
#include <nsw/support/internal/output_cursor.h>

namespace nsw::detail {

// Writes into a caller's buffer through a byte cursor: a write that does
// not fit writes nothing and sets a "no room" failure that stays set, so a
// builder writes every field of a record and checks once. A record can be
// taken back: the message, its header counts and its compression table are
// then as they were before the record started.
class wire_writer {
 public:
  // Where a record started, for rollback(): the position and the header
  // counts then (when the header was there).
  struct record_mark {
    std::size_t pos;
    bool counted;
    std::uint16_t counts[ns_s_max];
  };

  // `size` bytes at `buf`. Names are compressed against the table `dnptrs`
  // (element 0 is `buf`, then the names written so far, ended by a null)
  // whose last usable element lies before `lastdnptr`; a null table writes
  // names whole. The caller owns the buffer and the table.
  wire_writer(unsigned char* buf, std::size_t size,
              const unsigned char** dnptrs = nullptr,
              const unsigned char** lastdnptr = nullptr)
      : out_(buf, size), dnptrs_(dnptrs), lastdnptr_(lastdnptr) {}

  bool ok() const { return out_.ok(); }
  unsigned char* data() const { return out_.data(); }
  std::size_t length() const { return out_.length(); }
  std::size_t remaining() const { return out_.room(); }

  void u8(std::uint8_t value) { out_.put(value); }
  void u16(unsigned value) {
    unsigned char field[NS_INT16SZ];
    ns_put16(value, field);
    out_.write(field, sizeof field);
  }
  void u32(std::uint32_t value) {
    unsigned char field[NS_INT32SZ];
    ns_put32(value, field);
    out_.write(field, sizeof field);
  }
  void bytes(const unsigned char* data, std::size_t n) { out_.write(data, n); }
  // Room left as it is, such as the header filled in at the end.
  void skip(std::size_t n) { out_.skip(n); }
  // Sets the failure, for a field the caller found does not fit.
  void fail() { out_.fail(); }

  // A name in presentation form, compressed against the table, leaving
  // `reserve` bytes free for the fixed fields that follow it. Packing keeps
  // one byte spare after the name as well. A malformed name fails like a
  // name that does not fit; a failed name may leave bytes after length(),
  // which are not part of the message.
  void name(const char* text, std::size_t reserve = 0);
  // The same for a name already in (uncompressed) wire form.
  void wire_name(const unsigned char* name, std::size_t reserve = 0);

  // Adds one to the header count of `section` (ns_s_qd to ns_s_ar); the
  // header must have been written or skipped.
  void add_count(int section);

  record_mark mark() const;
  // Takes back everything written since `mark`, names remembered in the
  // table and counts added included. The failure, if any, stays set.
  void rollback(const record_mark& mark);

 private:
  // The room a name may take, or -1 (and the failure) when there is none.
  int name_room(std::size_t reserve);
  void advance(int written);

  detail::byte_cursor out_;
  const unsigned char** dnptrs_;
  const unsigned char** lastdnptr_;
};

}  // namespace nsw::detail
