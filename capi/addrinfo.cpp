// Socket addresses for a host and a service, with C linkage.
#include <nsw/nsw.h>

#include <nsw/addrinfo/addrinfo.h>

extern "C" {

int nsw_getaddrinfo(const char* host, const char* service,
                    const addrinfo* hints, addrinfo** result) noexcept {
  return nsw::getaddrinfo(host, service, hints, result);
}

void nsw_freeaddrinfo(addrinfo* list) noexcept { nsw::freeaddrinfo(list); }

const char* nsw_gai_strerror(int code) noexcept {
  return nsw::gai_strerror(code);
}

}  // extern "C"
