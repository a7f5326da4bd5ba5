// The host lookup calls on the process-wide lookup state, with the hosts
// file of a temporary ETC.
#include <netdb.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nsw/addrtext/inet.h>
#include <nsw/resolver/herrno.h>
#include <nsw/resolver/resolv.h>
#include <nsw/switch/internal/irs_sources.h>
#include <nsw/switch/irs.h>
#include <nsw/switch/netdb.h>
#include "tests/common/lookup_environment.h"
#include "tests/common/memcluster_count.h"
#include "tests/common/open_counter.h"
#include "tests/common/test_util.h"

namespace nsw {
namespace {

using test::ScopedEnv;

// mail.example stands once in each family, so tests can tell whether families are chosen or
// merged; v4only and v6only have one each. Four lines are IPv4 and two IPv6, and the enumeration
// test depends on these counts and on their order.
const char kHosts[] =
    "10.0.0.1 gw gateway\n"
    "192.0.2.30 mail.example mail\n"
    "2001:db8::30 mail.example mail6\n"
    "10.0.0.2 v4only\n"
    "2001:db8::40 v6only\n"
    "127.0.0.1 localhost\n";

// Every address of an entry, in text, and its family.
std::string addresses_of(const hostent* entry) {
  // A failed lookup becomes "none", so tables can hold hits and misses in the same column.
  if (entry == nullptr) {
    return "none";
  }
  std::string text = entry->h_addrtype == AF_INET6 ? "inet6" : "inet";
  // The address list ends with a null pointer; h_addrtype tells how to read each address in it.
  for (char** address = entry->h_addr_list; *address != nullptr; ++address) {
    // Starts as "?" so that the buffer holds a terminated string before the conversion. 64 bytes
    // are enough for the longest IPv6 text.
    char buffer[64] = "?";
    nsw::inet_ntop(entry->h_addrtype, *address, buffer, sizeof buffer);
    text += std::string(" ") + buffer;
  }
  return text;
}

// A fresh lookup state (and `_res`) for each test over a temporary ETC.
class HostLookups : public ::testing::Test {
 protected:
  // The irs.conf names only the local source, so the tests that keep it do not touch the DNS. Both
  // files must be in place before the first lookup, which builds the state from them.
  HostLookups() {
    lookups_.write("hosts", kHosts);
    lookups_.write("irs.conf", "hosts local\n");
  }

  // Has to be read directly after the lookup in question, as the next lookup sets it again.
  int last_error() const { return *h_errno_location(); }
  // Calls res_init before touching the option, so that the bit is changed in initialised options
  // and is not lost when a later lookup initialises _res.
  void set_inet6(bool on) {
    res_init();
    if (on) {
      _res.options |= RES_USE_INET6;
    } else {
      _res.options &= ~RES_USE_INET6;
    }
  }
  std::string hosts_path() const {
    return (lookups_.etc().path() / "hosts").string();
  }

