// Shared pieces of the DNS source tests: the loopback addresses of their
// servers, records the packet builder does not make, and host entries as
// plain values for comparisons.
#pragma once

#include <netdb.h>
#include <sys/socket.h>

#include <cstdint>
#include <string>
#include <vector>

#include <nsw/addrtext/inet.h>
#include "tests/common/dns_packet.h"

namespace nsw::test {

// The tests run in a private network namespace: port 53 is free on every
// loopback address.
inline constexpr const char* kSwitchKnot = "127.0.0.60";
inline constexpr const char* kSwitchFake = "127.0.0.61";
inline constexpr const char* kSwitchNobody = "127.0.0.62";  // no server

// A record with the owner given in wire form (labels may hold any byte).
inline Bytes raw_record(const Bytes& owner, std::uint16_t type,
                        std::uint16_t rr_class, const Bytes& rdata) {
  Bytes rr = owner;
  const std::uint8_t fixed[] = {static_cast<std::uint8_t>(type >> 8),
                                static_cast<std::uint8_t>(type),
                                static_cast<std::uint8_t>(rr_class >> 8),
                                static_cast<std::uint8_t>(rr_class),
                                0,
                                0,
                                1,
                                44,  // ttl 300
                                static_cast<std::uint8_t>(rdata.size() >> 8),
                                static_cast<std::uint8_t>(rdata.size())};
  rr.insert(rr.end(), std::begin(fixed), std::end(fixed));
  rr.insert(rr.end(), rdata.begin(), rdata.end());
  return rr;
}

inline Bytes aaaa_data(const char* text) {
  std::uint8_t bytes[16] = {};
  nsw::inet_pton(AF_INET6, text, bytes);
  return Bytes(bytes, bytes + 16);
}

// A host entry as plain values.
struct HostValue {
  std::string name;
  std::vector<std::string> aliases;
  int addrtype = 0;
  int length = 0;
  std::vector<std::string> addresses;
};

inline HostValue host_value(const hostent* host) {
  HostValue value;
  if (host == nullptr) {
    return value;
  }
  value.name = host->h_name != nullptr ? host->h_name : "(null)";
  for (char** alias = host->h_aliases; *alias != nullptr; ++alias) {
    value.aliases.emplace_back(*alias);
  }
  value.addrtype = host->h_addrtype;
  value.length = host->h_length;
  for (char** address = host->h_addr_list; *address != nullptr; ++address) {
    char text[64] = {};
    nsw::inet_ntop(host->h_addrtype, *address, text, sizeof text);
    value.addresses.emplace_back(text);
  }
  return value;
}

}  // namespace nsw::test
