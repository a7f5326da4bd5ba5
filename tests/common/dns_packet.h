// A small, independent DNS packet builder and request parser for the test
// servers. It knows only what tests need: plain names (no escapes), the
// header, questions and records with raw data.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nsw::test {

using Bytes = std::vector<std::uint8_t>;

// "a.example" or "a.example." to labels ending in the root byte; "" and "."
// are the root.
Bytes wire_name(std::string_view dotted);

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

}  // namespace nsw::test
