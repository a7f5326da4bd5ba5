// Turning a DNS answer into a host entry: the parser behind the DNS host
// map, the sort-list ordering of its IPv4 addresses and the mapping of an
// IPv4 entry to IPv6.
#pragma once

#include <netdb.h>
#include <netinet/in.h>

#include <cstddef>

#include <nsw/support/internal/output_cursor.h>

namespace nsw {

struct res_state;

inline constexpr int DNS_HOST_MAXADDRS = 34;
inline constexpr int DNS_HOST_MAXALIASES = 34;
inline constexpr std::size_t DNS_HOST_BUFSIZE = 8192;
// Addresses are placed on multiples of this inside the buffer, so the
// pointers the entry hands out may be read as in_addr or in6_addr.
inline constexpr std::size_t DNS_HOST_ADDR_ALIGN = 4;
static_assert(alignof(in_addr) <= DNS_HOST_ADDR_ALIGN &&
              alignof(in6_addr) <= DNS_HOST_ADDR_ALIGN);

// Everything one host result points into. An entry parsed into it stays
// valid until the next parse into the same record.
struct dns_host_result {
  hostent host{};
  char* addresses[DNS_HOST_MAXADDRS + 1] = {};
  char* aliases[DNS_HOST_MAXALIASES + 1] = {};
  // Names (official name, aliases) and addresses of one result.
  alignas(DNS_HOST_ADDR_ALIGN) char buf[DNS_HOST_BUFSIZE] = {};
  // The address of a reverse lookup.
  alignas(DNS_HOST_ADDR_ALIGN) unsigned char address[16] = {};
};

// Parses `answer` (its first min(anslen, answer buffer) bytes are all that
// is read: pass the length the resolver returned and the size of the buffer
// as `anssiz`) for `qname` of type T_A, T_AAAA or T_PTR into `result`.
// `af` and `size` (4 or 16) give the entry's address type and length; any
// other type or size is an INSIST failure. Reads the options (no-check-names,
// inet6) and the sort list of `state`. Returns &result->host with h_errno
// NETDB_SUCCESS, or null with h_errno NO_RECOVERY when the answer is
// malformed, has not exactly one question, asks for a name the lookup of
// `qname` does not ask (T_PTR: `qname`; T_A, T_AAAA: also `qname` in a
// domain of the search list, or the host alias of a name without dots), or
// no record could be used. The entry points into `result` only.
hostent* parse_host_answer(res_state* state, dns_host_result* result,
                           const unsigned char* answer, int anslen,
                           std::size_t anssiz, const char* qname, int qtype,
                           int af, int size);

// Orders the first `count` IPv4 addresses of `list` by the first sort-list
// entry of `state` each matches (addresses matching none go last); equal
// ranks keep their order.
void sort_by_sortlist(const res_state& state, char** list, int count);

// Rewrites an AF_INET entry of length 4 as AF_INET6 of length 16, each
// address IPv4-mapped and written at `cursor` (4-byte aligned) in what is
// left of a result's buffer. An address that no longer fits ends the list
// there, and the cursor keeps no failure. Other entries are left alone.
void map_hostent_to_v6(hostent* host, detail::text_cursor& cursor);

}  // namespace nsw
