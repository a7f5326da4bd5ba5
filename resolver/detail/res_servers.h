// The state's name servers as one list of either family: reading an entry,
// comparing addresses, their text, and reading a server from text.
#pragma once

#include <sys/socket.h>

#include <cstddef>

#include <nsw/resolver/resolv.h>

namespace nsw::detail {

// The number of servers the transport asks: nameserver_count within
// [0, MAXNS].
int server_total(const res_state& state);

// Whether server `place` is an IPv6 server of the extended list.
bool server_in_ext(const res_state& state, int place);

// Server `place` (below server_total): the classic entry when it is IPv4,
// else the extended one. An entry of neither family comes back as it is
// (family AF_UNSPEC), and connecting to it fails.
res_sockaddr_union server_at(const res_state& state, int place);

// Makes `address` (AF_INET or AF_INET6) server `place` of the state: an
// IPv4 one in its classic entry, an IPv6 one in the extended entry beside
// a cleared classic one.
void set_server(res_state& state, int place, const res_sockaddr_union& address);

// The address a caller or hook passes behind a sockaddr_in pointer: the
// sockaddr_in6 it points to when its family is AF_INET6, else the
// sockaddr_in.
res_sockaddr_union address_behind(const sockaddr_in* address);

// The length of the socket address of the union's family.
socklen_t address_length(const res_sockaddr_union& address);

// Same family, port and address (and scope, for IPv6).
bool same_address(const res_sockaddr_union& a, const res_sockaddr_union& b);

// Whether a datagram from `sender` may come from server `place` of the
// state: the same family and port, and the same address or a server
// address of "any". A server with an IPv6 scope takes senders of that
// scope only.
bool sender_is_server(const res_state& state, int place,
                      const res_sockaddr_union& sender);

// Room for server_text: an IPv6 address, a scope number, brackets, a port.
inline constexpr std::size_t kServerTextSize = 72;

// "192.0.2.1:53", "[2001:db8::1]:53", "[fe80::1%2]:5353"; "?" for an
// address of another family.
void server_text(const res_sockaddr_union& address, char* text,
                 std::size_t size);

// The text of a "nameserver" line (res_nameserver_text).
void server_line_text(const res_sockaddr_union& address, char* text,
                      std::size_t size);

// The text the trace lines show: the classic dotted address for an IPv4
// server on port 53, else server_text.
void server_trace_text(const res_sockaddr_union& address, char* text,
                       std::size_t size);

// Reads the address a "nameserver" line gives: an IPv4 address (as
// inet_aton reads it) or an IPv6 one, which may carry a "%scope" (an
// interface name, looked up with `interface_index`, or a number), each
// optionally with a port: "192.0.2.1:5353", "[2001:db8::1]:5353",
// "2001:db8::1#5353", "192.0.2.1#5353". Only the first word of `text` (up
// to a blank, tab, newline or NUL) is read. The port is 53 unless given.
// On failure returns false and sets `why` to "is not an address", "has a
// bad port" or "names an unknown interface".
bool parse_server(const char* text, unsigned (*interface_index)(const char*),
                  res_sockaddr_union& out, const char*& why);

}  // namespace nsw::detail
