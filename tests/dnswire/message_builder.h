// A small builder of DNS messages for tests: every byte is written as asked,
// so malformed and hostile messages are as easy to make as good ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace nsw::test {

using Wire = std::vector<unsigned char>;

// The wire form of a dotted name without escapes ("a.b" is 1 a 1 b 0; ""
// and "." are the root).
Wire wire_name(std::string_view dotted);

// Bytes of a string, for labels that hold arbitrary octets.
Wire bytes_of(std::string_view text);

class MessageBuilder {
 public:
  // The 12-byte header.
  MessageBuilder& header(std::uint16_t id, std::uint16_t flags,
                         std::uint16_t qdcount, std::uint16_t ancount,
                         std::uint16_t nscount, std::uint16_t arcount);
  MessageBuilder& u8(unsigned value);
  MessageBuilder& u16(unsigned value);
  MessageBuilder& u32(std::uint32_t value);
  MessageBuilder& bytes(const Wire& data);
  MessageBuilder& bytes(std::initializer_list<unsigned char> data);
  // Labels of a dotted name without the root byte.
  MessageBuilder& labels(std::string_view dotted);
  // A whole uncompressed name.
  MessageBuilder& name(std::string_view dotted);
  // A compression pointer to `offset`.
  MessageBuilder& pointer(unsigned offset);
  MessageBuilder& question(std::string_view dotted, unsigned type,
                           unsigned rr_class);
  // Type, class, ttl, length and data after an owner written separately.
  MessageBuilder& rr_fields(unsigned type, unsigned rr_class, std::uint32_t ttl,
                            const Wire& rdata);

  std::size_t size() const { return wire_.size(); }
  const Wire& wire() const { return wire_; }
  int length() const { return static_cast<int>(wire_.size()); }

 private:
  Wire wire_;
};

// A realistic response to "www.example.org A": the question, four A
// answers, two NS records and two glue A records, all names compressed
// against the question's name at offset 12.
Wire realistic_response();

}  // namespace nsw::test
