// A small, independent DNS packet builder and request parser for tests and
// test servers. MessageBuilder writes every byte as asked, so malformed and
// hostile messages are as easy to make as good ones; PacketBuilder makes
// well-formed messages from header fields, questions and records with raw
// data. Names are plain: no escapes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nsw::test {

using Bytes = std::vector<std::uint8_t>;

// "a.example" or "a.example." to labels ending in the root byte; "" and "."
// are the root. Throws std::invalid_argument for an empty label or one
// longer than 63 bytes.
Bytes wire_name(std::string_view dotted);

// The bytes of a string, for labels that hold arbitrary octets.
Bytes bytes_of(std::string_view text);

class MessageBuilder {
 public:
  // The 12-byte header.
  MessageBuilder& header(std::uint16_t id, std::uint16_t flags,
                         std::uint16_t qdcount, std::uint16_t ancount,
                         std::uint16_t nscount, std::uint16_t arcount);
  MessageBuilder& u8(unsigned value);
  MessageBuilder& u16(unsigned value);
  MessageBuilder& u32(std::uint32_t value);
  MessageBuilder& bytes(const Bytes& data);
  MessageBuilder& bytes(std::initializer_list<std::uint8_t> data);
  // Labels of a dotted name without the root byte, each as long as given.
  MessageBuilder& labels(std::string_view dotted);
  // A whole uncompressed name.
  MessageBuilder& name(std::string_view dotted);
  // A compression pointer to `offset`.
  MessageBuilder& pointer(unsigned offset);
  MessageBuilder& question(std::string_view dotted, unsigned type,
                           unsigned rr_class);
  // Type, class, ttl, length and data after an owner written separately.
  MessageBuilder& rr_fields(unsigned type, unsigned rr_class, std::uint32_t ttl,
                            const Bytes& rdata);

  std::size_t size() const { return wire_.size(); }
  const Bytes& wire() const { return wire_; }
  int length() const { return static_cast<int>(wire_.size()); }

 private:
  Bytes wire_;
};

struct DnsQuestion {
  std::string name;  // dotted, lower case as received, no trailing dot
  std::uint16_t type = 1;
  std::uint16_t qclass = 1;
};

// A received request: its header fields and questions.
struct DnsQuery {
  std::uint16_t id = 0;
  unsigned opcode = 0;
  bool rd = false;
  std::vector<DnsQuestion> questions;
  Bytes wire;

  // The first question's name, or "" when there is none.
  std::string name() const;
};

// Parses a request; nullopt when the header or a question is malformed.
std::optional<DnsQuery> parse_query(std::span<const std::uint8_t> wire);

class PacketBuilder {
 public:
  PacketBuilder& id(std::uint16_t value);
  PacketBuilder& response(bool on = true);
  PacketBuilder& opcode(unsigned value);
  PacketBuilder& rd(bool on);
  PacketBuilder& ra(bool on);
  PacketBuilder& tc(bool on);
  PacketBuilder& rcode(unsigned value);
  PacketBuilder& question(std::string_view name, std::uint16_t type,
                          std::uint16_t qclass = 1);
  PacketBuilder& aa(bool on);
  // The records added from here on go into section 1 (answer, the
  // first), 2 (authority) or 3 (additional).
  PacketBuilder& section(unsigned number);
  PacketBuilder& answer(std::string_view name, std::uint16_t type,
                        const Bytes& rdata, std::uint32_t ttl = 300,
                        std::uint16_t rr_class = 1);
  // An answer record given whole (owner in wire form, fixed fields, data),
  // for the malformed records the other calls cannot express.
  PacketBuilder& raw_answer(Bytes record);
  // An A record from dotted-quad text.
  PacketBuilder& answer_a(std::string_view name, std::string_view address);
  // A TXT record of one string (at most 255 characters).
  PacketBuilder& answer_txt(std::string_view name, std::string_view text);
  Bytes build() const;

  // A response to `query`: its id, opcode, rd and questions, with ra set.
  static PacketBuilder reply_to(const DnsQuery& query);

 private:
  std::uint16_t id_ = 0;
  std::uint8_t flags1_ = 0;
  std::uint8_t flags2_ = 0;
  std::vector<Bytes> questions_;
  std::vector<Bytes> records_[3];  // answer, authority, additional
  unsigned section_ = 0;
};

// A minimal query (rd set) for `name` and `type`.
Bytes make_query(std::uint16_t id, std::string_view name, std::uint16_t type);

// A realistic response to "www.example.org A": the question, four A
// answers, two NS records and two glue A records, all names compressed
// against the question's name at offset 12.
Bytes realistic_response();

}  // namespace nsw::test
