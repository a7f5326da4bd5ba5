// Socket addresses for a host and a service, and back, with C linkage.
#include <nsw/nsw.h>

#include <nsw/addrinfo/addrinfo.h>

extern "C" {

int nsw_getaddrinfo(const char* host, const char* service,
                    const addrinfo* hints, addrinfo** result) noexcept {
  return nsw::getaddrinfo(host, service, hints, result);
}

void nsw_freeaddrinfo(addrinfo* list) noexcept { nsw::freeaddrinfo(list); }

int nsw_getnameinfo(const sockaddr* sa, socklen_t salen, char* host,
                    socklen_t hostlen, char* serv, socklen_t servlen,
                    int flags) noexcept {
  return nsw::getnameinfo(sa, salen, host, hostlen, serv, servlen, flags);
}

const char* nsw_gai_strerror(int code) noexcept {
  return nsw::gai_strerror(code);
}

}  // extern "C"
