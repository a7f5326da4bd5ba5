// IPv4 and IPv6 addresses between binary and presentation (text) form.
//
// Addresses are in network byte order: 4 bytes for AF_INET, 16 for AF_INET6.
// Families other than those two are refused with EAFNOSUPPORT.
#pragma once

#include <netinet/in.h>

#include <cstddef>

namespace nsw {

// Writes the text of the address at `src` into `dst` (room for `size` bytes,
// terminator included). Returns `dst`, or null with errno ENOSPC when the
// text does not fit (dst untouched) or EAFNOSUPPORT.
const char* inet_ntop(int af, const void* src, char* dst, std::size_t size);

// 1 when `src` is a valid address of the family (written to `dst`: 4 or 16
// bytes), 0 when it is not (dst untouched), -1 with EAFNOSUPPORT.
// AF_INET accepts only the strict dotted quad of four decimal parts.
int inet_pton(int af, const char* src, void* dst);

// Classic numbers-and-dots with octal and hexadecimal parts and the a, a.b,
// a.b.c forms. 1 on success (stored unless `addr` is null), 0 on failure.
int inet_aton(const char* cp, in_addr* addr);

// The address of inet_aton, or INADDR_NONE when it fails.
in_addr_t inet_addr(const char* cp);

// Dotted text of `in` in one static buffer that every call overwrites.
char* inet_ntoa(in_addr in);

// A network number in host byte order, right-justified; INADDR_NONE on
// failure.
in_addr_t inet_network(const char* cp);

}  // namespace nsw
