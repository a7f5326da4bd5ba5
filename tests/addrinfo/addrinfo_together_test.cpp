// Both address families of a name in one round trip: getaddrinfo with an
// unspecified family (and getipnodebyname with AI_V4MAPPED and AI_ALL)
// sends the A and AAAA queries together, against a scripted server behind
// the hosts file. The records keep their order, and each family's failure
// counts as it would alone.
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <nsw/addrinfo/addrinfo.h>
#include <nsw/addrinfo/detail/alloc_hook.h>
#include <nsw/dnswire/nameser.h>
#include <nsw/switch/netdb.h>
#include "tests/addrinfo/addrinfo_test_util.h"
#include "tests/common/fake_dns_server.h"
#include "tests/common/test_util.h"

namespace nsw::test {
namespace {

using Records = std::vector<std::string>;

constexpr const char* kFake = "127.0.0.83";
constexpr std::uint16_t kA = 1;
constexpr std::uint16_t kAaaa = 28;

// The rcode of the empty answer each type gets; -1: one record.
struct Script {
  int a = -1;
  int aaaa = -1;
};

Reply scripted(const Script& script, const DnsQuery& query) {
  const bool aaaa = query.questions[0].type == kAaaa;
  const int rcode = aaaa ? script.aaaa : script.a;
  PacketBuilder reply = PacketBuilder::reply_to(query);
  if (rcode >= 0) {
    reply.rcode(static_cast<unsigned>(rcode));
  } else if (aaaa) {
    Bytes v6(16, 0);
    v6[0] = 0x20;
    v6[1] = 0x01;
    v6[2] = 0x0d;
    v6[3] = 0xb8;
    v6[15] = 9;
    reply.answer(query.name(), kAaaa, v6);
  } else {
    reply.answer_a(query.name(), "10.0.9.1");
  }
  Reply out;
  out.messages.push_back(reply.build());
  return out;
}

class AddrinfoTogether : public ::testing::Test {
 protected:
  AddrinfoTogether() {
    lookups_.write("hosts",
                   "127.0.0.1 localhost\n192.0.2.30 filev4.together.test\n");
    lookups_.write("irs.conf", "hosts local continue\nhosts dns\n");
    lookups_.write("resolv2", std::string("nameserver ") + kFake +
                                  "\noptions timeout:1 attempts:1\n");
    answer({});
  }
  void TearDown() override {
    EXPECT_EQ(nsw::addrinfo_blocks_held(), 0) << "a list was not released";
  }

  void answer(Script script) {
    server_.set_script([script](const ReceivedQuery& received) {
      return scripted(script, received.query);
    });
    server_.clear();
  }
  // The types asked, in order, with "+" before one that left on the
  // socket of the one before it.
  std::string asked() const {
    std::string text;
    unsigned port = 0;
    for (const ReceivedQuery& q : server_.queries()) {
      text += q.peer_port == port ? "+" : " ";
      text += q.query.questions[0].type == kA ? "A" : "AAAA";
      port = q.peer_port;
    }
    return text;
  }

