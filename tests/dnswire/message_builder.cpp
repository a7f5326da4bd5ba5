/*
 * Appends DNS wire-format fields to one growing byte vector and assembles test messages from them.
 * Larger pieces are chains of smaller ones that end in u8 or a vector insert, so the order of
 * calls is the order of fields. Header counts are written as given and are not compared with the
 * records that follow. Compression pointers need offsets worked out from bytes already laid down,
 * as realistic_response does.
 */
#include "message_builder.h"

namespace nsw::test {

Wire wire_name(std::string_view dotted) {
  MessageBuilder builder;
  builder.name(dotted);
  return builder.wire();
}

Wire bytes_of(std::string_view text) { return Wire(text.begin(), text.end()); }

MessageBuilder& MessageBuilder::header(std::uint16_t id, std::uint16_t flags,
                                       std::uint16_t qdcount,
                                       std::uint16_t ancount,
                                       std::uint16_t nscount,
                                       std::uint16_t arcount) {
  return u16(id).u16(flags).u16(qdcount).u16(ancount).u16(nscount).u16(arcount);
}

MessageBuilder& MessageBuilder::u8(unsigned value) {
  wire_.push_back(static_cast<unsigned char>(value));
  return *this;
}

// High byte first, the network order. The cast in u8 drops bits above 16, so 0x12345 is written as
// 0x23 0x45.
MessageBuilder& MessageBuilder::u16(unsigned value) {
  return u8(value >> 8).u8(value & 0xff);
}

MessageBuilder& MessageBuilder::u32(std::uint32_t value) {
  return u16(value >> 16).u16(value & 0xffff);
}

MessageBuilder& MessageBuilder::bytes(const Wire& data) {
  wire_.insert(wire_.end(), data.begin(), data.end());
  return *this;
}

MessageBuilder& MessageBuilder::bytes(
    std::initializer_list<unsigned char> data) {
  wire_.insert(wire_.end(), data.begin(), data.end());
  return *this;
}

MessageBuilder& MessageBuilder::labels(std::string_view dotted) {
  // A final dot leaves nothing to write, so "a." and "a" give the same bytes. An empty label
  // inside the name is kept: "a..b" becomes 1 a 0 1 b.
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

// The two top bits mark a pointer, which leaves 14 for the offset: 16 gives 0xc0 0x10. Offsets
// above 0x3fff would run into the marker bits.
MessageBuilder& MessageBuilder::pointer(unsigned offset) {
  return u8(0xc0 | offset >> 8).u8(offset & 0xff);
}

MessageBuilder& MessageBuilder::question(std::string_view dotted, unsigned type,
                                         unsigned rr_class) {
  return name(dotted).u16(type).u16(rr_class);
}

MessageBuilder& MessageBuilder::rr_fields(unsigned type, unsigned rr_class,
                                          std::uint32_t ttl,
                                          const Wire& rdata) {
  u16(type).u16(rr_class).u32(ttl).u16(static_cast<unsigned>(rdata.size()));
  return bytes(rdata);
}

Wire realistic_response() {
  constexpr unsigned kA = 1, kNs = 2, kIn = 1;
  MessageBuilder m;
  m.header(0x1234, 0x8180, 1, 4, 2, 2);
  m.question("www.example.org", kA, kIn);  // name at 12, "example.org" at 16
  for (unsigned char host = 1; host <= 4; ++host) {
    m.pointer(12).rr_fields(kA, kIn, 3600, {192, 0, 2, host});
  }
  // NS data "ns1.example.org" then "ns2.example.org", each compressed.
  const std::size_t ns1 = m.size() + 12;
  m.pointer(16).rr_fields(kNs, kIn, 86400, {3, 'n', 's', '1', 0xc0, 16});
  // The data starts 12 bytes into the record: pointer 2, type 2, class 2, ttl 4, length 2. The
  // question ends at 33 and the four 16-byte answers at 97, so ns1 is 109. The first NS record
  // takes 18 bytes, so ns2 is 127.
  const std::size_t ns2 = m.size() + 12;
  m.pointer(16).rr_fields(kNs, kIn, 86400, {3, 'n', 's', '2', 0xc0, 16});
  m.pointer(static_cast<unsigned>(ns1))
      .rr_fields(kA, kIn, 86400, {198, 51, 100, 1});
  m.pointer(static_cast<unsigned>(ns2))
      .rr_fields(kA, kIn, 86400, {198, 51, 100, 2});
  return m.wire();
}

}  // namespace nsw::test
