// Key tags of DNS key record data (KEY, DNSKEY and CDNSKEY): the 16-bit
// number by which signatures and delegation records name the key.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nsw {

// The tag of key record data (flags, protocol, algorithm, key): for
// algorithm 1 (RSA/MD5) the 16 bits before the last byte of the data, for
// every other algorithm ns_key_tag_sum of the whole data. Reads nothing
// when `length` is 0.
std::uint16_t ns_key_tag(const unsigned char* rdata, std::size_t length);

// The data as big-endian 16-bit words (a last odd byte as the high half of
// one) summed, with the carry above 16 bits added back once.
std::uint16_t ns_key_tag_sum(const unsigned char* data, std::size_t length);

}  // namespace nsw
