// The DNS host map: names through the search list, addresses through their
// reverse names, answers parsed by parse_host_answer. In a round of both
// families (both_families.h) the A and AAAA records are asked together.

#include <netdb.h>
#include <netinet/in.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include <nsw/dnswire/nameser.h>
#include <nsw/resolver/herrno.h>
#include <nsw/resolver/internal/res_send_many.h>
#include <nsw/resolver/resolv.h>
#include <nsw/support/internal/failure.h>
#include <nsw/support/pooled.h>
#include <nsw/switch/dns/detail/dns_accessor.h>
#include <nsw/switch/dns/detail/dns_host_answer.h>
#include <nsw/switch/dns/detail/reverse_names.h>
#include <nsw/switch/internal/address_family.h>
#include <nsw/switch/internal/both_families.h>
#include <nsw/switch/internal/new_irs_object.h>

namespace nsw::detail {

namespace {

// The answer buffer without edns0, and the room for the largest one with
// it (the payload its queries offer).
constexpr int kAnswerSize = 1024;
constexpr int kAnswerRoom = static_cast<int>(RES_EDNS_PAYLOAD_MAX);
constexpr std::size_t kAliasSize = 1025;

// The query type and address size of a family; false for another family.
bool family_query(int af, int& type, int& size) {
  if (af == AF_INET) {
    type = ns_t_a;
    size = NS_INADDRSZ;
    return true;
  }
  if (af == AF_INET6) {
    type = ns_t_aaaa;
    size = NS_IN6ADDRSZ;
    return true;
  }
  return false;
}

// The other family's search of a round of both families, kept from the
// first lookup for the second.
struct kept_search {
  unsigned round = 0;  // both_families::id; 0 when nothing is kept
  int family = 0;
  char name[kAliasSize] = {};
  int size = 0;  // of the answer buffer it was asked with
  int result = -1;
  int h_error = 0;
  int error = 0;
  unsigned char answer[kAnswerRoom] = {};
};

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
  // res_nsearch, or in a round of both families the search asked together
  // with the other family's, or kept from it.
  int search(res_state* res, const char* name, int af, int type,
             unsigned char* answer, int size) noexcept;
  int search_both(res_state* res, const both_families& round, const char* name,
                  int af, int type, unsigned char* answer, int size) noexcept;
  // The kept search for `name` and `af` of this round, once; false when
  // there is none.
  bool take_kept(res_state* res, const both_families& round, const char* name,
                 int af, unsigned char* answer, int size, int& n) noexcept;

  dns_host_result result_;
  std::unique_ptr<kept_search> kept_;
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
  int type = 0;
  int size = 0;
  if (!family_query(af, type, size)) {
    h_errno_set(res, NETDB_INTERNAL);
    return fail_null(EAFNOSUPPORT);
  }
  char alias[kAliasSize];
  if (std::strchr(name, '.') == nullptr) {
    if (const char* found = res_hostalias(res, name, alias, sizeof alias)) {
      name = found;
    }
  }
  unsigned char answer[kAnswerRoom];
  const int answer_size = res_answer_size(*res, kAnswerSize);
  int n = search(res, name, af, type, answer, answer_size);
  if (n <= 0) {
    return nullptr;  // h_errno as the resolver set it
  }
  return parse_host_answer(res, &result_, answer, n,
                           static_cast<std::size_t>(answer_size), name, type,
                           af, size);
}

int dns_host_map::search(res_state* res, const char* name, int af, int type,
                         unsigned char* answer, int size) noexcept {
  if (const both_families* round = both_families::current()) {
    int n = 0;
    if (round->at_second()) {
      if (take_kept(res, *round, name, af, answer, size, n)) {
        return n;
      }
    } else if (std::strlen(name) < kAliasSize) {
      if (!kept_) {
        kept_.reset(new (std::nothrow) kept_search);
      }
      if (kept_) {
        return search_both(res, *round, name, af, type, answer, size);
      }
    }
  }
  return res_nsearch(res, name, ns_c_in, type, answer, size);
}

int dns_host_map::search_both(res_state* res, const both_families& round,
                              const char* name, int af, int type,
                              unsigned char* answer, int size) noexcept {
  const int other = af == AF_INET ? AF_INET6 : AF_INET;
  int other_type = 0;
  int unused = 0;
  family_query(other, other_type, unused);
  res_search_answer both[2];
  both[0].type = type;
  both[0].answer = answer;
  both[0].anslen = size;
  both[1].type = other_type;
  both[1].answer = kept_->answer;
  both[1].anslen = size;
  res_nsearch_both(res, name, ns_c_in, both);
  kept_->round = round.id();
  kept_->family = other;
  std::strcpy(kept_->name, name);
  kept_->size = size;
  kept_->result = both[1].result;
  kept_->h_error = both[1].h_error;
  kept_->error = both[1].error;
  return both[0].result;
}

bool dns_host_map::take_kept(res_state* res, const both_families& round,
                             const char* name, int af, unsigned char* answer,
                             int size, int& n) noexcept {
  kept_search* kept = kept_.get();
  if (kept == nullptr || kept->round != round.id() || kept->family != af ||
      kept->size != size || std::strcmp(kept->name, name) != 0) {
    return false;
  }
  kept->round = 0;
  n = kept->result;
  if (n > 0) {
    std::memcpy(answer, kept->answer,
                static_cast<std::size_t>(std::min(n, size)));
  }
  // As the search left them.
  h_errno_set(res, kept->h_error);
  errno = kept->error;
  return true;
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
  const int size = host_address_size(af);
  if (size == 0) {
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
  unsigned char answer[kAnswerRoom];
  const int answer_size = res_answer_size(*res, kAnswerSize);
  int n = res_nquery(res, qname, ns_c_in, ns_t_ptr, answer, answer_size);
  if (n <= 0) {
    return nullptr;  // h_errno as the resolver set it
  }
  hostent* host = parse_host_answer(res, &result_, answer, n,
                                    static_cast<std::size_t>(answer_size),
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