  test::LookupEnvironment lookups_;
};

TEST_F(HostLookups, LiteralAddressesNeedNoSource) {
  // With the hosts file gone, a hit can come only from reading the name itself as an address.
  std::filesystem::remove(hosts_path());
  const hostent* entry = gethostbyname("10.1.2.3");
  ASSERT_NE(entry, nullptr);
  EXPECT_STREQ(entry->h_name, "10.1.2.3");
  EXPECT_EQ(entry->h_aliases[0], nullptr);
  EXPECT_EQ(addresses_of(entry), "inet 10.1.2.3");
  EXPECT_EQ(last_error(), NETDB_SUCCESS);
  EXPECT_EQ(addresses_of(gethostbyname2("2001:db8::1", AF_INET6)),
            "inet6 2001:db8::1");
  set_inet6(true);
  // With RES_USE_INET6 set, an IPv4 literal is returned in its mapped IPv6 form, so the entry's
  // family changes too.
  EXPECT_EQ(addresses_of(gethostbyname("10.1.2.3")), "inet6 ::ffff:10.1.2.3");
}

TEST_F(HostLookups, NamesAndAddressesComeFromTheHostsFile) {
  // The name matches the alias "gateway" in spite of the capital and the trailing dot.
  EXPECT_EQ(addresses_of(gethostbyname("Gateway.")), "inet 10.0.0.1");
  EXPECT_EQ(addresses_of(gethostbyname2("mail.example", AF_INET6)),
            "inet6 2001:db8::30");
  EXPECT_EQ(gethostbyname("v6only"), nullptr);  // IPv4 only without inet6
  EXPECT_EQ(last_error(), HOST_NOT_FOUND);
  // Address lookups take the raw bytes in network order, not text.
  const unsigned char address[4] = {192, 0, 2, 30};
  const hostent* entry = gethostbyaddr(address, 4, AF_INET);
  ASSERT_NE(entry, nullptr);
  EXPECT_STREQ(entry->h_name, "mail.example");
  // The option turns both results around: v6only, a miss above, is now found, and gw, which has
  // only an IPv4 line, comes back mapped.
  set_inet6(true);
  EXPECT_EQ(addresses_of(gethostbyname("v6only")), "inet6 2001:db8::40");
  EXPECT_EQ(addresses_of(gethostbyname("gw")), "inet6 ::ffff:10.0.0.1");
}

TEST_F(HostLookups, HostAliasesReplaceDotlessNames) {
  // "office" is not in the hosts file, so it can be found only by way of the alias. The entry then
  // carries the name of the target, not the one asked for.
  const std::string aliases = lookups_.write("aliases", "office gw\n").string();
  ScopedEnv env("HOSTALIASES", aliases);
  const hostent* entry = gethostbyname("office");
  ASSERT_NE(entry, nullptr);
  EXPECT_STREQ(entry->h_name, "gw");
}

using test::OpenCounter;

TEST_F(HostLookups, WithoutStayOpenEveryLookupOpensAndClosesTheFile) {
  // Building the state may open files of its own, so it happens before the counter and the
  // descriptor baseline are taken.
  ASSERT_NE(gethostbyname("gw"), nullptr);  // builds the state
  OpenCounter opens(hosts_path());
  const int descriptors = test::open_descriptor_count();
  const unsigned char address[4] = {10, 0, 0, 2};
  ASSERT_NE(gethostbyname("gw"), nullptr);
  EXPECT_EQ(test::open_descriptor_count(), descriptors);
  ASSERT_NE(gethostbyname("gw"), nullptr);
  ASSERT_NE(gethostbyaddr(address, 4, AF_INET), nullptr);
  EXPECT_EQ(gethostbyname("nowhere"), nullptr);
  // Two hits by name, one by address and one miss make four lookups and four opens. The miss
  // counts as well, since the file must be read to its end to know it.
  EXPECT_EQ(opens.take(), 4);
  EXPECT_EQ(test::open_descriptor_count(), descriptors);
}

TEST_F(HostLookups, StayOpenKeepsTheFileAndAnswersTheLastEntryAgain) {
  ASSERT_NE(gethostbyname("localhost"), nullptr);  // builds the state
  OpenCounter opens(hosts_path());
  const int descriptors = test::open_descriptor_count();
  // From here the hosts file stays open between lookups, and the last entry found may answer
  // again.
  sethostent(1);
  ASSERT_NE(gethostbyname("gw"), nullptr);
  // The file changes under the open descriptor; the cached entry still
  // answers its name and aliases in any case, and its address.
  std::ofstream(hosts_path(), std::ios::trunc) << "10.9.9.9 other\n";
  // The file no longer mentions gw, so this answer can come only from the kept entry, matched by
  // alias without regard to case or trailing dot.
  const hostent* cached = gethostbyname("GateWay.");
  ASSERT_NE(cached, nullptr);
  EXPECT_STREQ(cached->h_name, "gw");
  const unsigned char address[4] = {10, 0, 0, 1};
  // Comparing pointers shows that the very same entry is returned, not an equal one read again.
  EXPECT_EQ(gethostbyaddr(address, 4, AF_INET), cached);
  // Another name is read from the same descriptor, now at its new text.
  EXPECT_EQ(addresses_of(gethostbyname("other")), "inet 10.9.9.9");
  // One open serves all four lookups since sethostent(1), and one descriptor stays in use until
  // endhostent closes it.
  EXPECT_EQ(opens.take(), 1);
  EXPECT_EQ(test::open_descriptor_count(), descriptors + 1);
  endhostent();
  EXPECT_EQ(test::open_descriptor_count(), descriptors);
  // endhostent closed the file; this turns staying open off again.
  sethostent(0);
}

// The cached entry answers only a lookup of its own family.
TEST_F(HostLookups, StayOpenCacheKeepsFamiliesApart) {
  sethostent(1);
  EXPECT_EQ(addresses_of(gethostbyname2("mail.example", AF_INET)),
            "inet 192.0.2.30");
  EXPECT_EQ(addresses_of(gethostbyname2("mail.example", AF_INET6)),
            "inet6 2001:db8::30");
  // The entry kept from the previous line is the IPv6 one, and it has the alias "mail" too. A
  // match by name alone would return the wrong family.
  EXPECT_EQ(addresses_of(gethostbyname2("mail", AF_INET)), "inet 192.0.2.30");
  sethostent(0);
}

TEST_F(HostLookups, EnumerationPassesOverIpv6UnlessInet6) {
  std::vector<std::string> names;
  // Without a sethostent first, the enumeration starts at the top of the file. Names are copied at
  // once because the next call may reuse the entry.
  while (const hostent* entry = gethostent()) {
    names.push_back(entry->h_name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"gw", "mail.example", "v4only",
                                             "localhost"}));
  set_inet6(true);
  // Starts the enumeration over; the loop above left it at the end of the file.
  sethostent(1);
  int count = 0;
  while (gethostent() != nullptr) {
    ++count;
  }
  // Each line is an entry of its own, so mail.example counts twice: four IPv4 lines plus two IPv6
  // ones.
  EXPECT_EQ(count, 6);
  sethostent(1);
  const hostent* first = gethostent();
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first->h_name, "gw");
  sethostent(0);
}

