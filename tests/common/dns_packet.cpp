/*
 * Writes and reads DNS messages in wire format for the tests. MessageBuilder appends raw fields in
 * call order and checks nothing, which also allows malformed messages. PacketBuilder sits on top
 * of it: it collects flags, questions and records in any order, and build() derives the header
 * counts and lays the sections out. In the other direction, parse_query decodes the header and
 * questions of a received packet, and reply_to starts a matching response from the result.
 */
#include "tests/common/dns_packet.h"
#include <nsw/addrtext/inet.h>

#include <arpa/inet.h>

#include <cctype>
#include <stdexcept>

namespace nsw::test {

namespace {

// Big-endian read without a bounds check: the caller must know that at + 1 is inside the message.
// Bytes 0x01 0x2c give 300.
unsigned get16(std::span<const std::uint8_t> wire, std::size_t at) {
  return static_cast<unsigned>(wire[at] << 8 | wire[at + 1]);
}

// Reads a possibly compressed name at `at`; moves `at` past it.
std::optional<std::string> read_name(std::span<const std::uint8_t> wire,
                                     std::size_t& at) {
  std::string name;
  std::size_t pos = at;
  // Once a pointer has been followed, at must no longer move: in the message, the name ends right
  // after its first pointer.
  bool jumped = false;
  // Each label or pointer uses up one turn, so a pointer that leads back to itself ends in nullopt
  // instead of looping forever.
  for (int hops = 0; hops < 64; ++hops) {
    if (pos >= wire.size()) {
      return std::nullopt;
    }
    unsigned length = wire[pos];
    if ((length & 0xc0) == 0xc0) {
      if (pos + 1 >= wire.size()) {
        return std::nullopt;
      }
      if (!jumped) {
        at = pos + 2;
      }
      jumped = true;
      // The offset is the low six bits followed by the next byte: 0xc0 0x10 leads to offset 16. An
      // offset past the end is caught at the top of the next turn.
      pos = (length & 0x3f) << 8 | wire[pos + 1];
      continue;
    }
    if (length == 0) {
      if (!jumped) {
        at = pos + 1;
      }
      return name;
    }
    // A label may end exactly at the end of the message; the missing terminator is then noticed on
    // the next turn.
    if (pos + 1 + length > wire.size()) {
      return std::nullopt;
    }
    if (!name.empty()) {
      name += '.';
    }
    // Names come out in lower case, so tests can compare them without regard to the case on the
    // wire.
    for (unsigned i = 0; i < length; ++i) {
      name += static_cast<char>(
          std::tolower(static_cast<unsigned char>(wire[pos + 1 + i])));
    }
    pos += 1 + length;
  }
  return std::nullopt;
}

}  // namespace

Bytes wire_name(std::string_view dotted) {
  // This pass only validates, since MessageBuilder::name does not. One trailing dot is accepted,
  // but "a..b" throws for its empty label. The limit is 63 because the top two bits of a length
  // byte mark a pointer.
  for (std::string_view rest = dotted; !rest.empty() && rest != ".";) {
    std::size_t dot = rest.find('.');
    std::string_view label = rest.substr(0, dot);
    if (label.empty() || label.size() > 63) {
      throw std::invalid_argument("bad label in test name");
    }
    rest = dot == std::string_view::npos ? std::string_view()
                                         : rest.substr(dot + 1);
  }
  return MessageBuilder().name(dotted).wire();
}

Bytes bytes_of(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

// The counts are written as given and never compared with what is appended later, so keeping them
// right is up to the caller.
MessageBuilder& MessageBuilder::header(std::uint16_t id, std::uint16_t flags,
                                       std::uint16_t qdcount,
                                       std::uint16_t ancount,
                                       std::uint16_t nscount,
                                       std::uint16_t arcount) {
  return u16(id).u16(flags).u16(qdcount).u16(ancount).u16(nscount).u16(arcount);
}

// Keeps just the low eight bits; u16 relies on this for its high byte.
MessageBuilder& MessageBuilder::u8(unsigned value) {
  wire_.push_back(static_cast<std::uint8_t>(value));
  return *this;
}

MessageBuilder& MessageBuilder::u16(unsigned value) {
  return u8(value >> 8).u8(value & 0xff);
}

MessageBuilder& MessageBuilder::u32(std::uint32_t value) {
  return u16(value >> 16).u16(value & 0xffff);
}

MessageBuilder& MessageBuilder::bytes(const Bytes& data) {
  wire_.insert(wire_.end(), data.begin(), data.end());
  return *this;
}

MessageBuilder& MessageBuilder::bytes(
    std::initializer_list<std::uint8_t> data) {
  wire_.insert(wire_.end(), data.begin(), data.end());
  return *this;
}

// Leaves out the terminating zero byte, so that a compression pointer can follow the labels. An
// empty string or "." appends nothing.
MessageBuilder& MessageBuilder::labels(std::string_view dotted) {
  while (!dotted.empty() && dotted != ".") {
    std::size_t dot = dotted.find('.');
    std::string_view label = dotted.substr(0, dot);
    u8(static_cast<unsigned>(label.size()));
    wire_.insert(wire_.end(), label.begin(), label.end());
    dotted = dot == std::string_view::npos ? "" : dotted.substr(dot + 1);
  }
  return *this;
}

MessageBuilder& MessageBuilder::name(std::string_view dotted) {
  return labels(dotted).u8(0);
}

// Sets the two marker bits above a 14-bit offset, which must therefore stay below 0x4000. Offset
// 300 becomes 0xc1 0x2c.
MessageBuilder& MessageBuilder::pointer(unsigned offset) {
  return u8(0xc0 | offset >> 8).u8(offset & 0xff);
}

MessageBuilder& MessageBuilder::question(std::string_view dotted, unsigned type,
                                         unsigned rr_class) {
  return name(dotted).u16(type).u16(rr_class);
}

// Appends what follows the owner name, which the caller must have written already. The length
// field is taken from rdata, so the two agree as long as rdata is under 65536 bytes.
MessageBuilder& MessageBuilder::rr_fields(unsigned type, unsigned rr_class,
                                          std::uint32_t ttl,
                                          const Bytes& rdata) {
  u16(type).u16(rr_class).u32(ttl).u16(static_cast<unsigned>(rdata.size()));
  return bytes(rdata);
}

std::string DnsQuery::name() const {
  return questions.empty() ? std::string() : questions.front().name;
}

std::optional<DnsQuery> parse_query(std::span<const std::uint8_t> wire) {
  // The fixed header takes 12 bytes, and the reads below depend on all of them being there.
  if (wire.size() < 12) {
    return std::nullopt;
  }
  DnsQuery query;
  query.id = static_cast<std::uint16_t>(get16(wire, 0));
  query.opcode = (wire[2] >> 3) & 0x0f;
  query.rd = (wire[2] & 0x01) != 0;
  query.wire.assign(wire.begin(), wire.end());
  std::size_t at = 12;
  // The question count is the sender's claim: if it exceeds the questions present, read_name runs
  // out of data and the whole query is rejected. Anything after the questions is not decoded.
  for (unsigned n = get16(wire, 4); n > 0; --n) {
    std::optional<std::string> name = read_name(wire, at);
    if (!name || at + 4 > wire.size()) {
      return std::nullopt;
    }
    query.questions.push_back(
        {*name, static_cast<std::uint16_t>(get16(wire, at)),
         static_cast<std::uint16_t>(get16(wire, at + 2))});
    at += 4;
  }
  return query;
}

PacketBuilder& PacketBuilder::id(std::uint16_t value) {
  id_ = value;
  return *this;
}

// flags1_ is the first flag byte of the header and flags2_ the second. Each setter changes its own
// bits only, so their order does not matter.
PacketBuilder& PacketBuilder::response(bool on) {
  flags1_ = static_cast<std::uint8_t>(on ? flags1_ | 0x80 : flags1_ & ~0x80);
  return *this;
}

PacketBuilder& PacketBuilder::opcode(unsigned value) {
  // The opcode occupies bits 3 to 6, so the old value is cleared with 0x78 first; opcode 5 is
  // stored as 0x28.
  flags1_ = static_cast<std::uint8_t>((flags1_ & ~0x78) | (value & 0xf) << 3);
  return *this;
}

PacketBuilder& PacketBuilder::rd(bool on) {
  flags1_ = static_cast<std::uint8_t>(on ? flags1_ | 0x01 : flags1_ & ~0x01);
  return *this;
}

PacketBuilder& PacketBuilder::tc(bool on) {
  flags1_ = static_cast<std::uint8_t>(on ? flags1_ | 0x02 : flags1_ & ~0x02);
  return *this;
}

PacketBuilder& PacketBuilder::ra(bool on) {
  flags2_ = static_cast<std::uint8_t>(on ? flags2_ | 0x80 : flags2_ & ~0x80);
  return *this;
}

PacketBuilder& PacketBuilder::rcode(unsigned value) {
  flags2_ = static_cast<std::uint8_t>((flags2_ & 0xf0) | (value & 0x0f));
  return *this;
}

PacketBuilder& PacketBuilder::question(std::string_view name,
                                       std::uint16_t type,
                                       std::uint16_t qclass) {
  questions_.push_back(
      MessageBuilder().bytes(wire_name(name)).u16(type).u16(qclass).wire());
  return *this;
}

PacketBuilder& PacketBuilder::aa(bool on) {
  flags1_ = static_cast<std::uint8_t>(on ? flags1_ | 0x04 : flags1_ & ~0x04);
  return *this;
}

// 1 is answer, 2 authority and 3 additional. The choice holds for all records added afterwards,
// until the next call.
PacketBuilder& PacketBuilder::section(unsigned number) {
  if (number < 1 || number > 3) {
    throw std::invalid_argument("no such record section");
  }
  section_ = number - 1;
  return *this;
}

// The bytes are taken as they are, yet still count as one record in the header.
PacketBuilder& PacketBuilder::raw_answer(Bytes record) {
  records_[section_].push_back(std::move(record));
  return *this;
}

PacketBuilder& PacketBuilder::answer(std::string_view name, std::uint16_t type,
                                     const Bytes& rdata, std::uint32_t ttl,
                                     std::uint16_t rr_class) {
  records_[section_].push_back(MessageBuilder()
                                   .bytes(wire_name(name))
                                   .rr_fields(type, rr_class, ttl, rdata)
                                   .wire());
  return *this;
}

PacketBuilder& PacketBuilder::answer_a(std::string_view name,
                                       std::string_view address) {
  in_addr a{};
  if (nsw::inet_pton(AF_INET, std::string(address).c_str(), &a) != 1) {
    throw std::invalid_argument("bad test address");
  }
  // s_addr is already in network order, so its bytes in memory are the record data as sent.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&a.s_addr);
  return answer(name, 1, Bytes(bytes, bytes + 4));
}

PacketBuilder& PacketBuilder::answer_txt(std::string_view name,
                                         std::string_view text) {
  Bytes rdata;
  // A TXT string carries a one-byte length, so text must not exceed 255 bytes.
  rdata.push_back(static_cast<std::uint8_t>(text.size()));
  rdata.insert(rdata.end(), text.begin(), text.end());
  return answer(name, 16, rdata);
}

Bytes PacketBuilder::build() const {
  MessageBuilder out;
  // The counts come from the stored lists, so they match what is written below. Records appear in
  // section order, whatever order they were added in.
  out.header(id_, static_cast<std::uint16_t>(flags1_ << 8 | flags2_),
             static_cast<std::uint16_t>(questions_.size()),
             static_cast<std::uint16_t>(records_[0].size()),
             static_cast<std::uint16_t>(records_[1].size()),
             static_cast<std::uint16_t>(records_[2].size()));
  for (const Bytes& q : questions_) {
    out.bytes(q);
  }
  for (const std::vector<Bytes>& records : records_) {
    for (const Bytes& rr : records) {
      out.bytes(rr);
    }
  }
  return out.wire();
}

// Copies what a client matches a reply against: id, opcode and questions. Question names are in
// lower case, as parse_query left them.
PacketBuilder PacketBuilder::reply_to(const DnsQuery& query) {
  PacketBuilder builder;
  builder.id(query.id).response().opcode(query.opcode).rd(query.rd).ra(true);
  for (const DnsQuestion& q : query.questions) {
    builder.question(q.name, q.type, q.qclass);
  }
  return builder;
}

Bytes make_query(std::uint16_t id, std::string_view name, std::uint16_t type) {
  return PacketBuilder().id(id).rd(true).question(name, type).build();
}

Bytes realistic_response() {
  constexpr unsigned kA = 1, kNs = 2, kIn = 1;
  MessageBuilder m;
  m.header(0x1234, 0x8180, 1, 4, 2, 2);
  m.question("www.example.org", kA, kIn);  // name at 12, "example.org" at 16
  for (std::uint8_t host = 1; host <= 4; ++host) {
    m.pointer(12).rr_fields(kA, kIn, 3600, {192, 0, 2, host});
  }
  // NS data "ns1.example.org" then "ns2.example.org", each compressed.
  const std::size_t ns1 = m.size() + 12;
  // The data is the label ns1 or ns2 plus a pointer to example.org at 16, six bytes in all.
  m.pointer(16).rr_fields(kNs, kIn, 86400, {3, 'n', 's', '1', 0xc0, 16});
  // The 12 skips the pointer, type, class, TTL and length (2 + 2 + 2 + 4 + 2), giving the offset
  // of the record data and so of the name in it. The message is 97 bytes long before the first NS
  // record, so ns1 is 109 and ns2 is 127.
  const std::size_t ns2 = m.size() + 12;
  m.pointer(16).rr_fields(kNs, kIn, 86400, {3, 'n', 's', '2', 0xc0, 16});
  m.pointer(static_cast<unsigned>(ns1))
      .rr_fields(kA, kIn, 86400, {198, 51, 100, 1});
  m.pointer(static_cast<unsigned>(ns2))
      .rr_fields(kA, kIn, 86400, {198, 51, 100, 2});
  return m.wire();
}

}  // namespace nsw::test
