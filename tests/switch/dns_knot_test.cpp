// The DNS source against a real name server: knotd on 127.0.0.60, started
// once for this program, serving forward names, reverse zones under
// in-addr.arpa and ip6.arpa, RFC 1101 network names and Hesiod texts.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include <nsw/resolver/resolv.h>
#include <nsw/switch/dns/dns_acc.h>
#include <nsw/switch/irs.h>
#include <nsw/switch/netdb.h>
#include "tests/common/knot_server.h"
#include "tests/common/lookup_environment.h"
#include "tests/common/test_util.h"
#include "tests/switch/dns_test_util.h"

namespace nsw::test {
namespace {

// Publishes a set of zones through knotd and looks their records up, first through the DNS
// accessor and its maps, then through the public host calls. The server is registered as a global
// test environment, so it is up before the first test runs. The DnsSource fixture writes the
// resolver and Hesiod settings to a directory named by ETC, makes the accessor, hands out its host
// and network maps on first use, and checks at the end that all descriptors are closed.
// DefaultRules adds a hosts file and lets each test choose the name server before its first
// lookup.
std::string many_addresses() {
  std::string records;
  for (int i = 1; i <= 40; ++i) {
    records += "many A 10.0.3." + std::to_string(i) + "\n";
  }
  return records;
}

std::vector<KnotZone> dns_source_zones() {
  // Opens every zone. "@" stands for the zone's own origin, so the same text serves all five. The
  // server and mailbox names end in a dot because a relative name would get the origin of each
  // reverse zone appended.
  const std::string soa =
      "$TTL 300\n@ SOA ns1.dns.test. hostmaster.dns.test. 1 3600 600 86400 "
      "300\n@ NS ns1.dns.test.\n";
  // Owners are relative to dns.test. A doubled backslash leaves one in the zone text, where three
  // digits after it are a decimal byte value: \027 is ESC, 27, which the tests write as the octal
  // \033. The Hesiod owners have the form name, type, then ns, as the settings in hesiod.conf
  // compose them.
  std::string forward = soa + "ns1 A " + std::string(kSwitchKnot) +
                        "\n"
                        "www A 192.0.2.1\n"
                        "www A 192.0.2.2\n"
                        "www AAAA 2001:db8::1\n"
                        "www AAAA 2001:db8::2\n"
                        "v4only A 192.0.2.4\n"
                        "alias CNAME mid\n"
                        "mid CNAME www\n" +
                        many_addresses() +
                        // networks: names pointing at reverse names
                        "tennet PTR 0.0.0.10.in-addr.arpa.\n"
                        "lan PTR 0.1.168.192.in-addr.arpa.\n"
                        "partial PTR 10.in-addr.arpa.\n"
                        // Hesiod texts
                        "tcp.protocol.ns TXT \"tcp 6 TCP\"\n"
                        "6.protonum.ns TXT \"tcp 6 TCP\"\n"
                        "udp.protocol.ns TXT \"udp   17\tUDP  \"\n"
                        "odd.protocol.ns TXT \"nospace\"\n"
                        "odd.protocol.ns TXT \"odd 99 ODD # comment\"\n"
                        "smtp.service.ns TXT \"smtp tcp 25 mail\"\n"
                        "25.port.ns TXT \"smtp tcp 25 mail\"\n"
                        // control bytes: ESC [2J clears a screen
                        "esc.protocol.ns TXT \"esc\\027[2J 98\"\n"
                        "note.protocol.ns TXT \"note 96 # \\007\"\n"
                        "esc.service.ns TXT \"esc tcp 99 ESC\\027[2J\"\n"
                        "del.service.ns TXT \"del udp\\127 98\"\n";
  std::string reverse4 = soa +
                         "1 PTR www.dns.test.\n"
                         "1 PTR web.dns.test.\n"
                         "4 PTR v4only.dns.test.\n";
  // The zone name already covers the first 8 hex digits of the address, 2001:0db8. The owner
  // supplies the other 24 in reverse order, which makes 2001:db8::1.
  std::string reverse6 =
      soa +
      "1.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0 PTR www.dns.test.\n";
  // The owner completes to 0.0.0.10.in-addr.arpa, the reverse form of network 10.0.0.0. Its PTR
  // records give the network's names and its A record the netmask, here 8 bits.
  std::string ten = soa +
                    "0.0.0 PTR tennet.dns.test.\n"
                    "0.0.0 PTR ten-alias.dns.test.\n"
                    "0.0.0 A 255.0.0.0\n";
  std::string lan = soa +
                    "0.1 PTR lan.dns.test.\n"
                    "0.1 A 255.255.254.0\n";
  return {{"dns.test", forward},
          {"2.0.192.in-addr.arpa", reverse4},
          {"8.b.d.0.1.0.0.2.ip6.arpa", reverse6},
          {"10.in-addr.arpa", ten},
          {"168.192.in-addr.arpa", lan}};
}

// Only the side effect of the initializer matters: it runs before main and registers the
// environment. GoogleTest takes ownership of the object, so nothing here deletes it.
[[maybe_unused]] testing::Environment* const knot_environment =
    testing::AddGlobalTestEnvironment(
        new KnotEnvironment(kSwitchKnot, dns_source_zones()));

// The DNS accessor with ETC holding a "resolv2" that names knotd and a
// "hesiod.conf"; no descriptor is left open once it is gone.
class DnsSource : public testing::Test {
 protected:
  // ETC is initialized from dir_, so dir_ has to be declared before it. The other variables are
  // cleared because a search list, resolver options or a Hesiod domain from the surrounding
  // environment could change what the lookups ask.
  DnsSource()
      : etc_("ETC", dir_.path().string()),
        localdomain_("LOCALDOMAIN", std::nullopt),
        res_options_("RES_OPTIONS", std::nullopt),
        hes_domain_("HES_DOMAIN", std::nullopt) {
    dir_.write("resolv2", std::string("nameserver ") + kSwitchKnot +
                              "\nsearch dns.test\n"
                              "options timeout:1 attempts:1\n");
    // With these two suffixes, name tcp and type protocol become tcp.protocol.ns.dns.test, the
    // owner used in the forward zone.
    dir_.write("hesiod.conf", "lhs=.ns\nrhs=.dns.test\n");
  }
  void SetUp() override {
    // Counted before the accessor exists, so everything that it and its maps open later is
    // included in the comparison.
    descriptors_ = open_descriptor_count();
    acc_ = irs_dns_acc("");
    ASSERT_NE(acc_, nullptr);
  }
  void TearDown() override {
    // The maps come from the accessor and are released before it. Maps that a test holds in local
    // variables are already gone by now, since the test body has ended, so the count must be back
    // at its starting value.
    hosts_.reset();
    networks_.reset();
    acc_.reset();
    EXPECT_EQ(open_descriptor_count(), descriptors_) << "descriptor leaked";
  }

