// The resolver against knotd on today's networks: one knotd on ::1 (port
// 53) and one on 127.0.0.1 port 5353, each saying in a TXT record which it
// is. Queries, truncation to a stream, rotation between the two families,
// a server that does not answer, answers too big for a plain datagram with
// and without edns0, and A and AAAA asked together.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <nsw/dnswire/nameser.h>
#include <nsw/dnswire/ns_parse.h>
#include <nsw/resolver/internal/res_send_many.h>
#include <nsw/resolver/resolv.h>
#include "tests/common/knot_server.h"
#include "tests/resolver/resolver_test_util.h"

namespace nsw::test {
namespace {

constexpr const char* kKnot6 = "::1";
constexpr const char* kKnot4 = "127.0.0.1";
constexpr unsigned kKnot4Port = 5353;
constexpr unsigned kSilentPort = 5399;  // on ::1: bound, never read
constexpr int kManyAddresses = 60;

KnotZone networks_zone(const char* who) {
  std::string text =
      "$TTL 300\n@ SOA ns1 hostmaster 1 3600 600 86400 300\n@ NS ns1\n"
      "ns1 A 127.0.0.1\nwww A 192.0.2.1\nwww AAAA 2001:db8::1\n"
      "who TXT \"" +
      std::string(who) + "\"\n";
  for (int i = 1; i <= kManyAddresses; ++i) {
    text += "many A 10.0.0." + std::to_string(i) + "\n";
  }
  for (int i = 0; i < 4; ++i) {
    text += "big TXT \"" + std::to_string(i) + std::string(200, 'x') + "\"\n";
  }
  return {"networks.test", text};
}

class KnotPair : public testing::Environment {
 public:
  void SetUp() override {
    v6_ = std::make_unique<KnotServer>(
        kKnot6, 53, std::vector<KnotZone>{networks_zone("v6")});
    v4_ = std::make_unique<KnotServer>(
        kKnot4, kKnot4Port, std::vector<KnotZone>{networks_zone("v4")});
  }
  void TearDown() override {
    v6_.reset();
    v4_.reset();
  }

 private:
  std::unique_ptr<KnotServer> v6_;
  std::unique_ptr<KnotServer> v4_;
};

[[maybe_unused]] testing::Environment* const knot_pair =
    testing::AddGlobalTestEnvironment(new KnotPair);

const std::string kBoth = "nameserver ::1\nnameserver 127.0.0.1:5353\n";

class KnotNetworks : public DescriptorCheckedTest {
 protected:
  void release() override { state_.reset(); }

  res_state* init(const std::string& resolv2) {
    state_ = std::make_unique<ConfiguredState>(resolv2);
    return state_->get();
  }

  int query(const char* name, int type, int anslen = 4096) {
    return res_nquery(state_->get(), name, 1, type, answer_, anslen);
  }

  // Which server answered: the text of its "who" record.
  std::string who() {
    int n = query("who.networks.test", ns_t_txt);
    if (n < 0) {
      return "none";
    }
    // The answer ends with the record's text: a length byte and two bytes.
    return std::string(reinterpret_cast<const char*>(answer_ + n - 2), 2);
  }

  std::unique_ptr<ConfiguredState> state_;
  unsigned char answer_[4096] = {};
};

TEST_F(KnotNetworks, QueriesToEitherServer) {
  struct Row {
    const char* resolv2;
    const char* who;
  } rows[] = {
      {"nameserver ::1\n", "v6"},
      {"nameserver [::1]:53\n", "v6"},
      {"nameserver 127.0.0.1:5353\n", "v4"},
      {"nameserver 127.0.0.1#5353\n", "v4"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.resolv2);
    init(row.resolv2);
    EXPECT_EQ(who(), row.who);
  }
}

TEST_F(KnotNetworks, TruncationFallsBackToTheStream) {
  for (const char* server : {"::1", "127.0.0.1:5353"}) {
    SCOPED_TRACE(server);
    init(std::string("nameserver ") + server + "\n");
    int n = query("big.networks.test", ns_t_txt);
    EXPECT_GT(n, static_cast<int>(NS_PACKETSZ));
    EXPECT_FALSE(dns_header::tc(answer_));
    EXPECT_EQ(dns_header::ancount(answer_), 4u);
  }
}

TEST_F(KnotNetworks, RotationBetweenFamilies) {
  init(kBoth + "options rotate\n");
  std::string order;
  for (int i = 0; i < 3; ++i) {
    order += who() + " ";
  }
  EXPECT_EQ(order, "v4 v6 v4 ");
}

// On real sockets and real time: the silent server costs its wait of one
// second, then the other family answers.
TEST_F(KnotNetworks, ServerThatDoesNotAnswer) {
  int silent = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(silent, 0);
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_port = htons(kSilentPort);
  address.sin6_addr = in6addr_loopback;
  ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address),
            0);
  init("nameserver [::1]:" + std::to_string(kSilentPort) +
       "\nnameserver 127.0.0.1:5353\noptions timeout:1 attempts:1\n");
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(who(), "v4");
  const std::chrono::duration<double> took =
      std::chrono::steady_clock::now() - started;
  EXPECT_GT(took.count(), 0.9);
  EXPECT_LT(took.count(), 1.6);
  close(silent);
}

// Sixty addresses take about 1000 bytes: with edns0 they come in one
// datagram (igntc would keep a truncated one), without it a datagram holds
// only part of them and the whole answer comes over the stream.
TEST_F(KnotNetworks, SixtyAddressesByDatagramWithEdns0) {
  struct Row {
    const char* options;
    bool igntc;
    bool truncated;
  } rows[] = {
      {"options edns0\n", true, false},
      {"", true, true},
      {"", false, false},
  };
  for (const char* server : {"::1", "127.0.0.1:5353"}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(server) + " " + row.options +
                   (row.igntc ? "igntc" : ""));
      res_state* state =
          init(std::string("nameserver ") + server + "\n" + row.options);
      if (row.igntc) {
        state->options |= RES_IGNTC;
      }
      // The answer stays in the buffer even when it gives no address.
      int n = query("many.networks.test", ns_t_a, 1232);
      EXPECT_EQ(dns_header::tc(answer_), row.truncated);
      if (!row.truncated) {
        EXPECT_GT(n, static_cast<int>(NS_PACKETSZ));
        EXPECT_EQ(dns_header::ancount(answer_),
                  static_cast<unsigned>(kManyAddresses));
      }
    }
  }
}

// A and AAAA through the search of both types, each server in turn.
TEST_F(KnotNetworks, BothTypesTogether) {
  for (const char* server : {"::1", "127.0.0.1:5353"}) {
    SCOPED_TRACE(server);
    init(std::string("nameserver ") + server +
         "\nsearch networks.test\noptions edns0\n");
    unsigned char answers[2][1232];
    res_search_answer both[2];
    for (int i = 0; i < 2; ++i) {
      both[i].type = i == 0 ? ns_t_a : ns_t_aaaa;
      both[i].answer = answers[i];
      both[i].anslen = sizeof answers[i];
    }
    res_nsearch_both(state_->get(), "www", 1, both);
    for (int i = 0; i < 2; ++i) {
      ASSERT_GT(both[i].result, 12);
      EXPECT_EQ(dns_header::ancount(answers[i]), 1u);
      ns_msg handle{};
      ASSERT_EQ(ns_initparse(answers[i], both[i].result, &handle), 0);
      ns_record rr{};
      ASSERT_EQ(ns_parserr(&handle, ns_s_an, 0, &rr), 0);
      EXPECT_EQ(rr.type, both[i].type);
    }
  }
}

}  // namespace
}  // namespace nsw::test
