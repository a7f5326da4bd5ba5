// The network, protocol, service and netgroup calls over the local files.

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include <nsw/resolver/resolv.h>
#include <nsw/switch/irs.h>
#include <nsw/switch/netdb.h>
#include "tests/common/lookup_environment.h"
#include "tests/common/open_counter.h"
#include "tests/common/test_util.h"
#include "tests/switch/fake_source.h"

namespace nsw {
namespace {

using test::OpenCounter;

// A fresh process-wide lookup state over the files of a directory of the
// test's own, with only local rules; everything is restored afterwards.
class LookupCalls : public ::testing::Test {
 protected:
  // The rules and data files are all in place before a test makes its first lookup, which is when
  // the rules are read.
  LookupCalls() {
    lookups_.write("irs.conf",
                   "services local\nprotocols local\nnetworks local\n"
                   "netgroup local\n");
    // The networks overlap on purpose: 10.1 lies inside 10, so a lookup by number has to tell the
    // two prefixes apart.
    lookups_.write("networks",
                   "loopback 127 lo\n"
                   "ten 10\n"
                   "ten-one 10.1\n"
                   "wide 192.168.16/20 w\n"
                   "office 192.168.1\n");
    lookups_.write("protocol", "ip 0 IP\ntcp 6 TCP\nudp 17 UDP\n");
    lookups_.write("services",
                   "domain 53/udp nameserver\n"
                   "domain 53/tcp nameserver\n"
                   "telnet 23/tcp\n");
    // Listings give h2 before h1, the reverse of the order here.
    lookups_.write("netgroup", "trusted (h1,u1,d1) (h2,,)\n");
  }

  // The counter is built directly in the caller's variable. Its take() gives the opens since the
  // previous take, so one counter serves several stages of a test.
  OpenCounter opens(const char* file) {
    return OpenCounter(lookups_.etc().path() / file);
  }

