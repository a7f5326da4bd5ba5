// IPv4 network numbers with prefix lengths, and NSAP addresses.
#pragma once

#include <cstddef>

namespace nsw {

// Network text ("10.1/16", "192.168.1", "0x0a01") to at most `size` bytes at
// `dst`. Returns the prefix length in bits, or -1 with errno EAFNOSUPPORT,
// ENOENT (malformed) or EMSGSIZE (does not fit / length above 32).
int inet_net_pton(int af, const char* src, void* dst, std::size_t size);

// The bytes covered by `bits` as network text ("10.16/12") into `dst`.
// Returns `dst`, or null with errno EAFNOSUPPORT, EINVAL (bits outside
// 0..32) or EMSGSIZE.
char* inet_net_ntop(int af, const void* src, int bits, char* dst,
                    std::size_t size);

// "0x47.0005.80" to bytes; returns the number stored (at most `maxlen`), 0 on
// any error.
unsigned int inet_nsap_addr(const char* ascii, unsigned char* binary,
                            int maxlen);

// Bytes to "47.0005.80" into `ascii`, or into a static buffer shared by all
// callers when `ascii` is null. Lengths above 255 are cut to 255.
char* inet_nsap_ntoa(int binlen, const unsigned char* binary, char* ascii);

}  // namespace nsw