// The variants on a state of the caller's own make its host map on first
// use and close only that state's files.
TEST_F(HostLookups, VariantsWorkOnTheStateTheyAreGiven) {
  const unsigned char address[4] = {10, 0, 0, 2};
  // Each call gets a new state and is the first one made on it, because whichever function comes
  // first has to create the host map by itself.
  for (const auto& first_call : std::vector<std::function<hostent*(net_data*)>>{
           [](net_data* s) { return gethostbyname_p("gw", s); },
           [](net_data* s) { return gethostbyname2_p("gw", AF_INET, s); },
           [&](net_data* s) { return gethostbyaddr_p(address, 4, AF_INET, s); },
           [](net_data* s) { return gethostent_p(s); }}) {
    net_data* fresh = net_data_create(nullptr);
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(first_call(fresh), nullptr);
    const auto& hosts = fresh->maps.get<irs_map_hosts>();
    ASSERT_NE(hosts, nullptr);
    // The host map must work with the resolver of its own state, not with one made separately.
    EXPECT_EQ(hosts->res_get(), fresh->resolver);
    net_data_destroy(fresh);
  }
  net_data* own = net_data_create(nullptr);
  ASSERT_NE(own, nullptr);
  // Taken after the state is created, so that only the hosts file can change the count below.
  const int descriptors = test::open_descriptor_count();
  EXPECT_EQ(addresses_of(gethostbyname_p("gw", own)), "inet 10.0.0.1");
  EXPECT_EQ(test::open_descriptor_count(), descriptors);
  sethostent_p(1, own);
  EXPECT_NE(gethostbyname_p("gw", own), nullptr);
  // The open file belongs to own: sethostent_p keeps it, and endhostent_p on the same state closes
  // it.
  EXPECT_EQ(test::open_descriptor_count(), descriptors + 1);
  endhostent_p(own);
  EXPECT_EQ(test::open_descriptor_count(), descriptors);
  net_data_destroy(own);
}

