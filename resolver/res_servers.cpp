// The state's name servers of either family: the classic IPv4 entries and
// the extended ones beside them, their comparison and text, and reading a
// server from a configuration line.

#include <nsw/resolver/detail/res_servers.h>

#include <arpa/inet.h>
#include <net/if.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string_view>

#include <nsw/addrtext/inet.h>
#include <nsw/resolver/internal/res_check.h>
#include <nsw/resolver/resolv.h>
#include <nsw/support/internal/ascii.h>

namespace nsw {

namespace detail {

namespace {

// Keeps the state's servers in two parallel arrays and hands them out as one address union that
// covers both families. The test in server_in_ext decides which array a slot is read from, and
// set_server clears both sides of a slot before filling one so that this test stays unambiguous.
// Text comes in through parse_server, which cuts out one word, splits it into host and port, and
// reads the host before the port. The text functions go the other way, and the public calls at the
// end bound their counts before any slot is touched.
constexpr in_port_t kDefaultPort = 53;
// The longest word read as a server: an IPv6 address with a scope name,
// brackets and a port fit well within it.
constexpr std::size_t kWordMax = 127;

sa_family_t family_of(const res_sockaddr_union& address) {
  return address.sa.sa_family;
}

bool is_any(const in6_addr& address) {
  static constexpr in6_addr any = IN6ADDR_ANY_INIT;
  return std::memcmp(&address, &any, sizeof any) == 0;
}

// A decimal port of 1 to 65535, in network order.
bool parse_port(std::string_view text, in_port_t& port) {
  // Five digits at most keep the value below 100000, so the sum cannot overflow before the range
  // test. "00053" passes as 53, while "000053" is refused for its length.
  if (text.empty() || text.size() > 5) {
    return false;
  }
  unsigned value = 0;
  for (char c : text) {
    if (!is_digit(c)) {
      return false;
    }
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value == 0 || value > 0xffff) {
    return false;
  }
  port = htons(static_cast<in_port_t>(value));
  return true;
}

// The address and port parts of a server word: "[host]", "[host]:port",
// "[host]#port", "host#port", "host:port" (one colon only: an IPv6 address
// has more) or "host".
struct server_parts {
  std::string_view host;
  std::string_view port;
  // Tells "host#", whose empty port parse_port refuses, from "host", which gets the default port.
  bool has_port = false;
};

bool split_server(std::string_view word, server_parts& parts) {
  if (!word.empty() && word.front() == '[') {
    const std::size_t close = word.find(']');
    if (close == std::string_view::npos) {
      return false;
    }
    // For "[::1]:5353" the bracket closes at index 4, so the host is the 3 characters "::1" and
    // the rest is ":5353".
    parts.host = word.substr(1, close - 1);
    std::string_view rest = word.substr(close + 1);
    if (rest.empty()) {
      return true;
    }
    if (rest.front() != ':' && rest.front() != '#') {
      return false;
    }
    parts.port = rest.substr(1);
    parts.has_port = true;
    return true;
  }
  std::size_t mark = word.find('#');
  if (mark == std::string_view::npos) {
    mark = word.find(':');
    if (mark != std::string_view::npos &&
        word.find(':', mark + 1) != std::string_view::npos) {
      mark = std::string_view::npos;  // an IPv6 address without a port
    }
  }
  // Without a mark the length is npos, and substr then takes the whole word.
  parts.host = word.substr(0, mark);
  if (mark != std::string_view::npos) {
    parts.port = word.substr(mark + 1);
    parts.has_port = true;
  }
  return true;
}

// The scope after the "%" of an IPv6 address: a number, or an interface
// name. 0 when there is none.
bool parse_scope(const char* text, unsigned (*interface_index)(const char*),
                 std::uint32_t& scope) {
  if (*text == '\0') {
    return false;
  }
  if (std::all_of(text, text + std::strlen(text),
                  [](char c) { return is_digit(c); })) {
    unsigned long long value = 0;
    // The loop stops as soon as the value passes 32 bits, so a long run of digits cannot wrap the
    // 64-bit sum back into range. 4294967295 is accepted and 4294967296 refused.
    for (const char* p = text; *p != '\0' && value <= 0xffffffffULL; ++p) {
      value = value * 10 + static_cast<unsigned>(*p - '0');
    }
    if (value > 0xffffffffULL) {
      return false;
    }
    scope = static_cast<std::uint32_t>(value);
    return true;
  }
  // A null interface_index means that only numeric scopes are accepted. A name must leave room for
  // its terminator within IF_NAMESIZE.
  if (interface_index == nullptr || std::strlen(text) >= IF_NAMESIZE) {
    return false;
  }
  scope = interface_index(text);
  return scope != 0;
}

// The host part, NUL-terminated in `host` (which the scope's "%" may be cut
// in), as an address of either family.
bool parse_host(char* host, unsigned (*interface_index)(const char*),
                res_sockaddr_union& out, const char*& why) {
  why = "is not an address";
  // A colon alone decides the family, since every IPv6 text has one and a dotted IPv4 address has
  // none.
  if (std::strchr(host, ':') == nullptr) {
    out = {};
    out.sin.sin_family = AF_INET;
    return nsw::inet_aton(host, &out.sin.sin_addr) == 1;
  }
  std::uint32_t scope = 0;
  if (char* percent = std::strchr(host, '%')) {
    *percent = '\0';
    if (!parse_scope(percent + 1, interface_index, scope)) {
      // The address is read first, so that a line that is no address at
      // all says so.
      in6_addr unused;
      // The parsed address is thrown away; only the choice of message depends on it.
      // "fe80::1%nosuch" reports the interface, while "zz:1%nosuch" keeps "is not an address".
      if (nsw::inet_pton(AF_INET6, host, &unused) == 1) {
        why = "names an unknown interface";
      }
      return false;
    }
  }
  out = {};
  out.sin6.sin6_family = AF_INET6;
  out.sin6.sin6_scope_id = scope;
  return nsw::inet_pton(AF_INET6, host, &out.sin6.sin6_addr) == 1;
}

void set_port(res_sockaddr_union& address, in_port_t port) {
  if (family_of(address) == AF_INET6) {
    address.sin6.sin6_port = port;
  } else {
    address.sin.sin_port = port;
  }
}

}  // namespace

int server_total(const res_state& state) {
  // The count is a plain field that a program may set itself, so it is bounded here to keep every
  // loop over the servers inside the arrays.
  return std::clamp(state.nameserver_count, 0, MAXNS);
}

bool server_in_ext(const res_state& state, int place) {
  // The classic entry is tested first, so a program that writes an AF_INET address there overrides
  // an IPv6 server left in the same slot. When neither side matches, the slot is read as the
  // classic entry, whatever family that holds.
  return state.nameservers[place].sin_family != AF_INET &&
         state.ext_nameservers[place].sa.sa_family == AF_INET6;
}

res_sockaddr_union server_at(const res_state& state, int place) {
  res_sockaddr_union address{};
  if (server_in_ext(state, place)) {
    address.sin6 = state.ext_nameservers[place].sin6;
  } else {
    address.sin = state.nameservers[place];
  }
  return address;
}

void set_server(res_state& state, int place,
                const res_sockaddr_union& address) {
  // Both sides are cleared first, since a leftover AF_INET entry would hide an IPv6 server stored
  // beside it. The family is not checked here: anything but AF_INET lands in the extended entry,
  // which is why res_setservers checks it beforehand.
  state.nameservers[place] = sockaddr_in{};
  state.ext_nameservers[place] = {};
  if (family_of(address) == AF_INET) {
    state.nameservers[place] = address.sin;
  } else {
    state.ext_nameservers[place].sin6 = address.sin6;
  }
}

res_sockaddr_union address_behind(const sockaddr_in* address) {
  sa_family_t family = 0;
  // The family is read on its own first because it tells how many bytes lie behind the pointer.
  // Copying the larger IPv6 size at once would read past the end of a plain sockaddr_in.
  std::memcpy(&family,
              reinterpret_cast<const char*>(address) +
                  offsetof(sockaddr_in, sin_family),
              sizeof family);
  res_sockaddr_union out{};
  std::memcpy(&out, address,
              family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in));
  return out;
}

socklen_t address_length(const res_sockaddr_union& address) {
  return family_of(address) == AF_INET6 ? sizeof(sockaddr_in6)
                                        : sizeof(sockaddr_in);
}

bool same_address(const res_sockaddr_union& a, const res_sockaddr_union& b) {
  if (family_of(a) != family_of(b)) {
    return false;
  }
  // Fields are compared one by one, so the IPv6 flow information plays no part. The scope must be
  // equal here, unlike in ipv6_sender_matches, where a server scope of 0 takes any.
  if (family_of(a) == AF_INET6) {
    return a.sin6.sin6_port == b.sin6.sin6_port &&
           a.sin6.sin6_scope_id == b.sin6.sin6_scope_id &&
           std::memcmp(&a.sin6.sin6_addr, &b.sin6.sin6_addr,
                       sizeof a.sin6.sin6_addr) == 0;
  }
  return a.sin.sin_port == b.sin.sin_port &&
         a.sin.sin_addr.s_addr == b.sin.sin_addr.s_addr;
}

namespace {

bool ipv4_sender_matches(const sockaddr_in& server, const sockaddr_in& sender) {
  return server.sin_family == AF_INET && server.sin_port == sender.sin_port &&
         (server.sin_addr.s_addr == htonl(INADDR_ANY) ||
          server.sin_addr.s_addr == sender.sin_addr.s_addr);
}

bool ipv6_sender_matches(const sockaddr_in6& server,
                         const sockaddr_in6& sender) {
  // The port has to match even for the unspecified address: a server of :: on port 53 takes a
  // sender on port 53 from any address, but none on port 1053.
  return server.sin6_port == sender.sin6_port &&
         (server.sin6_scope_id == 0 ||
          server.sin6_scope_id == sender.sin6_scope_id) &&
         (is_any(server.sin6_addr) ||
          std::memcmp(&server.sin6_addr, &sender.sin6_addr,
                      sizeof server.sin6_addr) == 0);
}

}  // namespace

bool sender_is_server(const res_state& state, int place,
                      const res_sockaddr_union& sender) {
  // The families must agree before the sender's member is read, so an IPv4-mapped IPv6 sender does
  // not match an IPv4 server.
  if (server_in_ext(state, place)) {
    return family_of(sender) == AF_INET6 &&
           ipv6_sender_matches(state.ext_nameservers[place].sin6, sender.sin6);
  }
  return family_of(sender) == AF_INET &&
         ipv4_sender_matches(state.nameservers[place], sender.sin);
}

void server_text(const res_sockaddr_union& address, char* text,
                 std::size_t size) {
  char host[INET6_ADDRSTRLEN];
  if (family_of(address) == AF_INET &&
      nsw::inet_ntop(AF_INET, &address.sin.sin_addr, host, sizeof host)) {
    std::snprintf(text, size, "%s:%u", host,
                  static_cast<unsigned>(ntohs(address.sin.sin_port)));
  } else if (family_of(address) == AF_INET6 &&
             nsw::inet_ntop(AF_INET6, &address.sin6.sin6_addr, host,
                            sizeof host)) {
    const unsigned port = ntohs(address.sin6.sin6_port);
    if (address.sin6.sin6_scope_id != 0) {
      std::snprintf(text, size, "[%s%%%u]:%u", host,
                    static_cast<unsigned>(address.sin6.sin6_scope_id), port);
    } else {
      std::snprintf(text, size, "[%s]:%u", host, port);
    }
  } else {
    std::snprintf(text, size, "?");
  }
}

void server_line_text(const res_sockaddr_union& address, char* text,
                      std::size_t size) {
  const bool v6 = family_of(address) == AF_INET6;
  const in_port_t port = v6 ? address.sin6.sin6_port : address.sin.sin_port;
  char host[INET6_ADDRSTRLEN];
  // The port is left out only when it is the default, which parse_server puts back. Any other port
  // goes through server_text, whose bracketed form parse_server also reads. The scope is written
  // as a number, so reading it back needs no interface lookup.
  if (port != htons(kDefaultPort) || (!v6 && family_of(address) != AF_INET) ||
      nsw::inet_ntop(v6 ? AF_INET6 : AF_INET,
                     v6 ? static_cast<const void*>(&address.sin6.sin6_addr)
                        : &address.sin.sin_addr,
                     host, sizeof host) == nullptr) {
    server_text(address, text, size);
  } else if (v6 && address.sin6.sin6_scope_id != 0) {
    std::snprintf(text, size, "%s%%%u", host,
                  static_cast<unsigned>(address.sin6.sin6_scope_id));
  } else {
    std::snprintf(text, size, "%s", host);
  }
}

void server_trace_text(const res_sockaddr_union& address, char* text,
                       std::size_t size) {
  if (family_of(address) == AF_INET &&
      address.sin.sin_port == htons(kDefaultPort)) {
    std::snprintf(text, size, "%s", nsw::inet_ntoa(address.sin.sin_addr));
  } else {
    server_text(address, text, size);
  }
}

bool parse_server(const char* text, unsigned (*interface_index)(const char*),
                  res_sockaddr_union& out, const char*& why) {
  // The reason has meaning only when the call returns false, and `out` is written only on success.
  // Text after the first word is ignored.
  why = "is not an address";
  const std::size_t length =
      static_cast<std::size_t>(skip_nonspace(text) - text);
  server_parts parts;
  if (length == 0 || length > kWordMax ||
      !split_server(std::string_view(text, length), parts)) {
    return false;
  }
  // A writable copy, because parse_host cuts it at the "%". The host is never longer than the
  // word, so the terminator fits.
  char host[kWordMax + 1];
  parts.host.copy(host, parts.host.size());
  host[parts.host.size()] = '\0';
  res_sockaddr_union address;
  if (!parse_host(host, interface_index, address, why)) {
    return false;
  }
  in_port_t port = htons(kDefaultPort);
  if (parts.has_port && !parse_port(parts.port, port)) {
    why = "has a bad port";
    return false;
  }
  set_port(address, port);
  out = address;
  return true;
}

}  // namespace detail