  test::LookupEnvironment lookups_;
};

TEST_F(LookupCalls, NetworksByNameGiveRightAlignedNumbers) {
  netent* entry = getnetbyname("lo");
  ASSERT_NE(entry, nullptr);
  EXPECT_STREQ(entry->n_name, "loopback");
  EXPECT_EQ(entry->n_addrtype, AF_INET);
  // Numbers are in host byte order without trailing zero octets: 127, not 0x7f000000.
  EXPECT_EQ(entry->n_net, 127u);
  entry = getnetbyname("ten-one");
  ASSERT_NE(entry, nullptr);
  // 10.1 becomes 10 * 256 + 1 = 2561, which is 0x0a01.
  EXPECT_EQ(entry->n_net, 10u * 256 + 1);
  entry = getnetbyname("wide");
  ASSERT_NE(entry, nullptr);
  // A /20 keeps its three whole octets, 0xc0, 0xa8 and 0x10; the number is not shifted down to 20
  // bits.
  EXPECT_EQ(entry->n_net, 0xc0a810u);
  EXPECT_EQ(getnetbyname("nowhere"), nullptr);
  EXPECT_EQ(h_errno, HOST_NOT_FOUND);
}

TEST_F(LookupCalls, NumericNetworkNamesAreAnsweredWithoutTheFile) {
  OpenCounter networks = opens("networks");
  netent* entry = getnetbyname("10.1");
  ASSERT_NE(entry, nullptr);
  EXPECT_STREQ(entry->n_name, "10.1");
  EXPECT_EQ(entry->n_net, 10u * 256 + 1);
  // The alias list exists but is empty, so callers can walk it without a null check.
  EXPECT_EQ(entry->n_aliases[0], nullptr);
  EXPECT_EQ(networks.take(), 0);
  // Digits and dots alone make a name numeric. With five parts it cannot be converted, and the
  // lookup fails at once instead of falling back to the file.
  EXPECT_EQ(getnetbyname("1.2.3.4.5"), nullptr);  // numeric, not a number
  EXPECT_EQ(h_errno, HOST_NOT_FOUND);
  EXPECT_EQ(networks.take(), 0);
  // The trailing dot makes this an ordinary name, so the file is opened, though it holds no such
  // entry.
  EXPECT_EQ(getnetbyname("10.1."), nullptr);  // asks the file
  EXPECT_EQ(networks.take(), 1);
}

TEST_F(LookupCalls, NetworksByNumberAskForTheWidenedPrefix) {
  struct Row {
    std::uint32_t net;
    const char* found;  // null: none
  } rows[] = {
      {10, "ten"},          // 10.0.0.0/8
      {0x0a000000, "ten"},  // narrowed to 8
      {0x0a01, "ten-one"},  // 10.1.0.0/16
      {0x0a010000, "ten-one"},
      {0xc0a80100, "office"},  // 192.168.1.0/24
      {0xc0a801, "office"},
      {0x0a010100, nullptr},  // 10.1.1.0/24: not in the file
      {0x7f000001, nullptr},  // 127.0.0.1/32
  };
  for (const Row& row : rows) {
    netent* entry = getnetbyaddr(row.net, AF_INET);
    if (row.found == nullptr) {
      EXPECT_EQ(entry, nullptr) << std::hex << row.net;
      EXPECT_EQ(h_errno, HOST_NOT_FOUND);
    } else {
      ASSERT_NE(entry, nullptr) << std::hex << row.net;
      EXPECT_STREQ(entry->n_name, row.found);
    }
  }
  // An unsupported family is an error and not a missing entry, so both errno and h_errno report
  // it; clearing errno rules out an older value.
  errno = 0;
  EXPECT_EQ(getnetbyaddr(10, AF_INET6), nullptr);
  EXPECT_EQ(errno, EAFNOSUPPORT);
  EXPECT_EQ(h_errno, NETDB_INTERNAL);
}

TEST_F(LookupCalls, StayOpenKeepsEachFileOpenOnceAndAnswersFromTheCache) {
  OpenCounter networks = opens("networks");
  OpenCounter protocols = opens("protocol");
  OpenCounter services = opens("services");
  // Taken after the three counters are made, so the descriptors they hold are already included.
  const int before = test::open_descriptor_count();
  // The second round repeats the same questions, so two opens per file show that nothing is
  // remembered between calls without stay-open.
  for (int i = 0; i < 2; ++i) {
    ASSERT_NE(getnetbyname("ten"), nullptr);
    ASSERT_NE(getprotobyname("tcp"), nullptr);
    ASSERT_NE(getservbyname("telnet", "tcp"), nullptr);
    EXPECT_EQ(test::open_descriptor_count(), before);
  }
  EXPECT_EQ(networks.take(), 2);  // without stay-open: opened and closed
  EXPECT_EQ(protocols.take(), 2);
  EXPECT_EQ(services.take(), 2);

  setnetent(1);
  setprotoent(1);
  setservent(1);
  // These pointers are compared below: a repeated question must give back the same entry, also
  // when it is asked by alias, number or port.
  netent* network = getnetbyname("ten");
  protoent* protocol = getprotobyname("tcp");
  servent* service = getservbyname("telnet", "tcp");
  EXPECT_EQ(getnetbyname("ten"), network);
  EXPECT_EQ(getprotobyname("TCP"), protocol);  // the alias of the last one
  EXPECT_EQ(getprotobynumber(6), protocol);
  // A null protocol accepts any, so the entry found for tcp still fits.
  EXPECT_EQ(getservbyname("telnet", nullptr), service);
  // Ports are passed in network byte order, hence htons.
  EXPECT_EQ(getservbyport(htons(23), "tcp"), service);
  // udp is not the last entry found, so it has to be read, yet the count of opens below stays at
  // one.
  ASSERT_NE(getprotobyname("udp"), nullptr);  // read from the open file
  EXPECT_EQ(networks.take(), 1);
  EXPECT_EQ(protocols.take(), 1);
  EXPECT_EQ(services.take(), 1);
  // One descriptor for each of the three files.
  EXPECT_EQ(test::open_descriptor_count(), before + 3);

  endnetent();
  endprotoent();
  endservent();
  EXPECT_EQ(test::open_descriptor_count(), before);
  // With stay-open off again, two equal lookups cost two opens and leave no descriptor behind.
  setprotoent(0);
  ASSERT_NE(getprotobyname("tcp"), nullptr);
  ASSERT_NE(getprotobyname("tcp"), nullptr);
  EXPECT_EQ(protocols.take(), 2);
  EXPECT_EQ(test::open_descriptor_count(), before);
}

// A numeric name replaces the network entry storage; the cache must not
// read the entry it held before.
TEST_F(LookupCalls, NumericNameForgetsTheCachedNetwork) {
  // Stay-open is what makes the calls remember their last entry, so the test needs it.
  setnetent(1);
  ASSERT_NE(getnetbyname("loopback"), nullptr);
  // This answer takes the place of the loopback entry, so the next lookup must find loopback
  // afresh and give 127, not the number of 10.1.
  ASSERT_NE(getnetbyname("10.1"), nullptr);
  netent* entry = getnetbyname("loopback");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->n_net, 127u);
  setnetent(1);  // releases the storage
  // Asking by number straight after the release checks that this path does not look at the old
  // entry either.
  entry = getnetbyaddr(127, AF_INET);
  ASSERT_NE(entry, nullptr);
  EXPECT_STREQ(entry->n_name, "loopback");
  endnetent();
}

TEST_F(LookupCalls, ServiceByPortLeavesTheFileOpenUntilEndservent) {
  const int before = test::open_descriptor_count();
  // Port 53 is listed for udp first, so finding tcp shows that the protocol is compared along with
  // the port.
  servent* entry = getservbyport(htons(53), "tcp");
  ASSERT_NE(entry, nullptr);
  EXPECT_STREQ(entry->s_proto, "tcp");
  EXPECT_EQ(test::open_descriptor_count(), before + 1);
  entry = getservbyname("domain", nullptr);  // any protocol: the first line
  ASSERT_NE(entry, nullptr);
  EXPECT_STREQ(entry->s_proto, "udp");
  EXPECT_EQ(test::open_descriptor_count(), before);  // byname closes it
  // A lookup by port opens the file again, and endservent is needed to close it.
  ASSERT_NE(getservbyport(htons(23), nullptr), nullptr);
  endservent();
  EXPECT_EQ(test::open_descriptor_count(), before);
}

TEST_F(LookupCalls, EnumerationsRunThroughTheFilesAndRewind) {
  std::vector<std::string> names;
  while (protoent* entry = getprotoent()) {
    // The name is copied because a later call may reuse the entry's storage.
    names.emplace_back(entry->p_name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"ip", "tcp", "udp"}));
  // The listing had reached its end; this starts it over, so the next two calls give ip and tcp.
  setprotoent(1);
  ASSERT_NE(getprotoent(), nullptr);
  EXPECT_STREQ(getprotoent()->p_name, "tcp");

