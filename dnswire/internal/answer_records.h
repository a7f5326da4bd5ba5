// Walking the answer section of a DNS message record by record, over the
// shared bounded reader. Not installed.
//
// Unlike ns_initparse, the walk accepts a message whose answer section is
// cut short: a stream answer longer than the buffer that holds its start
// ends the walk cleanly at the last record that fits, and the caller
// decides whether the records it got are enough.
#pragma once

#include <cstddef>
#include <cstdint>

#include <nsw/dnswire/internal/wire_reader.h>

namespace nsw::detail {

// One answer record: where its owner name lies, its fixed fields and its
// data. The offsets and the span point into the walked message.
struct answer_record {
  std::size_t owner = 0;  // offset of the owner name in the message
  std::uint16_t type = 0;
  std::uint16_t rr_class = 0;
  std::uint32_t ttl = 0;
  wire_bytes rdata;
};

class answer_records {
 public:
  // The walk over the `count` records that start at `pos` of `message`.
  answer_records(wire_bytes message, std::size_t pos, unsigned count) noexcept;
  // The walk over the answer section of `message` (its header's answer
  // count), after the header and every question; failed() at once when the
  // header or a question does not fit or a question's name is malformed.
  static answer_records after_questions(wire_bytes message) noexcept;

  // The next record, its owner skipped without being expanded. False at
  // the end of the walk: every record read; the message ending where a
  // record would start (clipped()); or a record whose owner is malformed
  // or that runs past the message's end (failed(), which stays set).
  bool next(answer_record& record) noexcept;

  // The owner of `record` as text, expanded as dn_expand does into `dst`
  // of `size` bytes: the bytes the name occupies in the message, or -1.
  int owner_text(const answer_record& record, char* dst,
                 int size) const noexcept;

  bool failed() const noexcept { return failed_; }
  // The message ended before the last announced record, between records.
  bool clipped() const noexcept { return !failed_ && clipped_; }
  // Every announced record was read.
  bool complete() const noexcept { return !failed_ && read_ == count_; }
  // How many records were read so far.
  unsigned read() const noexcept { return read_; }
  wire_bytes message() const noexcept { return reader_.bytes(); }

 private:
  wire_reader reader_;
  unsigned count_;
  unsigned read_ = 0;
  bool failed_ = false;
  bool clipped_ = false;
};

}  // namespace nsw::detail