void res_nameserver_text(const res_sockaddr_union& server, char* text,
                         std::size_t size) {
  detail::server_line_text(server, text, size);
}

int res_setservers(res_state* state, const res_sockaddr_union* servers,
                   int count) {
  count = std::clamp(count, 0, MAXNS);
  // All families are checked before the first slot is written, so a bad address late in the list
  // leaves the state unchanged.
  for (int i = 0; i < count; ++i) {
    const sa_family_t family = servers[i].sa.sa_family;
    if (family != AF_INET && family != AF_INET6) {
      errno = EINVAL;
      return -1;
    }
  }
  for (int i = 0; i < count; ++i) {
    detail::set_server(*state, i, servers[i]);
  }
  // Slots past the new count keep their old contents but are out of reach, as readers stop at
  // server_total. A count of 0 or less leaves the state without servers.
  state->nameserver_count = count;
  return count;
}

int res_getservers(const res_state* state, res_sockaddr_union* servers,
                   int count) {
  // A negative `count` makes the total negative: the loop then copies nothing and the result is
  // raised to 0.
  const int total = std::min(detail::server_total(*state), count);
  for (int i = 0; i < total; ++i) {
    servers[i] = detail::server_at(*state, i);
  }
  return std::max(total, 0);
}

int res_ourserver_p(const res_state* state, const sockaddr_in* address) {
  // An IPv6 sender comes as a sockaddr_in6 behind the pointer.
  const res_sockaddr_union sender = detail::address_behind(address);
  const int total = detail::server_total(*state);
  for (int i = 0; i < total; ++i) {
    if (detail::sender_is_server(*state, i, sender)) {
      return 1;
    }
  }
  return 0;
}

}  // namespace nsw