  // Makes the map on the first call and returns the same one afterwards. A test can therefore
  // still change the environment in its first lines, before any host lookup has taken place.
  irs_ho& hosts() {
    if (!hosts_) {
      hosts_ = acc_->ho_map();
    }
    return *hosts_;
  }
  irs_nw& networks() {
    if (!networks_) {
      networks_ = acc_->nw_map();
    }
    return *networks_;
  }

  // A server may send the records of one set in any order, so address and name lists are compared
  // sorted. The argument is a copy, and the caller's list keeps its order.
  static std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  }

  TempDir dir_;
  ScopedEnv etc_;
  ScopedEnv localdomain_;
  ScopedEnv res_options_;
  ScopedEnv hes_domain_;
  int descriptors_ = 0;
  std::unique_ptr<irs_acc> acc_;
  std::unique_ptr<irs_ho> hosts_;
  std::unique_ptr<irs_nw> networks_;
};

TEST_F(DnsSource, ForwardLookups) {
  HostValue www = host_value(hosts().byname("www"));  // through the search
  EXPECT_EQ(www.name, "www.dns.test");
  EXPECT_EQ(sorted(www.addresses),
            (std::vector<std::string>{"192.0.2.1", "192.0.2.2"}));
  EXPECT_EQ(h_errno, NETDB_SUCCESS);

  HostValue v6 = host_value(hosts().byname2("www.dns.test", AF_INET6));
  EXPECT_EQ(v6.addrtype, AF_INET6);
  EXPECT_EQ(sorted(v6.addresses),
            (std::vector<std::string>{"2001:db8::1", "2001:db8::2"}));

  HostValue alias = host_value(hosts().byname("alias.dns.test"));
  EXPECT_EQ(alias.name, "www.dns.test");
  EXPECT_EQ(alias.aliases,
            (std::vector<std::string>{"alias.dns.test", "mid.dns.test"}));
  EXPECT_EQ(alias.addresses.size(), 2u);

  // 40 records: too many for a datagram, so the answer comes by stream.
  HostValue many = host_value(hosts().byname("many.dns.test"));
  // The parser keeps 34 of the 40 addresses. Which ones depends on the order the server sends, so
  // only the number is checked.
  EXPECT_EQ(many.addresses.size(), 34u);

  EXPECT_EQ(hosts().byname("absent.dns.test"), nullptr);
  EXPECT_EQ(h_errno, HOST_NOT_FOUND);
  // The DNS offers no way to list all hosts, so enumeration ends at once.
  EXPECT_EQ(hosts().next(), nullptr);
}

TEST_F(DnsSource, Inet6PrefersAaaaAndMapsIPv4) {
  // Set after SetUp has made the accessor but before the first lookup. The test relies on the
  // resolver reading its options no earlier than that.
  ScopedEnv options("RES_OPTIONS", "inet6");
  HostValue www = host_value(hosts().byname("www.dns.test"));
  EXPECT_EQ(www.addrtype, AF_INET6);
  EXPECT_EQ(sorted(www.addresses),
            (std::vector<std::string>{"2001:db8::1", "2001:db8::2"}));
  // This name has only an A record, so the IPv6 question finds nothing and the IPv4 address comes
  // back in mapped form. The www lookup above shows that A records are not added when AAAA records
  // exist.
  HostValue v4 = host_value(hosts().byname("v4only.dns.test"));
  EXPECT_EQ(v4.addrtype, AF_INET6);
  EXPECT_EQ(v4.length, 16);
  EXPECT_EQ(v4.addresses, (std::vector<std::string>{"::ffff:192.0.2.4"}));
  in_addr address{};
  nsw::inet_pton(AF_INET, "192.0.2.4", &address);
  // The question is an ordinary 4-byte IPv4 address; only the address in the entry is mapped.
  HostValue back = host_value(hosts().byaddr(&address, 4, AF_INET));
  EXPECT_EQ(back.name, "v4only.dns.test");
  EXPECT_EQ(back.addresses, (std::vector<std::string>{"::ffff:192.0.2.4"}));
}

TEST_F(DnsSource, ReverseLookups) {
  in_addr v4{};
  nsw::inet_pton(AF_INET, "192.0.2.1", &v4);
  HostValue www = host_value(hosts().byaddr(&v4, 4, AF_INET));
  // Both PTR records: one is the name, the other an alias.
  std::vector<std::string> names = www.aliases;
  names.push_back(www.name);
  EXPECT_EQ(sorted(names),
            (std::vector<std::string>{"web.dns.test", "www.dns.test"}));
  EXPECT_EQ(www.addresses, (std::vector<std::string>{"192.0.2.1"}));

  Bytes mapped = aaaa_data("::ffff:192.0.2.4");
  HostValue v4only = host_value(hosts().byaddr(mapped.data(), 16, AF_INET6));
  EXPECT_EQ(v4only.name, "v4only.dns.test");
  EXPECT_EQ(v4only.addrtype, AF_INET);
  EXPECT_EQ(v4only.addresses, (std::vector<std::string>{"192.0.2.4"}));

  Bytes v6 = aaaa_data("2001:db8::1");
  HostValue six = host_value(hosts().byaddr(v6.data(), 16, AF_INET6));
  EXPECT_EQ(six.name, "www.dns.test");
  EXPECT_EQ(six.addresses, (std::vector<std::string>{"2001:db8::1"}));
}

TEST_F(DnsSource, HostLookupErrors) {
  // errno is cleared before each call, so a value left by an earlier failure cannot satisfy the
  // check.
  errno = 0;
  EXPECT_EQ(hosts().byname2("www.dns.test", 99), nullptr);
  EXPECT_EQ(h_errno, NETDB_INTERNAL);
  EXPECT_EQ(errno, EAFNOSUPPORT);
  in_addr v4{};
  errno = 0;
  // Four bytes are too short for AF_INET6, which takes 16. The length is refused as a bad
  // argument, while an unknown family such as 99 gives EAFNOSUPPORT.
  EXPECT_EQ(hosts().byaddr(&v4, 4, AF_INET6), nullptr);
  EXPECT_EQ(h_errno, NETDB_INTERNAL);
  EXPECT_EQ(errno, EINVAL);
  errno = 0;
  EXPECT_EQ(hosts().byaddr(&v4, 4, 99), nullptr);
  EXPECT_EQ(errno, EAFNOSUPPORT);
  // The address lies inside the served reverse zone but has no PTR record, so the server's denial
  // is final and the result is HOST_NOT_FOUND.
  nsw::inet_pton(AF_INET, "192.0.2.99", &v4);
  EXPECT_EQ(hosts().byaddr(&v4, 4, AF_INET), nullptr);
  EXPECT_EQ(h_errno, HOST_NOT_FOUND);
}

// A network entry turned into plain values for comparison. The default length of -1 marks a lookup
// that gave no entry.
struct NetworkValue {
  std::string name;
  std::vector<std::string> aliases;
  std::string address;
  int length = -1;
};

// A null entry yields the defaults, so a failed lookup shows up as a mismatch and not as a crash.
// A null name is replaced by readable text, and a null address leaves the address string empty.
NetworkValue network_value(const nwent* entry) {
  NetworkValue value;
  if (entry == nullptr) {
    return value;
  }
  value.name = entry->n_name != nullptr ? entry->n_name : "(null)";
  for (char** alias = entry->n_aliases; *alias != nullptr; ++alias) {
    value.aliases.emplace_back(*alias);
  }
  char text[16] = {};
  if (entry->n_addr != nullptr) {
    // Formatting always reads 4 bytes, so the entry has to hold a full IPv4 address even for an
    // 8-bit network: 10 is shown as 10.0.0.0.
    nsw::inet_ntop(AF_INET, entry->n_addr, text, sizeof text);
  }
  value.address = text;
  value.length = entry->n_length;
  return value;
}

TEST_F(DnsSource, NetworksAfterRfc1101) {
  // The number passed with the address counts bits, so one byte is enough for 8 bits, and the
  // three bytes of the next case for 24.
  const unsigned char ten[] = {10};
  NetworkValue byaddr = network_value(networks().byaddr(ten, 8, AF_INET));
  std::vector<std::string> names = byaddr.aliases;
  names.push_back(byaddr.name);
  EXPECT_EQ(sorted(names), (std::vector<std::string>{"ten-alias.dns.test",
                                                     "tennet.dns.test"}));
  EXPECT_EQ(byaddr.address, "10.0.0.0");
  EXPECT_EQ(byaddr.length, 8);  // from the netmask record

  const unsigned char lan[] = {192, 168, 1};
  NetworkValue lan_entry = network_value(networks().byaddr(lan, 24, AF_INET));
  EXPECT_EQ(lan_entry.name, "lan.dns.test");
  // Asked with 24 bits but answered with 23: the netmask record decides the length, not the
  // caller.
  EXPECT_EQ(lan_entry.length, 23);  // 255.255.254.0

  // The PTR target 0.0.0.10.in-addr.arpa is read backwards to give 10.0.0.0. The entry keeps the
  // name as the caller wrote it, without the search domain.
  NetworkValue byname = network_value(networks().byname("tennet", AF_INET));
  EXPECT_EQ(byname.name, "tennet");
  EXPECT_EQ(byname.address, "10.0.0.0");
  EXPECT_EQ(byname.length, 8);

  // A target that is not a full host reverse name gives no address.
  EXPECT_EQ(networks().byname("partial.dns.test", AF_INET), nullptr);
  EXPECT_EQ(h_errno, TRY_AGAIN);
  EXPECT_EQ(networks().next(), nullptr);
}

TEST_F(DnsSource, NetworkLookupErrors) {
  const unsigned char ten[] = {10, 0, 0, 0};
  // The values lie just outside the accepted range of 1 to 32 bits, with a negative one added. All
  // three are refused as bad arguments before any answer could matter.
  for (int bits : {0, 33, -1}) {
    errno = 0;
    EXPECT_EQ(networks().byaddr(ten, bits, AF_INET), nullptr) << bits;
    EXPECT_EQ(errno, EINVAL) << bits;
    EXPECT_EQ(h_errno, NETDB_INTERNAL) << bits;
  }
  errno = 0;
  EXPECT_EQ(networks().byaddr(ten, 8, AF_INET6), nullptr);
  EXPECT_EQ(errno, EAFNOSUPPORT);
  errno = 0;
  EXPECT_EQ(networks().byname("tennet", AF_INET6), nullptr);
  EXPECT_EQ(errno, EAFNOSUPPORT);
}

// Collects a null-terminated alias list. A null list gives the same empty result as a list without
// names.
std::vector<std::string> aliases_of(char** list) {
  std::vector<std::string> aliases;
  for (; list != nullptr && *list != nullptr; ++list) {
    aliases.emplace_back(*list);
  }
  return aliases;
}

TEST_F(DnsSource, ProtocolsThroughHesiod) {
  std::unique_ptr<irs_pr> protocols = acc_->pr_map();
  ASSERT_NE(protocols, nullptr);
  protoent* tcp = protocols->byname("tcp");
  ASSERT_NE(tcp, nullptr);
  EXPECT_STREQ(tcp->p_name, "tcp");
  EXPECT_EQ(tcp->p_proto, 6);
  EXPECT_EQ(aliases_of(tcp->p_aliases), (std::vector<std::string>{"TCP"}));
  // Lookup by number asks for a different record, 6.protonum, which carries the same text as the
  // one found by name.
  protoent* six = protocols->bynumber(6);
  ASSERT_NE(six, nullptr);
  EXPECT_STREQ(six->p_name, "tcp");

  // Runs of white space are one separator.
  protoent* udp = protocols->byname("udp");
  ASSERT_NE(udp, nullptr);
  EXPECT_EQ(udp->p_proto, 17);
  EXPECT_EQ(aliases_of(udp->p_aliases), (std::vector<std::string>{"UDP"}));
  // A text without white space is passed over; "#" starts a comment.
  protoent* odd = protocols->byname("odd");
  ASSERT_NE(odd, nullptr);
  EXPECT_EQ(odd->p_proto, 99);
  EXPECT_EQ(aliases_of(odd->p_aliases), (std::vector<std::string>{"ODD"}));

  EXPECT_EQ(protocols->byname("absent"), nullptr);
  errno = 0;
  EXPECT_EQ(protocols->next(), nullptr);
  EXPECT_EQ(errno, ENODEV);
}

TEST_F(DnsSource, ServicesThroughHesiod) {
  std::unique_ptr<irs_sv> services = acc_->sv_map();
  ASSERT_NE(services, nullptr);
  // A null protocol accepts whatever the text names. Below, "udp" finds nothing because the text
  // says tcp, and "TCP" matches because letter case is ignored.
  servent* smtp = services->byname("smtp", nullptr);
  ASSERT_NE(smtp, nullptr);
  EXPECT_STREQ(smtp->s_name, "smtp");
  EXPECT_STREQ(smtp->s_proto, "tcp");
  // The text holds 25 in host order, but the entry and the argument of byport use network order,
  // hence htons on both sides.
  EXPECT_EQ(smtp->s_port, htons(25));
  EXPECT_EQ(aliases_of(smtp->s_aliases), (std::vector<std::string>{"mail"}));
  EXPECT_EQ(services->byname("smtp", "udp"), nullptr);
  EXPECT_NE(services->byname("smtp", "TCP"), nullptr);
  servent* by_port = services->byport(htons(25), "tcp");
  ASSERT_NE(by_port, nullptr);
  EXPECT_STREQ(by_port->s_name, "smtp");
  errno = 0;
  EXPECT_EQ(services->next(), nullptr);
  EXPECT_EQ(errno, ENODEV);
}

// Names from Hesiod texts are refused when a word holds a byte that is
// not printable (a comment may), unless "no-check-names" is set.
TEST_F(DnsSource, HesiodNamesWithControlBytesAreRefused) {
  std::unique_ptr<irs_pr> protocols = acc_->pr_map();
  std::unique_ptr<irs_sv> services = acc_->sv_map();
  ASSERT_NE(protocols, nullptr);
  ASSERT_NE(services, nullptr);
  // The three refused texts have the bad byte in different words: the protocol's name, an alias of
  // the service, and the protocol word of the service del. In the accepted text, BEL stands after
  // "#" and is not part of a word.
  EXPECT_EQ(protocols->byname("esc"), nullptr);
  EXPECT_EQ(services->byname("esc", nullptr), nullptr);
  EXPECT_EQ(services->byname("del", nullptr), nullptr);
  protoent* note = protocols->byname("note");
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(note->p_proto, 96);

  // Has to come after the refusals, since it lifts the check for both maps. From here on the ESC
  // byte is returned unchanged in the name and in the alias.
  protocols->res_get()->options |= RES_NOCHECKNAME;  // shared with services
  protoent* esc = protocols->byname("esc");
  ASSERT_NE(esc, nullptr);
  EXPECT_STREQ(esc->p_name, "esc\033[2J");
  servent* service = services->byname("esc", nullptr);
  ASSERT_NE(service, nullptr);
  EXPECT_EQ(aliases_of(service->s_aliases),
            (std::vector<std::string>{"ESC\033[2J"}));
}

// The directory has no hesiod.conf and the variable is cleared, so there is no Hesiod domain to
// ask. The accessor is still made, and only the two maps that depend on Hesiod are refused, with
// ENODEV.
TEST(DnsSourceWithoutHesiod, HasNoProtocolOrServiceMaps) {
  TempDir dir;
  ScopedEnv etc("ETC", dir.path().string());
  ScopedEnv domain("HES_DOMAIN", std::nullopt);
  std::unique_ptr<irs_acc> acc = irs_dns_acc("");
  ASSERT_NE(acc, nullptr);
  errno = 0;
  EXPECT_EQ(acc->pr_map(), nullptr);
  EXPECT_EQ(errno, ENODEV);
  errno = 0;
  EXPECT_EQ(acc->sv_map(), nullptr);
  EXPECT_EQ(errno, ENODEV);
  EXPECT_NE(acc->ho_map(), nullptr);  // hosts still come from the DNS
}

// The host calls with the default rules (no irs.conf): the DNS first, the
// hosts file next, and a temporary DNS failure reported as such.
class DefaultRules : public testing::Test {
 protected:
  DefaultRules() {
    lookups_.write("hosts", "192.0.2.50 fileonly.dns.test fileonly\n");
  }

