// IPv4 network numbers with prefix lengths, and NSAP addresses.
#pragma once

#include <cstddef>

namespace nsw {

// Network text ("10.1/16", "192.168.1", "0x0a01") to at most `size` bytes at
// `dst`; bytes beyond those written are left as they were. Without "/bits"
// the length comes from the class of the first byte, widened to all the
// bytes given. Returns the prefix length in bits, or -1 with errno
// EAFNOSUPPORT, ENOENT (malformed) or EMSGSIZE (does not fit / length above
// 32); `dst` may have been partly written on failure.
int inet_net_pton(int af, const char* src, void* dst, std::size_t size);

// The bytes covered by `bits` as network text ("10.16/12") into `dst`.
// Returns `dst`, or null with errno EAFNOSUPPORT, EINVAL (bits outside
// 0..32) or EMSGSIZE. The room checks are generous: before each octet 6
// bytes must be left and before "/bits" 5, so "10/8" needs 7.
char* inet_net_ntop(int af, const void* src, int bits, char* dst,
                    std::size_t size);

// "0x47.0005.80" to bytes: "0x" or "0X", then pairs of hexadecimal digits,
// with ".", "+" and "/" allowed anywhere between pairs. Returns the number
// of bytes stored; reading stops quietly once `maxlen` bytes are stored.
// 0 on any error (bytes may have been stored before it).
unsigned int inet_nsap_addr(const char* ascii, unsigned char* binary,
                            int maxlen);

// Room for the longest NSAP text: 255 bytes give 510 digits, 127 dots and
// the terminator.
inline constexpr std::size_t nsap_text_size = 2 * 255 + 127 + 1;

// Bytes to "47.0005.80" (upper-case digits, a "." after every byte at an
// even index that another byte follows, no "0x") into `ascii`, which needs
// room for the text (nsap_text_size always suffices), or into a static
// buffer of the calling thread, overwritten by its next such call, when
// `ascii` is null. Lengths above 255 are cut to 255.
char* inet_nsap_ntoa(int binlen, const unsigned char* binary, char* ascii);

}  // namespace nsw
