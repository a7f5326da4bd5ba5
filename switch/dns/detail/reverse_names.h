// Reverse names of addresses and networks under "in-addr.arpa" and
// "ip6.arpa", written without formatting calls: every reverse lookup
// builds one.
#pragma once

#include <cstddef>

namespace nsw::detail {

// Longest IPv4 reverse name with its terminator: four three-digit labels
// and "in-addr.arpa".
inline constexpr std::size_t kInAddrNameSize = 29;
// 32 nibble labels and "ip6.arpa" with the terminator.
inline constexpr std::size_t kIp6NameSize = 73;

// "d.c.b.a.in-addr.arpa" for the address a.b.c.d at `address` (4 bytes).
void inaddr_reverse_name(const unsigned char* address, char* out);
// 32 nibble labels, low nibble of the last byte first, then "ip6.arpa".
void ip6_reverse_name(const unsigned char* address, char* out);
// The reverse name of the network whose first `bits` (1 to 32) bits are at
// `address`: a "0." for each byte left out, the partly covered byte masked
// to its covered bits, the covered bytes from the last to the first, then
// "in-addr.arpa". False (errno EMSGSIZE) when it does not fit `size`.
bool network_reverse_name(const unsigned char* address, int bits, char* out,
                          std::size_t size);

}  // namespace nsw::detail