  int services = 0;
  while (getservent() != nullptr) {
    ++services;
  }
  // Both domain lines count, since an enumeration gives one entry per line and does not merge
  // equal names.
  EXPECT_EQ(services, 3);

  netent* first = getnetent();
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first->n_name, "loopback");
  EXPECT_EQ(first->n_net, 127u);
  // Starts at 1 because the first network was taken above.
  int networks = 1;
  while (getnetent() != nullptr) {
    ++networks;
  }
  EXPECT_EQ(networks, 5);
  // All three files are still open here: reaching the end of an enumeration does not close its
  // file, so the three end calls release one descriptor each.
  const int before = test::open_descriptor_count();
  endnetent();
  endprotoent();
  endservent();
  EXPECT_EQ(test::open_descriptor_count(), before - 3);
}

TEST_F(LookupCalls, NetgroupListingAndMembership) {
  const char* host = nullptr;
  const char* user = nullptr;
  const char* domain = nullptr;
  setnetgrent("trusted");
  ASSERT_EQ(getnetgrent(&host, &user, &domain), 1);
  EXPECT_STREQ(host, "h2");
  // An absent field comes back as a null pointer, not as an empty string.
  EXPECT_EQ(user, nullptr);
  ASSERT_EQ(getnetgrent(&host, &user, &domain), 1);
  EXPECT_STREQ(user, "u1");
  EXPECT_EQ(getnetgrent(&host, &user, &domain), 0);
  // The user is absent in (h2,,), so any user matches.
  EXPECT_EQ(innetgr("trusted", "h2", "u9", nullptr), 1);
  EXPECT_EQ(innetgr("trusted", "h9", nullptr, nullptr), 0);
  setnetgrent("trusted");
  endnetgrent();
  // Two triples were waiting after setnetgrent; endnetgrent drops them, so the listing is over at
  // once.
  EXPECT_EQ(getnetgrent(&host, &user, &domain), 0);
}

