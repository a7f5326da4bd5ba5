// Parses an arbitrary answer into a host entry. The first input byte picks
// the query type (bits 0-1: A, AAAA, PTR), the options (bit 2:
// no-check-names, bit 3: inet6, bit 4: a sort list) and the name asked
// (bit 5: "www.example.test"; otherwise the answer's own question, so that
// the walk past the question is reached); the rest is the answer, read from
// a block of its exact size. Properties: no access
// outside the answer or the result; at most 34 addresses and 34 aliases;
// every name and address inside the result's buffer, addresses aligned and
// of the entry's length; without no-check-names every name a host name.
#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <nsw/dnswire/nameser.h>
#include <nsw/dnswire/ns_name.h>
#include <nsw/resolver/resolv.h>
#include <nsw/switch/dns/detail/dns_host_answer.h>
#include "fuzz/dnswire/fuzz_check.h"

namespace {

bool inside(const nsw::dns_host_result& result, const char* p, std::size_t n) {
  const char* begin = result.buf;
  const char* end = result.buf + sizeof result.buf;
  return (p >= begin && n <= static_cast<std::size_t>(end - p)) ||
         p == reinterpret_cast<const char*>(result.address);
}

void check_name(const nsw::dns_host_result& result, const char* name,
                bool checked) {
  FUZZ_CHECK(name != nullptr);
  std::size_t room =
      static_cast<std::size_t>(result.buf + sizeof result.buf - name);
  FUZZ_CHECK(name >= result.buf && room > 0 &&
             std::memchr(name, '\0', room) != nullptr);
  FUZZ_CHECK(!checked || nsw::res_hnok(name) == 1);
}

void check_entry(const nsw::dns_host_result& result, const hostent* host,
                 bool checked, bool inet6) {
  FUZZ_CHECK(host == &result.host);
  check_name(result, host->h_name, checked);
  int aliases = 0;
  for (char** alias = host->h_aliases; *alias != nullptr; ++alias) {
    FUZZ_CHECK(++aliases <= nsw::DNS_HOST_MAXALIASES);
    check_name(result, *alias, checked);
  }
  FUZZ_CHECK(!inet6 || host->h_length == 16);
  int addresses = 0;
  for (char** a = host->h_addr_list; *a != nullptr; ++a) {
    FUZZ_CHECK(++addresses <= nsw::DNS_HOST_MAXADDRS);
    FUZZ_CHECK(inside(result, *a, static_cast<std::size_t>(host->h_length)));
    FUZZ_CHECK((*a - result.buf) % nsw::DNS_HOST_ADDR_ALIGN == 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size < 1) {
    return 0;
  }
  static const int types[] = {nsw::ns_t_a, nsw::ns_t_aaaa, nsw::ns_t_ptr,
                              nsw::ns_t_a};
  const int qtype = types[data[0] & 3];
  const bool checked = (data[0] & 4) == 0;
  const bool inet6 = (data[0] & 8) != 0;
  nsw::res_state state{};
  state.options =
      (checked ? 0 : nsw::RES_NOCHECKNAME) | (inet6 ? nsw::RES_USE_INET6 : 0);
  if ((data[0] & 16) != 0) {
    state.sortlist[0] = {{htonl(0x0a000000)}, htonl(0xff000000)};  // 10/8
    state.sort_count = 1;
  }
  std::vector<unsigned char> answer(data + 1, data + size);
  auto result = std::make_unique<nsw::dns_host_result>();
  const bool v6 = qtype == nsw::ns_t_aaaa;
  char qname[nsw::NS_MAXDNAME + 1] = "www.example.test";
  if ((data[0] & 32) == 0 && answer.size() > nsw::NS_HFIXEDSZ &&
      nsw::dn_expand(answer.data(), answer.data() + answer.size(),
                     answer.data() + nsw::NS_HFIXEDSZ, qname,
                     sizeof qname) < 0) {
    std::strcpy(qname, "www.example.test");
  }
  hostent* host = nsw::parse_host_answer(
      &state, result.get(), answer.data(), static_cast<int>(answer.size()),
      answer.size(), qname, qtype, v6 ? AF_INET6 : AF_INET, v6 ? 16 : 4);
  if (host != nullptr) {
    FUZZ_CHECK(state.last_h_errno == NETDB_SUCCESS);
    check_entry(*result, host, checked, inet6);
  } else {
    FUZZ_CHECK(state.last_h_errno == NO_RECOVERY);
  }
  return 0;
}
