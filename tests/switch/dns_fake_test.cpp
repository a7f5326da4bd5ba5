// The DNS source against a scripted server: the answers a real server does
// not give on demand (too long for the buffer, failures, wrong owners,
// network records of the wrong shape).

#include <gtest/gtest.h>
#include <netdb.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nsw/dnswire/nameser.h>
#include <nsw/resolver/resolv.h>
#include <nsw/switch/dns/dns_acc.h>
#include <nsw/switch/internal/both_families.h>
#include <nsw/switch/irs.h>
#include "tests/common/fake_dns_server.h"
#include "tests/common/test_util.h"
#include "tests/switch/dns_test_util.h"

namespace nsw::test {
namespace {

// Takes the list by value and moves it into the reply, so a script can hand over a braced list of
// packets. Each element is one message to send, and the reply's other settings keep their
// defaults.
Reply messages(std::vector<Bytes> list) {
  Reply reply;
  reply.messages = std::move(list);
  return reply;
}

// A DNS accessor pointed at a server that runs inside the test. A test installs a script, then
// asks through hosts_ or networks_, and the script builds each answer from the query it receives.
// The order of the members matters: etc_ is built from dir_'s path, so dir_ has to come first.
class ScriptedDns : public testing::Test {
 protected:
  ScriptedDns()
      : etc_("ETC", dir_.path().string()),
        localdomain_("LOCALDOMAIN", std::nullopt),
        res_options_("RES_OPTIONS", std::nullopt) {
    // One attempt with a one-second timeout keeps the tests short when no usable answer comes. The
    // file must exist before SetUp makes the accessor and its maps.
    dir_.write("resolv2", std::string("nameserver ") + kSwitchFake +
                              "\noptions timeout:1 attempts:1\n");
  }
  // The assertions sit here and not in the constructor because a fatal assertion needs a void
  // function to return from. When one fails, the test body is not run.
  void SetUp() override {
    acc_ = irs_dns_acc("");
    ASSERT_NE(acc_, nullptr);
    hosts_ = acc_->ho_map();
    networks_ = acc_->nw_map();
    ASSERT_TRUE(hosts_ && networks_);
  }
  // The maps go before the accessor that made them.
  void TearDown() override {
    hosts_.reset();
    networks_.reset();
    acc_.reset();
  }

  // Every question gets `build(query)` as its only answer.
  void answer_with(std::function<Bytes(const DnsQuery&)> build) {
    // The builder is captured by value, since the server keeps the script after this call has
    // returned and the caller's temporary is gone.
    server_.set_script([build](const ReceivedQuery& received) {
      return messages({build(received.query)});
    });
  }

