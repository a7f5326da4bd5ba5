// The work every library does in the wire-format benchmarks, so nsw and
// its peers measure exactly the same inputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace nsw::bench {

using Bytes = std::vector<std::uint8_t>;

// Uncompressed wire form of a presentation name.
Bytes wire_of(const std::string& text);

// One record of the realistic response: an A record with `address`, or an
// NS record naming `server`.
struct Record {
  int section;  // 1 answer, 2 authority, 3 additional
  std::string owner;
  unsigned type;
  std::uint32_t ttl;
  Bytes address;
  std::string server;
};

// The realistic response to "www.example.org A": the question, four A
// answers, two NS records and two glue A records.
inline constexpr const char* kQuestion = "www.example.org";
const std::vector<Record>& response_records();
// Names packed when building it: the question, every owner, every server.
inline constexpr int kResponseNames = 11;
inline constexpr int kResponseRecords = 9;
// The response built by nsw, all names compressed; the parse workload.
const Bytes& response_message();

// A heavier table: the question "example.org", then A records for sixteen
// owners that share suffixes with it and with each other.
inline constexpr const char* kManyQuestion = "example.org";
const std::vector<std::string>& many_names();

// The records printed as text, in the answer section of one message
// built by nsw, in this order: A, MX (names compressed), SOA, TXT of two
// strings and a KEY of 256 bytes of data.
inline constexpr const char* kTextRecordNames[] = {"A", "MX", "SOA", "TXT",
                                                   "KEY"};
inline constexpr unsigned kTextRecords = 5;
const Bytes& text_message();

// A message holding "www.mail.example.org" at `unpack_offset()`, compressed
// as "www" + pointer to "mail" + pointer to "example.org".
const Bytes& unpack_message();
std::size_t unpack_offset();

}  // namespace nsw::bench
