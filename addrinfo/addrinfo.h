// Socket addresses for a host and a service: getaddrinfo, freeaddrinfo and
// gai_strerror, on the switch's host and service calls; getnameinfo, the
// way back, on its address and port calls.
//
// The records are the platform's `addrinfo`; flags (AI_* and NI_*),
// families, socket types and the EAI_* codes are the platform's values.
// Names go through gethostbyname2 (switch/netdb.h), one family after the
// other in the order NET_ORDER gives; named services go through
// getservbyname.
#pragma once

#include <netdb.h>
#include <sys/socket.h>

namespace nsw {

// Resolves `host` (text, or null for the passive or loopback addresses) and
// `service` (decimal port or service name, or null for port 0) under
// `hints` (null: no flags, any family, any socket type) into a list stored
// through `result`. Flags:
//   AI_PASSIVE      without a host, the unspecified addresses
//   AI_CANONNAME    every record carries the entry's official name
//   AI_NUMERICHOST  the host must be an address text
//   AI_NUMERICSERV  the service must be a port number
//   AI_ADDRCONFIG   a name is asked only in the families some interface
//                   that is up has an address of (loopback counts)
//   AI_V4MAPPED     with AF_INET6 hints, a name without IPv6 addresses
//                   gives its IPv4 ones as IPv4-mapped IPv6 records
//   AI_ALL          with AI_V4MAPPED, the mapped IPv4 records come after
//                   the IPv6 ones even when there are IPv6 ones
// Returns 0 on success; otherwise an EAI_* code and `result` is left alone:
//   EAI_NONAME    host and service both null; a non-numeric host with
//                 AI_NUMERICHOST or service with AI_NUMERICSERV; an IPv6
//                 text with hints for another family; a name that does not
//                 exist (HOST_NOT_FOUND)
//   EAI_NODATA    the name has no address of the families asked (NO_DATA)
//   EAI_AGAIN     a lookup failed for now (TRY_AGAIN)
//   EAI_FAIL      a lookup failed for good (NO_RECOVERY)
//   EAI_SYSTEM    a lookup failed inside the library (NETDB_INTERNAL;
//                 errno says why), the interfaces cannot be listed for
//                 AI_ADDRCONFIG, or hints with ai_addrlen, ai_canonname,
//                 ai_addr or ai_next set (errno EINVAL)
//   EAI_ADDRFAMILY  AI_ADDRCONFIG leaves no family to ask
//   EAI_BADFLAGS  a flag other than the seven above
//   EAI_FAMILY    a family other than 0, AF_INET and AF_INET6
//   EAI_SOCKTYPE  an unusable socket type for the family; a numeric service
//                 without a socket type
//   EAI_SERVICE   a port above 65535 or negative; an unknown service name
//   EAI_MEMORY    an allocation failed (nothing of the list is kept)
// When the families asked fail differently, the code is the first of
// EAI_AGAIN, EAI_FAIL, EAI_SYSTEM, EAI_NODATA and EAI_NONAME that one of
// them gave.
// The list belongs to the caller and is released with freeaddrinfo.
int getaddrinfo(const char* host, const char* service, const addrinfo* hints,
                addrinfo** result) noexcept;

// Releases a list made by getaddrinfo: every record with its socket address
// and canonical name. Null does nothing.
void freeaddrinfo(addrinfo* list) noexcept;

// The text for an EAI_* code (0: "no error"); "unknown error" for any value
// that is not one. The text is constant.
const char* gai_strerror(int code) noexcept;

}  // namespace nsw
