// IPv4 prefixes in CIDR text ("10.5.4/23") and back.
#pragma once

#include <cstddef>

namespace nsw {

// CIDR text to 4 bytes at `dst` and a prefix length at `*bits`. 0 on success;
// -1 with errno EAFNOSUPPORT, ENOENT (malformed) or EMSGSIZE (too many octets
// or a length above 32).
int inet_cidr_pton(int af, const char* src, void* dst, int* bits);

// 4 bytes and a prefix length (-1: the whole address and no "/") as CIDR
// text into `dst`. Returns `dst`, or null with errno EAFNOSUPPORT, EINVAL or
// EMSGSIZE.
char* inet_cidr_ntop(int af, const void* src, int bits, char* dst,
                     std::size_t size);

}  // namespace nsw