  // Has to be called before the first lookup of a test. No search domain is written, so the tests
  // ask with full names.
  void name_server(const char* address) {
    lookups_.write("resolv2", std::string("nameserver ") + address +
                                  "\noptions timeout:1 attempts:1\n");
  }

  LookupEnvironment lookups_;
};

TEST_F(DefaultRules, AskTheDnsThenTheHostsFile) {
  name_server(kSwitchKnot);
  HostValue www = host_value(nsw::gethostbyname("alias.dns.test"));
  EXPECT_EQ(www.name, "www.dns.test");
  EXPECT_EQ(www.addresses.size(), 2u);
  in_addr v4{};
  nsw::inet_pton(AF_INET, "192.0.2.4", &v4);
  EXPECT_EQ(host_value(nsw::gethostbyaddr(&v4, 4, AF_INET)).name,
            "v4only.dns.test");
  Bytes v6 = aaaa_data("2001:db8::1");
  EXPECT_EQ(host_value(nsw::gethostbyaddr(v6.data(), 16, AF_INET6)).name,
            "www.dns.test");
  // The DNS denies this name, and the lookup continues with the hosts file. The name after it is
  // in neither source, which makes the failure final.
  HostValue file = host_value(nsw::gethostbyname("fileonly.dns.test"));
  EXPECT_EQ(file.addresses, (std::vector<std::string>{"192.0.2.50"}));
  EXPECT_EQ(nsw::gethostbyname("absent.dns.test"), nullptr);
  EXPECT_EQ(h_errno, HOST_NOT_FOUND);
}

// With no server answering, the hosts file can still supply a name. When it cannot, its lack of an
// entry does not prove that the host is unknown, so the temporary failure of the DNS must outlast
// the file's plain miss.
TEST_F(DefaultRules, UnreachableDnsIsTryAgainWhenTheFileLacksTheName) {
  name_server(kSwitchNobody);
  EXPECT_NE(nsw::gethostbyname("fileonly.dns.test"), nullptr);
  EXPECT_EQ(nsw::gethostbyname("absent.dns.test"), nullptr);
  EXPECT_EQ(h_errno, TRY_AGAIN);
}

}  // namespace
}  // namespace nsw::test
