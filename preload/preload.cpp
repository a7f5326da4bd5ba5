// The interposer: the host C library's name lookup calls, under their
// standard names, answered by nsw. A program started with
// LD_PRELOAD=libnsw-preload.so resolves through nsw's switch and resolver
// (the rules of irs.conf and the files under ETC), unchanged.
//
// These are the only names the shared object exports (preload.map); the
// library inside it is a private copy whose names stay hidden, so a program
// that links nsw itself keeps its own. The reentrant forms copy the
// library's entry into the caller's record and buffer: 0 with *result set;
// on a miss 0 with *result null (and for hosts the reason in *h_errnop);
// ERANGE, *result null, when the buffer is too small.
#include <netdb.h>
#include <sys/socket.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

#include <netinet/in.h>

#include <nsw/addrinfo/addrinfo.h>
#include <nsw/addrinfo/internal/record_types.h>
#include <nsw/preload/entry_copy.h>
#include <nsw/switch/netdb.h>

namespace {

using nsw::detail::copy_entry;

// `entry` (the library's, null on a miss) copied for a reentrant call.
template <typename Entry>
int entry_result(const Entry* entry, Entry* result_buf, char* buf,
                 std::size_t buflen, Entry** result) noexcept {
  *result = nullptr;
  if (entry == nullptr) {
    return 0;
  }
  if (copy_entry(*entry, *result_buf, buf, buflen) != 0) {
    errno = ERANGE;
    return ERANGE;
  }
  *result = result_buf;
  return 0;
}

// The same for hosts, with the outcome in *h_errnop: a failure inside the
// library (NETDB_INTERNAL) is also returned as its errno.
int host_result(const hostent* entry, hostent* result_buf, char* buf,
                std::size_t buflen, hostent** result, int* h_errnop) noexcept {
  const int lookup_error = h_errno;
  const int lookup_errno = errno;
  const int code = entry_result(entry, result_buf, buf, buflen, result);
  if (entry != nullptr) {
    *h_errnop = code == 0 ? NETDB_SUCCESS : NETDB_INTERNAL;
    return code;
  }
  *h_errnop = lookup_error;
  if (lookup_error == NETDB_INTERNAL) {
    return lookup_errno != 0 ? lookup_errno : EIO;
  }
  return 0;
}

int address_length(socklen_t len) {
  return len > INT_MAX ? -1 : static_cast<int>(len);
}

// The port (network byte order) that a socket address carries; both
// families keep it at the same place.
std::uint16_t port_of(const addrinfo& record) noexcept {
  static_assert(offsetof(sockaddr_in, sin_port) ==
                offsetof(sockaddr_in6, sin6_port));
  std::uint16_t port = 0;
  std::memcpy(&port,
              reinterpret_cast<const unsigned char*>(record.ai_addr) +
                  offsetof(sockaddr_in, sin_port),
              sizeof port);
  return port;
}

// The datagram port of `service` beside a stream record made for it: a
// number (or no service) is the same port; a name is looked up for "udp",
// and nullopt when the service has no datagram entry.
std::optional<std::uint16_t> datagram_port(const char* service,
                                           const addrinfo& stream) noexcept {
  unsigned long number = 0;
  if (service == nullptr || nsw::detail::parse_port_number(service, number)) {
    return port_of(stream);
  }
  const servent* entry = nsw::getservbyname(service, "udp");
  if (entry == nullptr) {
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(entry->s_port);
}

// After each stream record of `list`, a datagram record of the same
// address on `port`; false when memory runs out.
bool add_datagram_twins(addrinfo* list, std::uint16_t port) noexcept {
  for (addrinfo* record = list; record != nullptr;) {
    addrinfo* twin = nsw::detail::copy_record_as(*record, SOCK_DGRAM,
                                                 record->ai_protocol, port);
    if (twin == nullptr) {
      return false;
    }
    twin->ai_next = record->ai_next;
    record->ai_next = twin;
    record = twin->ai_next;
  }
  return true;
}

// A program that names no socket type (no hints, or a type of 0) gets a
// record of each type that carries a port, as POSIX lists them; the
// library's own getaddrinfo wants a type with a numeric service, and gives
// records of type 0 otherwise, with which no socket can be made. A
// protocol in the hints picks its type. One lookup is made for streams,
// and each of its records is followed by a datagram twin; a service with
// no stream entry is looked up for datagrams alone.
int getaddrinfo_of_any_type(const char* node, const char* service,
                            const addrinfo* hints, addrinfo** res) noexcept {
  addrinfo typed = hints != nullptr ? *hints : addrinfo{};
  if (typed.ai_protocol == IPPROTO_TCP || typed.ai_protocol == IPPROTO_UDP) {
    typed.ai_socktype =
        typed.ai_protocol == IPPROTO_TCP ? SOCK_STREAM : SOCK_DGRAM;
    return nsw::getaddrinfo(node, service, &typed, res);
  }
  typed.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  const int code = nsw::getaddrinfo(node, service, &typed, &list);
  if (code == EAI_SERVICE) {
    typed.ai_socktype = SOCK_DGRAM;
    return nsw::getaddrinfo(node, service, &typed, res);
  }
  if (code != 0) {
    return code;
  }
  const std::optional<std::uint16_t> port = datagram_port(service, *list);
  if (port && !add_datagram_twins(list, *port)) {
    nsw::freeaddrinfo(list);
    return EAI_MEMORY;
  }
  *res = list;
  return 0;
}

}  // namespace

extern "C" {

// --- socket addresses ---

int getaddrinfo(const char* node, const char* service, const addrinfo* hints,
                addrinfo** res) {
  if (hints == nullptr || hints->ai_socktype == 0) {
    return getaddrinfo_of_any_type(node, service, hints, res);
  }
  return nsw::getaddrinfo(node, service, hints, res);
}

void freeaddrinfo(addrinfo* list) { nsw::freeaddrinfo(list); }

int getnameinfo(const sockaddr* sa, socklen_t salen, char* host,
                socklen_t hostlen, char* serv, socklen_t servlen, int flags) {
  return nsw::getnameinfo(sa, salen, host, hostlen, serv, servlen, flags);
}

const char* gai_strerror(int code) { return nsw::gai_strerror(code); }

// --- hosts ---

hostent* gethostbyname(const char* name) { return nsw::gethostbyname(name); }

hostent* gethostbyname2(const char* name, int af) {
  return nsw::gethostbyname2(name, af);
}

hostent* gethostbyaddr(const void* addr, socklen_t len, int type) {
  return nsw::gethostbyaddr(addr, address_length(len), type);
}

int gethostbyname_r(const char* name, hostent* result_buf, char* buf,
                    std::size_t buflen, hostent** result, int* h_errnop) {
  return host_result(nsw::gethostbyname(name), result_buf, buf, buflen, result,
                     h_errnop);
}

int gethostbyname2_r(const char* name, int af, hostent* result_buf, char* buf,
                     std::size_t buflen, hostent** result, int* h_errnop) {
  return host_result(nsw::gethostbyname2(name, af), result_buf, buf, buflen,
                     result, h_errnop);
}

int gethostbyaddr_r(const void* addr, socklen_t len, int type,
                    hostent* result_buf, char* buf, std::size_t buflen,
                    hostent** result, int* h_errnop) {
  return host_result(nsw::gethostbyaddr(addr, address_length(len), type),
                     result_buf, buf, buflen, result, h_errnop);
}

// --- services ---

servent* getservbyname(const char* name, const char* proto) {
  return nsw::getservbyname(name, proto);
}

servent* getservbyport(int port, const char* proto) {
  return nsw::getservbyport(port, proto);
}

int getservbyname_r(const char* name, const char* proto, servent* result_buf,
                    char* buf, std::size_t buflen, servent** result) {
  return entry_result(nsw::getservbyname(name, proto), result_buf, buf, buflen,
                      result);
}

int getservbyport_r(int port, const char* proto, servent* result_buf, char* buf,
                    std::size_t buflen, servent** result) {
  return entry_result(nsw::getservbyport(port, proto), result_buf, buf, buflen,
                      result);
}

// --- protocols ---

protoent* getprotobyname(const char* name) { return nsw::getprotobyname(name); }

protoent* getprotobynumber(int proto) { return nsw::getprotobynumber(proto); }

int getprotobyname_r(const char* name, protoent* result_buf, char* buf,
                     std::size_t buflen, protoent** result) {
  return entry_result(nsw::getprotobyname(name), result_buf, buf, buflen,
                      result);
}

int getprotobynumber_r(int proto, protoent* result_buf, char* buf,
                       std::size_t buflen, protoent** result) {
  return entry_result(nsw::getprotobynumber(proto), result_buf, buf, buflen,
                      result);
}

}  // extern "C"
