// getnameinfo: a socket address back to host and service texts, through
// the switch's address and port lookups.
#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include <nsw/addrinfo/addrinfo.h>
#include <nsw/addrtext/inet.h>
#include <nsw/dnswire/ns_name.h>
#include <nsw/resolver/resolv.h>
#include <nsw/switch/irs.h>
#include <nsw/switch/netdb.h>

namespace nsw {
namespace {

// Turns a socket address into host and service texts. The address is first reduced to a
// family-neutral view that points into the caller's memory; the host and then the service are made
// from that view, and both are written through one bounded copy. A host error ends the call before
// the service is looked up, while a service error can leave the host text already written.
constexpr int kAcceptedFlags =
    NI_NUMERICHOST | NI_NUMERICSERV | NI_NOFQDN | NI_NAMEREQD | NI_DGRAM;

// The parts of a socket address the texts are made of.
struct socket_address {
  int family = 0;
  const void* bytes = nullptr;  // 4 or 16 address bytes
  std::size_t length = 0;
  std::uint16_t port = 0;  // network byte order
  std::uint32_t scope_id = 0;
};

bool read_socket_address(const sockaddr* sa, socklen_t salen,
                         socket_address& out) {
  if (sa == nullptr) {
    return false;
  }
  if (sa->sa_family == AF_INET && salen >= sizeof(sockaddr_in)) {
    const auto* sin = reinterpret_cast<const sockaddr_in*>(sa);
    // The view borrows the address bytes, so `sa` must outlive `out`. The scope is set to 0 here,
    // which keeps IPv4 out of the scope handling in numeric_host.
    out = {AF_INET, &sin->sin_addr, sizeof sin->sin_addr, sin->sin_port, 0};
    return true;
  }
  if (sa->sa_family == AF_INET6 && salen >= sizeof(sockaddr_in6)) {
    const auto* sin6 = reinterpret_cast<const sockaddr_in6*>(sa);
    out = {AF_INET6, &sin6->sin6_addr, sizeof sin6->sin6_addr, sin6->sin6_port,
           sin6->sin6_scope_id};
    return true;
  }
  return false;
}

// Copies `text` with its terminator; EAI_OVERFLOW when it does not fit.
int put_text(std::string_view text, char* out, socklen_t size) {
  // Equality is refused too, as the terminator needs a byte: "http" fits a size of 5 but not 4.
  // Nothing is written on overflow.
  if (text.size() >= size) {
    return EAI_OVERFLOW;
  }
  std::memcpy(out, text.data(), text.size());
  out[text.size()] = '\0';
  return 0;
}

// --- the service ---

int service_text(const socket_address& address, int flags, char* serv,
                 socklen_t servlen) {
  // A port without an entry falls through to its number, even under NI_NAMEREQD.
  if (!(flags & NI_NUMERICSERV)) {
    const char* proto = (flags & NI_DGRAM) ? "udp" : "tcp";
    if (const servent* entry = nsw::getservbyport(address.port, proto)) {
      return put_text(entry->s_name, serv, servlen);
    }
  }
  char number[8];
  std::snprintf(number, sizeof number, "%u",
                static_cast<unsigned>(ntohs(address.port)));
  return put_text(number, serv, servlen);
}

// --- the host ---

// A scope is named after its interface only where it is one: for
// link-local addresses.
bool scope_is_an_interface(const in6_addr& a) {
  return IN6_IS_ADDR_LINKLOCAL(&a) || IN6_IS_ADDR_MC_LINKLOCAL(&a);
}

// The address text, with "%" and the scope for a scoped IPv6 address.
int numeric_host(const socket_address& address, char* host, socklen_t hostlen) {
  // Room for the longest address text, "%", and an interface name or number with its terminator.
  char text[INET6_ADDRSTRLEN + 1 + IF_NAMESIZE + 1] = "";
  if (nsw::inet_ntop(address.family, address.bytes, text, INET6_ADDRSTRLEN) ==
      nullptr) {
    return EAI_FAMILY;
  }
  // Only IPv6 can have a scope here, so copying 16 bytes below stays within the address.
  if (address.scope_id != 0) {
    char* end = text + std::strlen(text);
    *end++ = '%';
    in6_addr v6;
    std::memcpy(&v6, address.bytes, sizeof v6);
    // An index that no longer names an interface also falls back to the number. With scope 2,
    // 2001:db8::1 gives "2001:db8::1%2".
    if (!scope_is_an_interface(v6) ||
        if_indextoname(address.scope_id, end) == nullptr) {
      std::snprintf(end, IF_NAMESIZE + 1, "%u",
                    static_cast<unsigned>(address.scope_id));
    }
  }
  return put_text(text, host, hostlen);
}

// The length of `name` kept under NI_NOFQDN: its first label when the
// rest is the resolver's default domain.
std::size_t local_name_length(const char* name) {
  const char* dot = std::strchr(name, '.');
  const res_state* resolver = current_res_state();
  if (dot == nullptr || resolver->domain[0] == '\0' ||
      ns_samename(dot + 1, resolver->domain) != 1) {
    return std::strlen(name);
  }
  return static_cast<std::size_t>(dot - name);
}

int lookup_error(int h_error) {
  switch (h_error) {
    case TRY_AGAIN:
      return EAI_AGAIN;
    case NO_RECOVERY:
      return EAI_FAIL;
    case NETDB_INTERNAL:
      return EAI_SYSTEM;
    // HOST_NOT_FOUND and NO_DATA both end here.
    default:
      return EAI_NONAME;
  }
}

int host_text(const socket_address& address, int flags, char* host,
              socklen_t hostlen) {
  if (flags & NI_NUMERICHOST) {
    return numeric_host(address, host, hostlen);
  }
  int error = 0;
  hostent* entry = nsw::getipnodebyaddr(address.bytes, address.length,
                                        address.family, &error);
  if (entry == nullptr) {
    // Without NI_NAMEREQD even a temporary failure yields the address text, not an error.
    return (flags & NI_NAMEREQD) ? lookup_error(error)
                                 : numeric_host(address, host, hostlen);
  }
  std::string_view name = entry->h_name;
  if (flags & NI_NOFQDN) {
    name = name.substr(0, local_name_length(entry->h_name));
  }
  // `name` is a view into the entry, so it must be copied out before freehostent, and the result
  // is held so that an overflow releases the entry too.
  const int result = put_text(name, host, hostlen);
  freehostent(entry);
  return result;
}

}  // namespace

int getnameinfo(const sockaddr* sa, socklen_t salen, char* host,
                socklen_t hostlen, char* serv, socklen_t servlen,
                int flags) noexcept {
  if ((flags & ~kAcceptedFlags) != 0) {
    return EAI_BADFLAGS;
  }
  socket_address address;
  if (!read_socket_address(sa, salen, address)) {
    return EAI_FAMILY;
  }
  const bool wants_host = host != nullptr && hostlen > 0;
  const bool wants_serv = serv != nullptr && servlen > 0;
  if (!wants_host && !wants_serv) {
    return EAI_NONAME;
  }
  if (wants_host) {
    if (const int error = host_text(address, flags, host, hostlen)) {
      return error;
    }
  }
  return wants_serv ? service_text(address, flags, serv, servlen) : 0;
}

}  // namespace nsw