// The default rules ask the DNS (with "continue") before the hosts file.
// A double in place of the DNS source records that it was asked.
std::vector<std::string>* asked = nullptr;

class RecordingHosts final : public irs_ho {
 public:
  // Passes the name on to byname2, so a lookup through either method is recorded once.
  hostent* byname(const char* name) noexcept override {
    return byname2(name, AF_INET);
  }
  hostent* byname2(const char* name, int) noexcept override {
    // The list is reached through a global pointer, which the test must set before a lookup can
    // get here.
    asked->push_back(name);
    // Reports an ordinary miss, which the "continue" rule answers by asking the next source.
    h_errno_set(&_res, HOST_NOT_FOUND);
    return nullptr;
  }
  hostent* byaddr(const void*, int, int) noexcept override { return nullptr; }
  hostent* next() noexcept override { return nullptr; }
  void rewind() noexcept override {}
  void minimize() noexcept override {}
};

// Overrides only the host map; the other slots keep what irs_acc offers by default, which is
// nothing.
class RecordingSource final : public irs_acc {
 public:
  std::unique_ptr<irs_ho> ho_map() noexcept override {
    return std::make_unique<RecordingHosts>();
  }
};

std::unique_ptr<irs_acc> recording_source(const char*) noexcept {
  return std::make_unique<RecordingSource>();
}

TEST_F(HostLookups, DefaultRulesAskTheDnsFirstThenTheHostsFile) {
  std::filesystem::remove(lookups_.etc().path() / "irs.conf");
  // No DNS source yet: its rule is passed over.
  const irs_acc_builder dns =
      irs_replace_source_builder(irs_source_dns, nullptr);
  EXPECT_EQ(addresses_of(gethostbyname("gw")), "inet 10.0.0.1");
  // Drops the state built without a DNS source, so that the next lookup builds one that includes
  // the replacement.
  irs_destroy();

  std::vector<std::string> names;
  asked = &names;
  irs_replace_source_builder(irs_source_dns, recording_source);
  EXPECT_EQ(addresses_of(gethostbyname("gw")), "inet 10.0.0.1");
  // One recorded name together with the address from the file shows that both sources were asked,
  // and the DNS just once.
  EXPECT_EQ(names, std::vector<std::string>{"gw"});
  // Cleared away in this order: first the state that holds the recording map, then the builder,
  // then the pointer to the local list.
  irs_destroy();
  irs_replace_source_builder(irs_source_dns, dns);
  asked = nullptr;
}

// One getipnodebyname call. The error is compared only when found is "none".
struct NodeCase {
  const char* name;
  int af;
  int flags;
  const char* found;  // addresses_of, or "none"
  int error;
};

