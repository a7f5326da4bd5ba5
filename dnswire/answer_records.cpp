/*
 * Walks a DNS message's answer records with a bounded reader whose failure sticks. The header and
 * questions are passed on a temporary reader, whose position starts the walk. Each step reads one
 * record in wire order, leaving owner names unexpanded until asked for.
 */
#include <nsw/dnswire/internal/answer_records.h>

#include <nsw/dnswire/detail/ns_name_internal.h>
#include <nsw/dnswire/nameser.h>
#include <nsw/dnswire/ns_name.h>

namespace nsw::detail {

namespace {

// Offsets of the header's question and answer counts.
constexpr std::size_t kQdcountOffset = 4;
constexpr std::size_t kAncountOffset = 6;

}  // namespace

answer_records::answer_records(wire_bytes message, std::size_t pos,
                               unsigned count) noexcept
    : reader_(message, pos), count_(count), failed_(!reader_.ok()) {}

answer_records answer_records::after_questions(wire_bytes message) noexcept {
  wire_reader header(message, kQdcountOffset);
  unsigned questions = header.u16();
  header.seek(kAncountOffset);
  const unsigned answers = header.u16();
  header.seek(NS_HFIXEDSZ);
  for (; questions > 0 && header.ok(); --questions) {
    if (skip_name(header)) {
      header.skip(NS_QFIXEDSZ);
    }
  }
  answer_records walk(message, header.pos(), answers);
  // The walk's own reader starts at a position within bounds even after the header reader failed,
  // so the failure is carried over here.
  walk.failed_ = !header.ok();
  return walk;
}

bool answer_records::next(answer_record& record) noexcept {
  if (failed_ || read_ == count_) {
    return false;
  }
  // Tested before any read: if 3 records are announced and the bytes end after 2, the walk is
  // clipped, but one stray byte more makes it fail.
  if (reader_.remaining() == 0) {
    clipped_ = true;
    return false;
  }
  record.owner = reader_.pos();
  if (skip_name(reader_)) {
    record.type = reader_.u16();
    record.rr_class = reader_.u16();
    record.ttl = reader_.u32();
    record.rdata = reader_.span(reader_.u16());
  }
  // One check covers every read above, including a name cut off exactly at the end, which
  // skip_name accepts. `record` may be partly overwritten by then.
  if (!reader_.ok()) {
    failed_ = true;
    return false;
  }
  ++read_;
  return true;
}

int answer_records::owner_text(const answer_record& record, char* dst,
                               int size) const noexcept {
  const wire_bytes message = reader_.bytes();
  // Takes the whole message because compression pointers lead outside the record; `record` must
  // come from this same message.
  return dn_expand(message.data(), message.data() + message.size(),
                   message.data() + record.owner, dst, size);
}

}  // namespace nsw::detail
