#include "tests/common/dns_packet.h"
#include <nsw/addrtext/inet.h>

#include <arpa/inet.h>

#include <cctype>
#include <stdexcept>

namespace nsw::test {

namespace {

void put16(Bytes& out, unsigned value) {
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}

void put32(Bytes& out, std::uint32_t value) {
  put16(out, value >> 16);
  put16(out, value & 0xffff);
}

unsigned get16(std::span<const std::uint8_t> wire, std::size_t at) {
  return static_cast<unsigned>(wire[at] << 8 | wire[at + 1]);
}

// Reads a possibly compressed name at `at`; moves `at` past it.
std::optional<std::string> read_name(std::span<const std::uint8_t> wire,
                                     std::size_t& at) {
  std::string name;
  std::size_t pos = at;
  bool jumped = false;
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
      pos = (length & 0x3f) << 8 | wire[pos + 1];
      continue;
    }
    if (length == 0) {
      if (!jumped) {
        at = pos + 1;
      }
      return name;
    }
    if (pos + 1 + length > wire.size()) {
      return std::nullopt;
    }
    if (!name.empty()) {
      name += '.';
    }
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
  Bytes out;
  while (!dotted.empty() && dotted != ".") {
    std::size_t dot = dotted.find('.');
    std::string_view label = dotted.substr(0, dot);
    if (label.empty() || label.size() > 63) {
      throw std::invalid_argument("bad label in test name");
    }
    out.push_back(static_cast<std::uint8_t>(label.size()));
    out.insert(out.end(), label.begin(), label.end());
    dotted = dot == std::string_view::npos ? std::string_view()
                                           : dotted.substr(dot + 1);
  }
  out.push_back(0);
  return out;
}

std::string DnsQuery::name() const {
  return questions.empty() ? std::string() : questions.front().name;
}

std::optional<DnsQuery> parse_query(std::span<const std::uint8_t> wire) {
  if (wire.size() < 12) {
    return std::nullopt;
  }
  DnsQuery query;
  query.id = static_cast<std::uint16_t>(get16(wire, 0));
  query.opcode = (wire[2] >> 3) & 0x0f;
  query.rd = (wire[2] & 0x01) != 0;
  query.wire.assign(wire.begin(), wire.end());
  std::size_t at = 12;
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

PacketBuilder& PacketBuilder::response(bool on) {
  flags1_ = static_cast<std::uint8_t>(on ? flags1_ | 0x80 : flags1_ & ~0x80);
  return *this;
}

PacketBuilder& PacketBuilder::opcode(unsigned value) {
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
  Bytes q = wire_name(name);
  put16(q, type);
  put16(q, qclass);
  questions_.push_back(std::move(q));
  return *this;
}

PacketBuilder& PacketBuilder::aa(bool on) {
  flags1_ = static_cast<std::uint8_t>(on ? flags1_ | 0x04 : flags1_ & ~0x04);
  return *this;
}

PacketBuilder& PacketBuilder::section(unsigned number) {
  if (number < 1 || number > 3) {
    throw std::invalid_argument("no such record section");
  }
  section_ = number - 1;
  return *this;
}

PacketBuilder& PacketBuilder::raw_answer(Bytes record) {
  records_[section_].push_back(std::move(record));
  return *this;
}

PacketBuilder& PacketBuilder::answer(std::string_view name, std::uint16_t type,
                                     const Bytes& rdata, std::uint32_t ttl,
                                     std::uint16_t rr_class) {
  Bytes rr = wire_name(name);
  put16(rr, type);
  put16(rr, rr_class);
  put32(rr, ttl);
  put16(rr, static_cast<unsigned>(rdata.size()));
  rr.insert(rr.end(), rdata.begin(), rdata.end());
  records_[section_].push_back(std::move(rr));
  return *this;
}

PacketBuilder& PacketBuilder::answer_a(std::string_view name,
                                       std::string_view address) {
  in_addr a{};
  if (nsw::inet_pton(AF_INET, std::string(address).c_str(), &a) != 1) {
    throw std::invalid_argument("bad test address");
  }
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&a.s_addr);
  return answer(name, 1, Bytes(bytes, bytes + 4));
}

PacketBuilder& PacketBuilder::answer_txt(std::string_view name,
                                         std::string_view text) {
  Bytes rdata;
  rdata.push_back(static_cast<std::uint8_t>(text.size()));
  rdata.insert(rdata.end(), text.begin(), text.end());
  return answer(name, 16, rdata);
}

Bytes PacketBuilder::build() const {
  Bytes out;
  put16(out, id_);
  out.push_back(flags1_);
  out.push_back(flags2_);
  put16(out, static_cast<unsigned>(questions_.size()));
  for (const std::vector<Bytes>& records : records_) {
    put16(out, static_cast<unsigned>(records.size()));
  }
  for (const Bytes& q : questions_) {
    out.insert(out.end(), q.begin(), q.end());
  }
  for (const std::vector<Bytes>& records : records_) {
    for (const Bytes& rr : records) {
      out.insert(out.end(), rr.begin(), rr.end());
    }
  }
  return out;
}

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

}  // namespace nsw::test
