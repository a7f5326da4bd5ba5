// The DNS host map: names through the search list, addresses through their
// reverse names, answers parsed by parse_host_answer.

#include <netdb.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstring>

#include <nsw/dnswire/nameser.h>
#include <nsw/resolver/herrno.h>
#include <nsw/resolver/resolv.h>
#include <nsw/support/failure.h>
#include <nsw/support/pooled.h>
#include <nsw/switch/dns/detail/dns_accessor.h>
#include <nsw/switch/dns/detail/dns_host_answer.h>
#include <nsw/switch/dns/detail/reverse_names.h>
#include <nsw/switch/internal/new_irs_object.h>

namespace nsw::detail {

namespace {

constexpr int kAnswerSize = 1024;
constexpr std::size_t kAliasSize = 1025;

// ::ffff:a.b.c.d and ::a.b.c.d (but not ::1) stand for the IPv4 address
// a.b.c.d.
bool is_embedded_ipv4(const unsigned char* address) {
  static constexpr unsigned char zeros[12] = {};
  if (std::memcmp(address, zeros, 10) != 0) {
    return false;
  }
  if (address[10] == 0xff && address[11] == 0xff) {
    return true;
  }
  static constexpr unsigned char loopback[4] = {0, 0, 0, 1};
  return address[10] == 0 && address[11] == 0 &&
         std::memcmp(address + 12, loopback, 4) != 0;
}

class dns_host_map final : public dns_resolver_slots<irs_ho>,
                           public pooled<dns_host_map> {
 public:
  hostent* byname(const char* name) noexcept override;
  hostent* byname2(const char* name, int af) noexcept override;
  hostent* byaddr(const void* addr, int len, int af) noexcept override;
  hostent* next() noexcept override { return nullptr; }
  void rewind() noexcept override {}

 private:
  hostent* reverse_lookup(res_state* res, const unsigned char* address, int af,
                          int size) noexcept;

  dns_host_result result_;
};

hostent* dns_host_map::byname(const char* name) noexcept {
  res_state* res = prepare();
  if (res == nullptr) {
    return nullptr;
  }
  if ((res->options & RES_USE_INET6) != 0) {
    if (hostent* host = byname2(name, AF_INET6)) {
      return host;
    }
  }
  return byname2(name, AF_INET);
}

hostent* dns_host_map::byname2(const char* name, int af) noexcept {
  res_state* res = prepare();
  if (res == nullptr) {
    return nullptr;
  }
  int size = 0;
  int type = 0;
  if (af == AF_INET) {
    size = NS_INADDRSZ;
    type = ns_t_a;
  } else if (af == AF_INET6) {
    size = NS_IN6ADDRSZ;
    type = ns_t_aaaa;
  } else {
    h_errno_set(res, NETDB_INTERNAL);
    return fail_null(EAFNOSUPPORT);
  }
  char alias[kAliasSize];
  if (std::strchr(name, '.') == nullptr) {
    if (const char* found = res_hostalias(res, name, alias, sizeof alias)) {
      name = found;
    }
  }
  unsigned char answer[kAnswerSize];
  int n = res_nsearch(res, name, ns_c_in, type, answer, sizeof answer);
  if (n <= 0) {
    return nullptr;  // h_errno as the resolver set it
  }
  return parse_host_answer(res, &result_, answer, n, sizeof answer, name, type,
                           af, size);
}

hostent* dns_host_map::byaddr(const void* addr, int len, int af) noexcept {
  res_state* res = prepare();
  if (res == nullptr) {
    return nullptr;
  }
  const auto* address = static_cast<const unsigned char*>(addr);
  if (af == AF_INET6 && len == NS_IN6ADDRSZ && is_embedded_ipv4(address)) {
    address += 12;
    af = AF_INET;
    len = NS_INADDRSZ;
  }
  int size = 0;
  if (af == AF_INET) {
    size = NS_INADDRSZ;
  } else if (af == AF_INET6) {
    size = NS_IN6ADDRSZ;
  } else {
    errno = EAFNOSUPPORT;
    h_errno_set(res, NETDB_INTERNAL);
    return nullptr;
  }
  if (len < size) {
    errno = EINVAL;
    h_errno_set(res, NETDB_INTERNAL);
    return nullptr;
  }
  return reverse_lookup(res, address, af, size);
}

hostent* dns_host_map::reverse_lookup(res_state* res,
                                      const unsigned char* address, int af,
                                      int size) noexcept {
  // The caller may pass an address of this map's last result, which the
  // parse overwrites.
  unsigned char asked[NS_IN6ADDRSZ];
  std::memcpy(asked, address, static_cast<std::size_t>(size));
  address = asked;
  char qname[kIp6NameSize];
  if (af == AF_INET) {
    inaddr_reverse_name(address, qname);
  } else {
    ip6_reverse_name(address, qname);
  }
  unsigned char answer[kAnswerSize];
  int n = res_nquery(res, qname, ns_c_in, ns_t_ptr, answer, sizeof answer);
  if (n <= 0) {
    return nullptr;  // h_errno as the resolver set it
  }
  hostent* host = parse_host_answer(res, &result_, answer, n, sizeof answer,
                                    qname, ns_t_ptr, af, size);
  if (host == nullptr) {
    return nullptr;
  }
  std::memcpy(result_.address, address, static_cast<std::size_t>(size));
  result_.addresses[0] = reinterpret_cast<char*>(result_.address);
  result_.addresses[1] = nullptr;
  if (af == AF_INET && (res->options & RES_USE_INET6) != 0) {
    map_v4v6_address(result_.address, result_.address);
    host->h_addrtype = AF_INET6;
    host->h_length = NS_IN6ADDRSZ;
  }
  h_errno_set(res, NETDB_SUCCESS);
  return host;
}

}  // namespace

std::unique_ptr<irs_ho> irs_dns_ho(dns_accessor&) noexcept {
  return new_irs_object<irs_ho, dns_host_map>();
}

}  // namespace nsw::detail