  LookupEnvironment lookups_;
  FakeDnsServer server_{kFake};
};

TEST_F(AddrinfoTogether, UnspecifiedFamilyInOneRoundTrip) {
  const Outcome outcome =
      resolve("www.together.test", "80", 0, AF_UNSPEC, SOCK_STREAM);
  EXPECT_EQ(outcome.code, 0);
  EXPECT_EQ(outcome.records,
            (Records{"inet 10.0.9.1 port 80 sock 1 proto 0",
                     "inet6 2001:db8::9 port 80 sock 1 proto 0"}));
  EXPECT_EQ(asked(), " A+AAAA");
  // NET_ORDER puts IPv6 first, in the records and the queries.
  answer({});
  ScopedEnv order("NET_ORDER", "inet6");
  EXPECT_EQ(
      resolve("www.together.test", "80", 0, AF_UNSPEC, SOCK_STREAM).records,
      (Records{"inet6 2001:db8::9 port 80 sock 1 proto 0",
               "inet 10.0.9.1 port 80 sock 1 proto 0"}));
  EXPECT_EQ(asked(), " AAAA+A");
}

TEST_F(AddrinfoTogether, EachFamilyFailsOnItsOwn) {
  const struct {
    Script script;
    int code;
    Records records;
  } cases[] = {
      {{ns_r_nxdomain, -1}, 0, {"inet6 2001:db8::9 port 80 sock 1 proto 0"}},
      {{-1, ns_r_noerror}, 0, {"inet 10.0.9.1 port 80 sock 1 proto 0"}},
      {{ns_r_nxdomain, ns_r_nxdomain}, EAI_NONAME, {}},
      {{ns_r_servfail, ns_r_nxdomain}, EAI_AGAIN, {}},
      {{ns_r_noerror, ns_r_noerror}, EAI_NODATA, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.script.a) + " " +
                 std::to_string(c.script.aaaa));
    answer(c.script);
    const Outcome outcome =
        resolve("www.together.test.", "80", 0, AF_UNSPEC, SOCK_STREAM);
    EXPECT_EQ(outcome.code, c.code);
    EXPECT_EQ(outcome.records, c.records);
    EXPECT_EQ(asked(), " A+AAAA");
  }
}

// Only the lookups sure to be made go together: an IPv4 lookup after IPv6
// only when AI_ALL asks for it whatever IPv6 finds.
TEST_F(AddrinfoTogether, OnlyLookupsSureToBeMadeGoTogether) {
  const struct {
    int family;
    int flags;
    const char* asked;
  } cases[] = {
      {AF_INET, 0, " A"},
      {AF_INET6, 0, " AAAA"},
      {AF_INET6, AI_V4MAPPED, " AAAA"},
      {AF_INET6, AI_V4MAPPED | AI_ALL, " AAAA+A"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    answer({});
    EXPECT_EQ(
        resolve("www.together.test.", "80", c.flags, c.family, SOCK_STREAM)
            .code,
        0);
    EXPECT_EQ(asked(), c.asked);
  }
  for (const int flags : {AI_V4MAPPED, AI_V4MAPPED | AI_ALL}) {
    SCOPED_TRACE(flags);
    answer({});
    int error = 0;
    hostent* entry =
        getipnodebyname("www.together.test.", AF_INET6, flags, &error);
    ASSERT_NE(entry, nullptr);
    int addresses = 0;
    while (entry->h_addr_list[addresses] != nullptr) {
      ++addresses;
    }
    EXPECT_EQ(addresses, flags & AI_ALL ? 2 : 1);
    freehostent(entry);
    EXPECT_EQ(asked(), flags & AI_ALL ? " AAAA+A" : " AAAA");
  }
}

// The hosts file answers IPv4, the DNS IPv6: only the AAAA question goes
// out. For a name the file has in IPv6 only, the IPv4 lookup comes first
// and asks the DNS for both; the file's IPv6 address is then taken.
TEST_F(AddrinfoTogether, HostsFileBeforeTheDns) {
  EXPECT_EQ(
      resolve("filev4.together.test", "80", 0, AF_UNSPEC, SOCK_STREAM).records,
      (Records{"inet 192.0.2.30 port 80 sock 1 proto 0",
               "inet6 2001:db8::9 port 80 sock 1 proto 0"}));
  EXPECT_EQ(asked(), " AAAA");
  answer({ns_r_nxdomain, ns_r_nxdomain});
  lookups_.write("hosts", "::1 localhost\n");
  EXPECT_EQ(resolve("localhost.", "80", 0, AF_UNSPEC, SOCK_STREAM).records,
            (Records{"inet6 ::1 port 80 sock 1 proto 0"}));
  EXPECT_EQ(asked(), " A+AAAA");
}

}  // namespace
}  // namespace nsw::test