TEST_F(HostLookups, NodeLookupsMergeFamiliesAndReturnEveryBlock) {
  // mail.example with AI_V4MAPPED gives just its IPv6 address, because IPv4 is a substitute for
  // when there is none; AI_ALL adds the mapped address after it. v4only has no IPv6 line and
  // therefore comes back mapped, but only if the flag allows it.
  const NodeCase cases[] = {
      {"::1", AF_INET, 0, "none", HOST_NOT_FOUND},
      {"10.0.0.1", AF_INET6, 0, "none", HOST_NOT_FOUND},
      {"10.0.0.1", AF_INET6, AI_V4MAPPED, "inet6 ::ffff:10.0.0.1", 0},
      {"10.0.0.1", AF_INET, 0, "inet 10.0.0.1", 0},
      {"mail.example", AF_INET6, AI_V4MAPPED, "inet6 2001:db8::30", 0},
      {"mail.example", AF_INET6, AI_V4MAPPED | AI_ALL,
       "inet6 2001:db8::30 ::ffff:192.0.2.30", 0},
      {"mail.example", AF_INET, AI_ADDRCONFIG, "inet 192.0.2.30", 0},
      {"v4only", AF_INET6, AI_V4MAPPED, "inet6 ::ffff:10.0.0.2", 0},
      {"v4only", AF_INET6, 0, "none", HOST_NOT_FOUND},
      {"v6only", AF_INET, 0, "none", HOST_NOT_FOUND},
      {"nowhere", AF_INET6, AI_V4MAPPED | AI_ALL, "none", HOST_NOT_FOUND},
      {"gw", AF_UNIX, 0, "none", NO_RECOVERY},
  };
  // Memory taken for the state itself would otherwise be counted against the first case.
  ASSERT_NE(gethostbyname("gw"), nullptr);  // builds the state
  // The table holds for both settings: these calls go by their own family and flags, not by
  // RES_USE_INET6.
  for (bool inet6 : {false, true}) {
    set_inet6(inet6);
    for (const NodeCase& c : cases) {
      const unsigned long before = test::memcluster_pieces_in_use();
      // A value none of the cases expects, so an error that is not set shows up.
      int error = -100;
      hostent* entry = getipnodebyname(c.name, c.af, c.flags, &error);
      EXPECT_EQ(addresses_of(entry), c.found) << c.name << " " << c.flags;
      if (entry == nullptr) {
        EXPECT_EQ(error, c.error) << c.name << " " << c.flags;
      } else {
        EXPECT_EQ(entry->h_length, c.af == AF_INET ? 4 : 16);
      }
      // The caller owns the entry and releases it here. Misses pass null, and the count below must
      // match for them too.
      freehostent(entry);
      EXPECT_EQ(test::memcluster_pieces_in_use(), before) << c.name;
      // The lookup must leave the option as it found it, whatever family it asked for.
      EXPECT_EQ((_res.options & RES_USE_INET6) != 0, inet6) << c.name;
    }
  }
}

TEST_F(HostLookups, NodeAddressLookups) {
  // The length is given apart from the family so that the two can disagree. The last two cases do
  // so, and must fail with NO_RECOVERY, not with a plain miss.
  struct AddressCase {
    const char* text;
    int af;
    std::size_t len;
    const char* name;  // or "none"
    int error;
  } const cases[] = {
      {"::ffff:127.0.0.1", AF_INET6, 16, "localhost", 0},
      {"::127.0.0.1", AF_INET6, 16, "localhost", 0},
      {"127.0.0.1", AF_INET, 4, "localhost", 0},
      {"2001:db8::40", AF_INET6, 16, "v6only", 0},
      {"::", AF_INET6, 16, "none", HOST_NOT_FOUND},
      {"::1", AF_INET6, 16, "none", HOST_NOT_FOUND},
      {"127.0.0.1", AF_INET6, 4, "none", NO_RECOVERY},
      {"::ffff:127.0.0.1", AF_INET, 16, "none", NO_RECOVERY},
  };
  for (bool inet6 : {false, true}) {
    set_inet6(inet6);
    for (const auto& c : cases) {
      unsigned char address[16] = {};
      // The text is parsed by length, not by the family passed to the lookup, so mismatched cases
      // still start from a valid address.
      ASSERT_EQ(
          nsw::inet_pton(c.len == 16 ? AF_INET6 : AF_INET, c.text, address), 1)
          << c.text;
      int error = -100;
      hostent* entry = getipnodebyaddr(address, c.len, c.af, &error);
      if (entry == nullptr) {
        EXPECT_STREQ("none", c.name) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
      } else {
        EXPECT_STREQ(entry->h_name, c.name) << c.text;
        // An entry found through an IPv4 line still carries the family the caller asked with.
        EXPECT_EQ(entry->h_addrtype, c.af);
        // The first address is the one asked for.
        EXPECT_EQ(std::memcmp(entry->h_addr_list[0], address, c.len), 0);
      }
      freehostent(entry);
      EXPECT_EQ((_res.options & RES_USE_INET6) != 0, inet6) << c.text;
    }
  }
}

}  // namespace
}  // namespace nsw
