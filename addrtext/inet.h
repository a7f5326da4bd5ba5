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
// AF_INET accepts only the strict dotted quad of four decimal parts
// (leading zeros are read as decimal); AF_INET6 also takes a trailing
// dotted quad ("::ffff:1.2.3.4").
int inet_pton(int af, const char* src, void* dst);

// Classic numbers-and-dots with octal ("0" prefix) and hexadecimal ("0x")
// parts and the a, a.b, a.b.c forms, where the last part fills the bytes
// left. White space ends the text; what follows it is ignored. A part whose
// value does not fit in 32 bits is refused. 1 on success (stored unless
// `addr` is null), 0 on failure (nothing stored).
int inet_aton(const char* cp, in_addr* addr);

// The address of inet_aton, or INADDR_NONE when it fails.
in_addr_t inet_addr(const char* cp);

// Dotted text of `in` in a buffer of the calling thread that its next call
// overwrites (not reentrant; safe from many threads).
char* inet_ntoa(in_addr in);

// A network number of up to four parts ("0" octal, "x" or "0x" hex) in host
// byte order, right-justified: "10.1" is 0xa01. Parts before the last are at
// most 255; only the low 8 bits of the last part count. White space ends the
// text. INADDR_NONE on failure.
in_addr_t inet_network(const char* cp);

}  // namespace nsw
