// Socket addresses for a host and a service: getaddrinfo, freeaddrinfo and
// gai_strerror, on the switch's host and service calls; getnameinfo, the
// way back, on its address and port calls.
//
// The records are the platform's `addrinfo`; flags (AI_* and NI_*),
// families, socket types and the EAI_* codes are the platform's values.
// Names go through gethostbyname2 (switch/netdb.h), one family after the
// other in the order NET_ORDER gives; named services go through
// getservbyname.
//
// Threads: every call may be made from many threads at once, each on the
// calling thread's lookup state; a list may be released by another thread
// than the one that made it.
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

// The host and service texts of the socket address `sa` (`salen` bytes,
// AF_INET or AF_INET6), written into `host` (`hostlen` bytes) and `serv`
// (`servlen` bytes); a null buffer or a length of 0 asks nothing of that
// part. The host comes from gethostbyaddr through the switch (an
// IPv4-mapped address is looked up as IPv4), or is the address text when
// no name is found; the service is the name getservbyport gives the port
// under "tcp" ("udp" with NI_DGRAM), or its number. Flags:
//   NI_NUMERICHOST  the address text, without a lookup
//   NI_NUMERICSERV  the port number, without a lookup
//   NI_NAMEREQD     a name that is not found is an error
//   NI_NOFQDN       a name in the resolver's default domain is cut to its
//                   first label
//   NI_DGRAM        the service is looked up under "udp"
// An IPv6 address text carries its scope id after "%": the interface's
// name for a link-local address, else the number. Returns 0, or:
//   EAI_BADFLAGS  a flag other than these
//   EAI_FAMILY    no address, a family other than the two, or `salen`
//                 shorter than its socket address
//   EAI_NONAME    neither part asked for; with NI_NAMEREQD, no name for
//                 the address (HOST_NOT_FOUND, NO_DATA)
//   EAI_AGAIN, EAI_FAIL, EAI_SYSTEM  with NI_NAMEREQD, the lookup failed
//                 for now, for good, or inside the library (errno)
//   EAI_OVERFLOW  a text does not fit its buffer with its terminator
int getnameinfo(const sockaddr* sa, socklen_t salen, char* host,
                socklen_t hostlen, char* serv, socklen_t servlen,
                int flags) noexcept;

// The text for an EAI_* code (0: "no error"); "unknown error" for any value
// that is not one. The text is constant.
const char* gai_strerror(int code) noexcept;

}  // namespace nsw
