// The address text conversions with C linkage.
#include <nsw/nsw.h>

#include <nsw/addrtext/inet.h>
#include <nsw/addrtext/inet_cidr.h>
#include <nsw/addrtext/inet_net.h>
#include <nsw/capi/detail/no_throw.h>

namespace {
using nsw::detail::no_throw;
}  // namespace

extern "C" {

// The result type is named because the failure value is nullptr: deduction would give
// std::nullptr_t, and the pointer the lambda returns could not convert to that. The other wrappers
// here that return a pointer name it for the same reason.
const char* nsw_inet_ntop(int af, const void* src, char* dst,
                          size_t size) noexcept {
  return no_throw<const char*>(
      nullptr, [&] { return nsw::inet_ntop(af, src, dst, size); });
}

int nsw_inet_pton(int af, const char* src, void* dst) noexcept {
  // A plain -1 deduces int, the wrapper's own result type, so no type has to be named.
  return no_throw(-1, [&] { return nsw::inet_pton(af, src, dst); });
}

int nsw_inet_aton(const char* cp, in_addr* addr) noexcept {
  // The failure value is 0 here, unlike the -1 of nsw_inet_pton, so a test for a negative result
  // would miss it.
  return no_throw(0, [&] { return nsw::inet_aton(cp, addr); });
}

in_addr_t nsw_inet_addr(const char* cp) noexcept {
  return no_throw<in_addr_t>(INADDR_NONE, [&] { return nsw::inet_addr(cp); });
}

char* nsw_inet_ntoa(in_addr in) noexcept {
  return no_throw<char*>(nullptr, [&] { return nsw::inet_ntoa(in); });
}

in_addr_t nsw_inet_network(const char* cp) noexcept {
  return no_throw<in_addr_t>(INADDR_NONE,
                             [&] { return nsw::inet_network(cp); });
}

int nsw_inet_net_pton(int af, const char* src, void* dst,
                      size_t size) noexcept {
  return no_throw(-1, [&] { return nsw::inet_net_pton(af, src, dst, size); });
}

char* nsw_inet_net_ntop(int af, const void* src, int bits, char* dst,
                        size_t size) noexcept {
  return no_throw<char*>(
      nullptr, [&] { return nsw::inet_net_ntop(af, src, bits, dst, size); });
}

int nsw_inet_cidr_pton(int af, const char* src, void* dst, int* bits) noexcept {
  return no_throw(-1, [&] { return nsw::inet_cidr_pton(af, src, dst, bits); });
}

char* nsw_inet_cidr_ntop(int af, const void* src, int bits, char* dst,
                         size_t size) noexcept {
  return no_throw<char*>(
      nullptr, [&] { return nsw::inet_cidr_ntop(af, src, bits, dst, size); });
}

unsigned int nsw_inet_nsap_addr(const char* ascii, unsigned char* binary,
                                int maxlen) noexcept {
  // 0U deduces unsigned int; a plain 0 would deduce int and pass the result through a signed type.
  return no_throw(0U,
                  [&] { return nsw::inet_nsap_addr(ascii, binary, maxlen); });
}

char* nsw_inet_nsap_ntoa(int binlen, const unsigned char* binary,
                         char* ascii) noexcept {
  return no_throw<char*>(
      nullptr, [&] { return nsw::inet_nsap_ntoa(binlen, binary, ascii); });
}

}  // extern "C"
