// IPv4 prefixes in CIDR text ("10.5.4/23") and back.
#pragma once

#include <cstddef>

namespace nsw {

// CIDR text to 4 bytes at `dst` and a prefix length at `*bits`; bytes not
// given are 0. Without "/bits" all four octets are needed and the length is
// 32; a length may not reach past the octets given ("10/8", not "10/16").
// 0 on success; -1 with errno EAFNOSUPPORT, ENOENT (malformed) or EMSGSIZE
// (too many octets or a length above 32), and neither output written.
int inet_cidr_pton(int af, const char* src, void* dst, int* bits);

// 4 bytes and a prefix length (-1: the whole address and no "/") as CIDR
// text into `dst`. The octets printed run from the first to the last one the
// length reaches or the last non-zero one, whichever is later, so set host
// bits are kept ("10.1/8"). Returns `dst`, or null with errno EAFNOSUPPORT,
// EINVAL (bits outside -1..32) or EMSGSIZE. The room checks ask for 5 bytes
// left before each octet and 4 before "/bits": "255.255.255.255/32" needs 19,
// "10/8" needs 6.
char* inet_cidr_ntop(int af, const void* src, int bits, char* dst,
                     std::size_t size);

}  // namespace nsw
