// Socket addresses for a host and a service: getaddrinfo, freeaddrinfo and
// gai_strerror, on the switch's host and service calls.
//
// The records are the platform's `addrinfo`; flags (AI_PASSIVE,
// AI_CANONNAME, AI_NUMERICHOST), families, socket types and the EAI_* codes
// are the platform's values. Names go through gethostbyname2 (switch/netdb.h),
// one family after the other in the order NET_ORDER gives; named services go
// through getservbyname.
#pragma once

#include <netdb.h>

namespace nsw {

// Resolves `host` (text, or null for the passive or loopback addresses) and
// `service` (decimal port or service name, or null for port 0) under
// `hints` (null: no flags, any family, any socket type) into a list stored
// through `result`. Returns 0 on success; otherwise an EAI_* code and
// `result` is left alone:
//   EAI_NONAME    host and service both null; a non-numeric host with
//                 AI_NUMERICHOST; an IPv6 text with hints for another family
//   EAI_BADFLAGS  a flag other than the three above
//   EAI_SYSTEM    hints with ai_addrlen, ai_canonname, ai_addr or ai_next
//                 set (errno EINVAL)
//   EAI_FAMILY    a family other than 0, AF_INET and AF_INET6
//   EAI_SOCKTYPE  an unusable socket type for the family; a numeric service
//                 without a socket type
//   EAI_SERVICE   a port above 65535 or negative; an unknown service name
//   EAI_AGAIN     nothing found and a lookup failed for now (TRY_AGAIN)
//   EAI_NODATA    the name has no address of the families asked for
//   EAI_MEMORY    an allocation failed (nothing of the list is kept)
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
