// What a caller that wants records of several socket types from one
// lookup needs of getaddrinfo's lists: its reading of a numeric service,
// and copies of a record made from the blocks freeaddrinfo releases.
#pragma once

#include <netdb.h>

#include <cstdint>

namespace nsw::detail {

// A decimal port as getaddrinfo reads one: the whole text converts and
// has at least one digit ("" and "+" are names). `value` is not range
// checked.
bool parse_port_number(const char* service, unsigned long& value);

// A record of its own (no canonical name, no next) with the address of
// `record` and `socktype`, `protocol` and `port` (network byte order);
// null when memory runs out. freeaddrinfo releases it with any list it is
// linked into.
addrinfo* copy_record_as(const addrinfo& record, int socktype, int protocol,
                         std::uint16_t port) noexcept;

}  // namespace nsw::detail