// On a state of the caller's own, each variant makes the map it needs on
// first use, as the classic calls do on the process-wide state.
TEST_F(LookupCalls, VariantsMakeTheirMapOnAStateOfTheirOwn) {
  using FirstCall = std::function<bool(net_data*)>;
  const FirstCall calls[] = {
      [](net_data* s) { return getnetbyname_p("ten", s) != nullptr; },
      [](net_data* s) { return getnetbyaddr_p(10, AF_INET, s) != nullptr; },
      [](net_data* s) { return getnetent_p(s) != nullptr; },
      [](net_data* s) { return getprotobyname_p("tcp", s) != nullptr; },
      [](net_data* s) { return getprotobynumber_p(17, s) != nullptr; },
      [](net_data* s) { return getprotoent_p(s) != nullptr; },
      [](net_data* s) {
        return getservbyname_p("telnet", "tcp", s) != nullptr;
      },
      [](net_data* s) {
        return getservbyport_p(htons(53), "udp", s) != nullptr;
      },
      [](net_data* s) { return getservent_p(s) != nullptr; },
      [](net_data* s) {
        return innetgr_p("trusted", "h2", nullptr, nullptr, s) == 1;
      },
      [](net_data* s) {
        // The listing lives in the state, so both calls must be given the same one.
        setnetgrent_p("trusted", s);
        const char* host = nullptr;
        const char* user = nullptr;
        const char* domain = nullptr;
        return getnetgrent_p(&host, &user, &domain, s) == 1;
      },
  };
  int row = 0;
  for (const FirstCall& call : calls) {
    // Each call gets a new state, so that none can pass thanks to a map an earlier call made.
    net_data* own = net_data_create(nullptr);
    ASSERT_NE(own, nullptr);
    // The row number identifies the failing call, as the lambdas have no names. EXPECT lets the
    // loop go on to destroy the state after a failure.
    EXPECT_TRUE(call(own)) << "row " << row;
    net_data_destroy(own);
    ++row;
  }
}

// With a null state the entry lookups give null and the netgroup calls give 0.
TEST(LookupCallsWithoutState, VariantsGiveNothing) {
  const char* text = nullptr;
  EXPECT_EQ(getnetbyname_p("loopback", nullptr), nullptr);
  EXPECT_EQ(getnetbyaddr_p(127, AF_INET, nullptr), nullptr);
  EXPECT_EQ(getnetent_p(nullptr), nullptr);
  EXPECT_EQ(getprotobyname_p("tcp", nullptr), nullptr);
  EXPECT_EQ(getprotobynumber_p(6, nullptr), nullptr);
  EXPECT_EQ(getservbyname_p("telnet", "tcp", nullptr), nullptr);
  EXPECT_EQ(getservbyport_p(23, "tcp", nullptr), nullptr);
  EXPECT_EQ(getnetgrent_p(&text, &text, &text, nullptr), 0);
  EXPECT_EQ(innetgr_p("g", nullptr, nullptr, nullptr, nullptr), 0);
  // These return nothing, so the test only shows that they accept a null state.
  setnetent_p(1, nullptr);
  endnetgrent_p(nullptr);
}

// innetgr says 1 or 0, whatever a source's test returns.
TEST(InnetgrResult, OnlyZeroOrOne) {
  test::FakeSources fakes;
  test::LookupEnvironment lookups;  // gone before the fakes are
  lookups.write("irs.conf", "netgroup local\n");
  // The source's 7 becomes 1, and its -1, which stands for a failure, becomes 0, so callers cannot
  // tell a failed lookup from a non-member.
  for (const auto& [answer, expected] :
       std::vector<std::pair<int, int>>{{7, 1}, {1, 1}, {0, 0}, {-1, 0}}) {
    // The answer changes between calls while the lookup state stays the same, so each innetgr call
    // has to ask the source again.
    fakes.local().netgroup_test = answer;
    EXPECT_EQ(innetgr("g", "h", nullptr, nullptr), expected) << answer;
  }
}

}  // namespace
}  // namespace nsw