  TempDir dir_;
  ScopedEnv etc_;
  ScopedEnv localdomain_;
  ScopedEnv res_options_;
  FakeDnsServer server_{kSwitchFake};
  std::unique_ptr<irs_acc> acc_;
  std::unique_ptr<irs_ho> hosts_;
  std::unique_ptr<irs_nw> networks_;
};

// Over a stream the whole answer arrives, but only the part inside the
// 1024-byte buffer is parsed.
TEST_F(ScriptedDns, AnswerLongerThanTheBufferIsParsedWithinIt) {
  server_.set_script([](const ReceivedQuery& received) {
    PacketBuilder reply = PacketBuilder::reply_to(received.query);
    if (!received.tcp) {
      return messages({reply.tc(true).build()});
    }
    for (int i = 1; i <= 100; ++i) {
      reply.answer_a(received.query.name(), "10.0.4." + std::to_string(i));
    }
    return messages({reply.build()});
  });
  HostValue host = host_value(hosts_->byname("big.fake.test"));
  EXPECT_EQ(host.name, "big.fake.test");
  EXPECT_GE(host.addresses.size(), 20u);
  EXPECT_LE(host.addresses.size(), 34u);
  // The truncated datagram sent the query again over a stream, which gave
  // the addresses.
  std::vector<ReceivedQuery> queries = server_.queries();
  ASSERT_EQ(queries.size(), 2u);
  EXPECT_FALSE(queries[0].tcp);
  EXPECT_TRUE(queries[1].tcp);
  EXPECT_EQ(host.addresses.front(), "10.0.4.1");
}

// A stream answer for another question does not become the entry: the
// answer for the name asked that follows it on the stream does.
TEST_F(ScriptedDns, StreamAnswerForAnotherNameIsNotTheEntry) {
  server_.set_script([](const ReceivedQuery& received) {
    PacketBuilder reply = PacketBuilder::reply_to(received.query);
    if (!received.tcp) {
      return messages({reply.tc(true).build()});
    }
    DnsQuery other = received.query;
    other.questions[0].name = "evil.fake.test";
    return messages(
        {PacketBuilder::reply_to(other)
             .answer_a("evil.fake.test", "10.0.0.99")
             .build(),
         reply.answer_a(received.query.name(), "10.0.4.1").build()});
  });
  HostValue host = host_value(hosts_->byname("www.fake.test"));
  EXPECT_EQ(host.name, "www.fake.test");
  EXPECT_EQ(host.addresses, (std::vector<std::string>{"10.0.4.1"}));
}

// A failed query ends the lookup with the resolver's own h_errno; nothing
// is parsed.
TEST_F(ScriptedDns, ResolverFailuresKeepTheirHErrno) {
  // SERVFAIL and REFUSED both say that asking later may help, while NXDOMAIN is a final no.
  struct Case {
    unsigned rcode;
    int herrno;
  } cases[] = {{ns_r_servfail, TRY_AGAIN},
               {ns_r_nxdomain, HOST_NOT_FOUND},
               {ns_r_refused, TRY_AGAIN}};
  for (const Case& c : cases) {
    server_.set_script([c](const ReceivedQuery& received) {
      return replies::rcode(received.query, c.rcode);
    });
    EXPECT_EQ(hosts_->byname("x.fake.test"), nullptr);
    EXPECT_EQ(h_errno, c.herrno) << "rcode " << c.rcode;
    // A prefix of 8 bits needs a single byte of address.
    const unsigned char ten[] = {10};
    EXPECT_EQ(networks_->byaddr(ten, 8, AF_INET), nullptr);
    EXPECT_EQ(h_errno, c.herrno) << "rcode " << c.rcode;
  }
}

TEST_F(ScriptedDns, PointerOwnedByAnotherNameIsNoRecovery) {
  // The question is for 1.2.0.192.in-addr.arpa, so a PTR record owned by 9.9.9.9.in-addr.arpa is
  // not an answer to it and the entry stays without a name.
  answer_with([](const DnsQuery& query) {
    return PacketBuilder::reply_to(query)
        .answer("9.9.9.9.in-addr.arpa", ns_t_ptr, wire_name("www.fake.test"))
        .build();
  });
  const unsigned char address[] = {192, 0, 2, 1};
  EXPECT_EQ(hosts_->byaddr(address, 4, AF_INET), nullptr);
  EXPECT_EQ(h_errno, NO_RECOVERY);
  // Shows that the right question was sent, with the four bytes in reverse order, so the failure
  // above comes from the record's owner.
  EXPECT_EQ(server_.names().back(), "1.2.0.192.in-addr.arpa");
}

// The address asked for may lie in the map's own last result, which the
// new answer overwrites: the entry still holds the address asked for.
TEST_F(ScriptedDns, ReverseLookupOfTheLastResultsAddress) {
  // One script serves both directions: an A question gets the address, anything else a PTR record
  // owned by the name asked for. The PTR target is longer than "h.fake.test", so the second
  // entry's name takes more room than the first one's.
  answer_with([](const DnsQuery& query) {
    PacketBuilder reply = PacketBuilder::reply_to(query);
    if (query.questions[0].type == ns_t_a) {
      return reply.answer_a(query.name(), "192.0.2.1").build();
    }
    return reply
        .answer(query.name(), ns_t_ptr,
                wire_name("a-host-name-longer-than-the-last.fake.test"))
        .build();
  });
  hostent* forward = hosts_->byname("h.fake.test");
  ASSERT_NE(forward, nullptr);
  // Passes the pointer from the previous entry straight back in. The address has to be saved
  // before the new entry is written, or the query and the result could hold bytes of the new name.
  HostValue back =
      host_value(hosts_->byaddr(forward->h_addr_list[0], 4, AF_INET));
  EXPECT_EQ(back.name, "a-host-name-longer-than-the-last.fake.test");
  EXPECT_EQ(back.addresses, (std::vector<std::string>{"192.0.2.1"}));

  const unsigned char lan[] = {192, 168, 1};
  nwent* network = networks_->byaddr(lan, 24, AF_INET);
  ASSERT_NE(network, nullptr);
  // The same overlap for networks: n_addr of the first entry is the argument of the second call.
  network = networks_->byaddr(network->n_addr, 24, AF_INET);
  ASSERT_NE(network, nullptr);
  EXPECT_EQ(std::memcmp(network->n_addr, lan, sizeof lan), 0);
}

// The name asked for may be one of the last result's names, which the new
// entry's name overwrites.
TEST_F(ScriptedDns, NetworkLookupOfTheLastResultsAlias) {
  // Three kinds of question reach this script: types other than PTR get no records, a reverse name
  // gets two names, and a forward name gets a pointer back to 192.168.1.0.
  answer_with([](const DnsQuery& query) {
    PacketBuilder reply = PacketBuilder::reply_to(query);
    if (query.questions[0].type != ns_t_ptr) {
      return reply.build();
    }
    if (query.name().ends_with(".in-addr.arpa")) {
      return reply.answer(query.name(), ns_t_ptr, wire_name("first.fake.test"))
          .answer(query.name(), ns_t_ptr, wire_name("second-name.fake.test"))
          .build();
    }
    return reply
        .answer(query.name(), ns_t_ptr, wire_name("0.1.168.192.in-addr.arpa"))
        .build();
  });
  const unsigned char lan[] = {192, 168, 1};
  nwent* network = networks_->byaddr(lan, 24, AF_INET);
  ASSERT_NE(network, nullptr);
  ASSERT_NE(network->n_aliases[0], nullptr);
  // The argument is "second-name.fake.test", stored in the entry that this call replaces. The
  // expected name is that same text, so it must outlive the overwriting.
  network = networks_->byname(network->n_aliases[0], AF_INET);
  ASSERT_NE(network, nullptr);
  EXPECT_STREQ(network->n_name, "second-name.fake.test");
}

TEST_F(ScriptedDns, NetworkNamesAreNormalised) {
  // The two targets differ in case alone. Lower-casing must come before the comparison with names
  // already stored, or the second would show up as an alias.
  answer_with([](const DnsQuery& query) {
    return PacketBuilder::reply_to(query)
        .answer(query.name(), ns_t_ptr, wire_name("TenNet.Fake.TEST"))
        .answer(query.name(), ns_t_ptr, wire_name("tennet.fake.test"))
        .build();
  });
  const unsigned char ten[] = {10};
  nwent* entry = networks_->byaddr(ten, 8, AF_INET);
  ASSERT_NE(entry, nullptr);
  EXPECT_STREQ(entry->n_name, "tennet.fake.test");
  EXPECT_EQ(entry->n_aliases[0], nullptr);  // the same name again
}

// Only "d.c.b.a.in-addr.arpa" with four labels of 0 to 255 is an address.
TEST_F(ScriptedDns, NetworkTargetsThatAreNotAddresses) {
  // In turn: a label above 255, three labels, text after the suffix, five labels, and a label that
  // is not a number. Each target is a valid domain name, so the record itself parses and just the
  // address is refused.
  const char* targets[] = {"0.0.0.256.in-addr.arpa", "0.0.10.in-addr.arpa",
                           "0.0.0.10.in-addr.arpa.example",
                           "0.0.0.0.10.in-addr.arpa", "0.0.a.10.in-addr.arpa"};
  for (const char* target : targets) {
    answer_with([target](const DnsQuery& query) {
      return PacketBuilder::reply_to(query)
          .answer(query.name(), ns_t_ptr, wire_name(target))
          .build();
    });
    EXPECT_EQ(networks_->byname("net.fake.test", AF_INET), nullptr) << target;
    EXPECT_EQ(h_errno, TRY_AGAIN) << target;
  }
}

TEST_F(ScriptedDns, NetworkPointerOfTheWrongLengthIsNoRecovery) {
  // The name already ends with its zero byte, so the extra one makes the record's data longer than
  // the name it holds.
  answer_with([](const DnsQuery& query) {
    Bytes data = wire_name("tennet.fake.test");
    data.push_back(0);  // one byte more than the name
    return PacketBuilder::reply_to(query)
        .answer(query.name(), ns_t_ptr, data)
        .build();
  });
  const unsigned char ten[] = {10};
  EXPECT_EQ(networks_->byaddr(ten, 8, AF_INET), nullptr);
  EXPECT_EQ(h_errno, NO_RECOVERY);
}

// Needs no scripted server: the configured address gives no answer, and that must be reported as a
// temporary failure, not as a missing host.
TEST(DnsSourceUnreachable, IsTryAgain) {
  TempDir dir;
  dir.write("resolv2", std::string("nameserver ") + kSwitchNobody +
                           "\noptions timeout:1 attempts:1\n");
  ScopedEnv etc("ETC", dir.path().string());
  ScopedEnv options("RES_OPTIONS", std::nullopt);
  std::unique_ptr<irs_acc> acc = irs_dns_acc("");
  std::unique_ptr<irs_ho> hosts = acc->ho_map();
  EXPECT_EQ(hosts->byname("www.fake.test"), nullptr);
  EXPECT_EQ(h_errno, TRY_AGAIN);
}

// The DNS keeps no netgroups: its map is the empty one, which cannot answer.
TEST(DnsSourceNetgroups, AreTheEmptyMap) {
  TempDir dir;
  ScopedEnv etc("ETC", dir.path().string());
  std::unique_ptr<irs_acc> acc = irs_dns_acc("");
  std::unique_ptr<irs_ng> netgroups = acc->ng_map();
  ASSERT_NE(netgroups, nullptr);
  netgroups->rewind("trusted");
  const char* host = nullptr;
  const char* user = nullptr;
  const char* domain = nullptr;
  // Both calls return -1 but differ in errno: ENOENT from the walk, ENODEV from the membership
  // test.
  EXPECT_EQ(netgroups->next(&host, &user, &domain), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(netgroups->test("trusted", nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(errno, ENODEV);
}

// --- both families in one round trip ---

// What the script does with each type: an answer with its address, or an
// empty answer of an rcode.
struct FamilyScript {
  int a_rcode;     // -1: one A record
  int aaaa_rcode;  // -1: one AAAA record
};

Reply family_reply(const FamilyScript& script, const DnsQuery& query) {
  PacketBuilder reply = PacketBuilder::reply_to(query);
  const bool aaaa = query.questions[0].type == ns_t_aaaa;
  const int rcode = aaaa ? script.aaaa_rcode : script.a_rcode;
  if (rcode >= 0) {
    return messages({reply.rcode(static_cast<unsigned>(rcode)).build()});
  }
  if (aaaa) {
    reply.answer(query.name(), ns_t_aaaa, aaaa_data("2001:db8::7"));
  } else {
    reply.answer_a(query.name(), "10.0.7.1");
  }
  return messages({reply.build()});
}

// An entry's name, type and addresses and the h_errno of its lookup.
std::string looked(const hostent* host) {
  const HostValue value = host_value(host);
  std::string text = value.name + " " + std::to_string(value.addrtype);
  for (const std::string& address : value.addresses) {
    text += " " + address;
  }
  return text + " h_errno " + std::to_string(h_errno);
}

// In a round of both families the first lookup asks for A and AAAA at once
// and the second asks nothing; each family's entry and h_errno are what
// its lookup alone gives.
TEST_F(ScriptedDns, BothFamiliesInOneRoundTrip) {
  const FamilyScript scripts[] = {
      {-1, -1},
      {-1, ns_r_noerror},
      {ns_r_nxdomain, -1},
      {ns_r_nxdomain, ns_r_nxdomain},
      {ns_r_servfail, -1},
      {-1, ns_r_refused},
  };
  for (const FamilyScript& script : scripts) {
    SCOPED_TRACE(std::to_string(script.a_rcode) + " " +
                 std::to_string(script.aaaa_rcode));
    server_.set_script([script](const ReceivedQuery& received) {
      return family_reply(script, received.query);
    });
    server_.clear();
    auto look = [this](int af) {
      return looked(hosts_->byname2("both.fake.test", af));
    };
    const std::string alone[2] = {look(AF_INET), look(AF_INET6)};
    const std::size_t asked_alone = server_.queries().size();
    server_.clear();
    std::string together[2];
    {
      both_families round;
      together[0] = look(AF_INET);
      round.second();
      together[1] = look(AF_INET6);
    }
    EXPECT_EQ(together[0], alone[0]);
    EXPECT_EQ(together[1], alone[1]);
    // The same questions (a name without data may go on through the
    // search list), the first two together.
    std::vector<ReceivedQuery> queries = server_.queries();
    ASSERT_EQ(queries.size(), asked_alone);
    ASSERT_GE(queries.size(), 2u);
    EXPECT_EQ(queries[0].peer_port, queries[1].peer_port);
    EXPECT_EQ(queries[0].query.questions[0].type, ns_t_a);
    EXPECT_EQ(queries[1].query.questions[0].type, ns_t_aaaa);
  }
  // The answer kept serves its round only, for its name and family.
  server_.set_script([](const ReceivedQuery& received) {
    return family_reply({-1, -1}, received.query);
  });
  server_.clear();
  {
    both_families round;
    hosts_->byname2("both.fake.test", AF_INET6);
    round.second();
    hosts_->byname2("other.fake.test", AF_INET);
    hosts_->byname2("both.fake.test", AF_INET);
  }
  hosts_->byname2("both.fake.test", AF_INET);
  EXPECT_EQ(server_.names(),
            (std::vector<std::string>{"both.fake.test", "both.fake.test",
                                      "other.fake.test", "both.fake.test"}));
}

// With edns0 the answer buffer grows to the payload the queries offer: an
// A record behind 1000 bytes of text is kept; without it, only the first
// 1024 bytes are read and the answer gives nothing.
TEST_F(ScriptedDns, Edns0AnswersLargerThanTheClassicBuffer) {
  server_.set_script([](const ReceivedQuery& received) {
    const std::string text(250, 't');
    PacketBuilder reply = PacketBuilder::reply_to(received.query);
    for (int i = 0; i < 4; ++i) {
      reply.answer_txt(received.query.name(), text);
    }
    reply.answer_a(received.query.name(), "10.0.8.1");
    return messages({reply.build()});
  });
  for (const bool edns0 : {true, false}) {
    SCOPED_TRACE(edns0 ? "edns0" : "classic");
    dir_.write("resolv2", std::string("nameserver ") + kSwitchFake +
                              "\noptions timeout:1 attempts:1" +
                              (edns0 ? " edns0" : "") + "\n");
    SetUp();
    server_.clear();
    HostValue host = host_value(hosts_->byname2("big.fake.test", AF_INET));
    EXPECT_EQ(host.addresses, edns0 ? std::vector<std::string>{"10.0.8.1"}
                                    : std::vector<std::string>{});
    std::vector<ReceivedQuery> queries = server_.queries();
    ASSERT_EQ(queries.size(), 1u);
    EXPECT_FALSE(queries[0].tcp);
    // The OPT record ends the query; its class is the payload.
    const Bytes& wire = queries[0].query.wire;
    EXPECT_EQ(wire[11], edns0 ? 1 : 0);
    if (edns0) {
      EXPECT_EQ(wire[wire.size() - 8] << 8 | wire[wire.size() - 7], 1232);
    }
  }
}

}  // namespace
}  // namespace nsw::test
