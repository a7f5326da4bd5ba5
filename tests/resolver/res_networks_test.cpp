// The transport on today's networks, on the virtual network and clock:
// servers of either family on any port, the OPT record of "edns0" and the
// retry without it, several queries in one round trip, and the search of
// two types at once. The same against knotd is in knot_networks_test.cpp.

#include <arpa/inet.h>
#include <netdb.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nsw/addrtext/inet.h>
#include <nsw/dnswire/nameser.h>
#include <nsw/resolver/herrno.h>
#include <nsw/resolver/internal/res_send_many.h>
#include <nsw/resolver/resolv.h>
#include "tests/common/open_counter.h"
#include "tests/common/virtual_network.h"
#include "tests/resolver/resolver_test_util.h"

namespace nsw::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr const char* kV6 = "2001:db8::53";
constexpr const char* kV4 = "192.0.2.53";
constexpr std::uint16_t kA = 1;
constexpr std::uint16_t kAaaa = 28;

double seconds_between(steady_clock::time_point a, steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// The payload the query's OPT record offers, when it ends with one.
std::optional<unsigned> opt_payload(const DnsQuery& query) {
  const Bytes& w = query.wire;
  if (w.size() < 12 + 11 || (w[10] << 8 | w[11]) == 0) {
    return std::nullopt;
  }
  const std::uint8_t* rr = w.data() + w.size() - 11;
  if (rr[0] != 0 || (rr[1] << 8 | rr[2]) != 41) {
    return std::nullopt;
  }
  return static_cast<unsigned>(rr[3] << 8 | rr[4]);
}

Reply answer_aaaa(const DnsQuery& query) {
  Reply reply;
  Bytes v6(16, 0);
  v6[0] = 0x20;
  v6[15] = 1;
  reply.messages.push_back(
      PacketBuilder::reply_to(query).answer(query.name(), kAaaa, v6).build());
  return reply;
}

// A for A questions, AAAA for AAAA questions.
Reply by_type(const DnsQuery& query) {
  return query.questions[0].type == kAaaa ? answer_aaaa(query)
                                          : replies::address(query);
}

Reply by_type_script(const ReceivedQuery& received) {
  return by_type(received.query);
}

using replies::truncated;

class Networks : public DescriptorCheckedTest {
 protected:
  void release() override { state_.reset(); }

  res_state* configure(const std::string& resolv2) {
    state_ = std::make_unique<ConfiguredState>(resolv2);
    return state_->get();
  }

  // Builds a query for `name` and `type` into `query`; its length.
  int build(const char* name, std::uint16_t type, unsigned char* query) {
    int n = res_nmkquery(state_->get(), 0, name, 1, type, nullptr, 0, nullptr,
                         query, 512);
    EXPECT_GT(n, 0);
    return n;
  }

  int ask(const char* name, std::uint16_t type = kA) {
    unsigned char query[512];
    int n = build(name, type, query);
    started_ = net_.clock();
    errno = 0;
    n = res_nsend(state_->get(), query, n, answer_, sizeof answer_);
    error_ = errno;
    elapsed_ = seconds_between(started_, net_.clock());
    return n;
  }

  // Sends an A and an AAAA query for `name` together.
  int ask_both(const char* name, res_send_query out[2]) {
    build(name, kA, queries_[0]);
    build(name, kAaaa, queries_[1]);
    for (int i = 0; i < 2; ++i) {
      out[i] = {queries_[i], static_cast<int>(query_size(queries_[i])),
                answers_[i], sizeof answers_[i]};
    }
    started_ = net_.clock();
    int n = res_nsend_many(state_->get(), out, 2);
    elapsed_ = seconds_between(started_, net_.clock());
    return n;
  }

  // Searches `name` for an A and an AAAA record together, into answers_.
  void search_both(const char* name, res_search_answer both[2]) {
    for (int i = 0; i < 2; ++i) {
      both[i].type = i == 0 ? kA : kAaaa;
      both[i].answer = answers_[i];
      both[i].anslen = sizeof answers_[i];
    }
    res_nsearch_both(state_->get(), name, 1, both);
  }

  static std::size_t query_size(const unsigned char* query) {
    // A header and one question of an uncompressed name.
    std::size_t at = 12;
    while (query[at] != 0) {
      at += query[at] + 1u;
    }
    return at + 1 + 4;
  }

  VirtualNetwork net_;
  std::unique_ptr<ConfiguredState> state_;
  unsigned char answer_[4096] = {};
  unsigned char queries_[2][512] = {};
  unsigned char answers_[2][1024] = {};
  steady_clock::time_point started_;
  double elapsed_ = 0;
  int error_ = 0;
};

// --- either family, any port ---

TEST_F(Networks, ServersOfEitherFamilyOnAnyPort) {
  VirtualServer& v6 = net_.serve(kV6, {}, 5353);
  VirtualServer& v4 = net_.serve(kV4, {}, 5353);
  configure(std::string("nameserver [") + kV6 + "]:5353\nnameserver " + kV4 +
            ":5353\n");
  ASSERT_GT(ask("www.example.test"), 12);
  EXPECT_EQ(v6.queries().size(), 1u);
  EXPECT_TRUE(v4.queries().empty());
  // A silent IPv6 server costs its wait; the IPv4 one answers.
  v6.set_script([](auto&) { return replies::silence(); });
  ASSERT_GT(ask("www.example.test"), 12);
  EXPECT_EQ(v4.queries().size(), 1u);
  EXPECT_NEAR(elapsed_, 5.0, 0.1);
  // Nothing on port 53 of those addresses: both are refused.
  configure(std::string("nameserver ") + kV6 + "\nnameserver " + kV4 + "\n");
  EXPECT_EQ(ask("www.example.test"), -1);
  EXPECT_EQ(error_, ECONNREFUSED);
}

// On a system without IPv6 an IPv6 server cannot be asked, but the IPv4
// servers after it still are, by datagram and by stream.
TEST_F(Networks, AFamilyTheSystemLacksSkipsItsServers) {
  net_.without_family(AF_INET6);
  net_.serve(kV6, {}, 5353);
  VirtualServer& v4 = net_.serve(kV4, {}, 5353);
  res_state* state = configure(std::string("nameserver [") + kV6 +
                               "]:5353\nnameserver " + kV4 + ":5353\n");
  for (const unsigned long stream : {0UL, RES_USEVC}) {
    SCOPED_TRACE(stream);
    state->options |= stream;
    const std::size_t before = v4.queries().size();
    ASSERT_GT(ask("www.example.test"), 12);
    EXPECT_EQ(v4.queries().size(), before + 1);
  }
  // With no other server, no server could be reached.
  configure(std::string("nameserver ") + kV6 + "\n");
  EXPECT_EQ(ask("www.example.test"), -1);
  EXPECT_EQ(error_, ECONNREFUSED);
}

TEST_F(Networks, TruncationGoesToTheSameServersStream) {
  VirtualServer& v6 = net_.serve(
      kV6,
      [](const ReceivedQuery& q) {
        return q.tcp ? replies::address(q.query) : truncated(q.query);
      },
      5353);
  configure(std::string("nameserver [") + kV6 + "]:5353\n");
  ASSERT_GT(ask("www.example.test"), 12);
  ASSERT_EQ(v6.queries().size(), 2u);
  EXPECT_FALSE(v6.queries()[0].tcp);
  EXPECT_TRUE(v6.queries()[1].tcp);
}

// A kept stream is known to lead to its server (getpeername of an IPv6
// peer), so it carries every query of a stay-open state.
TEST_F(Networks, KeptStreamToAnIpv6Server) {
  VirtualServer& v6 = net_.serve(kV6, {}, 5353);
  res_state* state = configure(std::string("nameserver [") + kV6 + "]:5353\n");
  state->options |= RES_USEVC | RES_STAYOPEN;
  for (int i = 0; i < 3; ++i) {
    ASSERT_GT(ask("www.example.test"), 12);
  }
  ASSERT_EQ(v6.queries().size(), 3u);
  EXPECT_EQ(v6.queries()[0].peer_port, v6.queries()[2].peer_port);
  res_nclose(state);
}

TEST_F(Networks, RotationBetweenFamilies) {
  VirtualServer& v6 = net_.serve(kV6);
  VirtualServer& v4 = net_.serve(kV4, {}, 5353);
  configure(std::string("nameserver ") + kV6 + "\nnameserver " + kV4 +
            ":5353\noptions rotate\n");
  std::string order;
  for (int i = 0; i < 4; ++i) {
    const std::size_t before = v6.queries().size();
    ASSERT_GT(ask("www.example.test"), 12);
    order += v6.queries().size() > before ? '6' : '4';
  }
  EXPECT_EQ(order, "4646");
  EXPECT_EQ(v4.queries().size(), 2u);
}

TEST_F(Networks, DebugLinesShowThePort) {
  net_.serve(kV6, {}, 5353);
  res_state* state = configure(std::string("nameserver [") + kV6 + "]:5353\n");
  state->options |= RES_DEBUG;
  CapturedStdout out;
  ASSERT_GT(ask("www.example.test"), 12);
  EXPECT_NE(out.take().find(";; Querying server (# 1) address = "
                            "[2001:db8::53]:5353\n"),
            std::string::npos);
}

TEST(Matching, OurServerOfEitherFamily) {
  res_state state{};
  res_sockaddr_union servers[3] = {};
  servers[0].sin6.sin6_family = AF_INET6;
  servers[0].sin6.sin6_port = htons(5353);
  nsw::inet_pton(AF_INET6, "2001:db8::1", &servers[0].sin6.sin6_addr);
  servers[1].sin6 = servers[0].sin6;
  servers[1].sin6.sin6_port = htons(53);
  nsw::inet_pton(AF_INET6, "fe80::1", &servers[1].sin6.sin6_addr);
  servers[1].sin6.sin6_scope_id = 2;
  servers[2].sin6 = servers[0].sin6;
  servers[2].sin6.sin6_port = htons(54);
  servers[2].sin6.sin6_addr = in6addr_any;
  ASSERT_EQ(res_setservers(&state, servers, 3), 3);
  struct Row {
    const char* address;
    unsigned port;
    std::uint32_t scope;
    int ours;
  } rows[] = {
      {"2001:db8::1", 5353, 0, 1},
      {"2001:db8::1", 53, 0, 0},    // another port
      {"2001:db8::2", 5353, 0, 0},  // another address
      {"fe80::1", 53, 2, 1},
      {"fe80::1", 53, 3, 0},       // another link
      {"2001:db8::77", 54, 0, 1},  // "::" stands for any address
      {"::ffff:2001:db8", 5353, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.address);
    sockaddr_in6 from{};
    from.sin6_family = AF_INET6;
    from.sin6_port = htons(static_cast<std::uint16_t>(row.port));
    from.sin6_scope_id = row.scope;
    nsw::inet_pton(AF_INET6, row.address, &from.sin6_addr);
    EXPECT_EQ(res_ourserver_p(&state, reinterpret_cast<sockaddr_in*>(&from)),
              row.ours);
  }
  // An IPv4 sender is not an IPv6 server.
  sockaddr_in v4{};
  v4.sin_family = AF_INET;
  v4.sin_port = htons(54);
  EXPECT_EQ(res_ourserver_p(&state, &v4), 0);
}

// --- EDNS0 ---

TEST_F(Networks, QueriesOfferTheirPayload) {
  VirtualServer& server = net_.serve(kV4);
  struct Row {
    const char* options;
    int answer_size;
    std::optional<unsigned> offered;
  } rows[] = {
      {"", 4096, std::nullopt},
      {"options edns0\n", 4096, 1232},
      {"options edns0 edns-payload:4096\n", 4096, 4096},
      {"options edns0 edns-payload:4096\n", 1500, 1500},  // what fits
      {"options edns0\n", 100, 512},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.options) + std::to_string(row.answer_size));
    server.clear();
    res_state* state =
        configure(std::string("nameserver ") + kV4 + "\n" + row.options);
    ASSERT_GT(
        res_nquery(state, "www.example.test", 1, kA, answer_, row.answer_size),
        12);
    ASSERT_EQ(server.queries().size(), 1u);
    EXPECT_EQ(opt_payload(server.queries()[0].query), row.offered);
  }
}

// A server that answers FORMERR, NOTIMP or SERVFAIL to a query with an
// OPT record is asked again, once, without it; by datagram and by stream.
TEST_F(Networks, RefusedOptIsAskedAgainWithout) {
  for (unsigned rcode : {1u, 2u, 4u}) {
    for (const bool stream : {false, true}) {
      SCOPED_TRACE(std::to_string(rcode) + (stream ? " stream" : ""));
      VirtualServer& server = net_.serve(kV4, [rcode](const ReceivedQuery& q) {
        return opt_payload(q.query) ? replies::rcode(q.query, rcode)
                                    : replies::address(q.query);
      });
      res_state* state = configure(std::string("nameserver ") + kV4 +
                                   "\noptions edns0 attempts:1\n");
      if (stream) {
        state->options |= RES_USEVC;
      }
      ASSERT_GT(res_nquery(state, "www.example.test", 1, kA, answer_, 1232),
                12);
      ASSERT_EQ(server.queries().size(), 2u);
      EXPECT_TRUE(opt_payload(server.queries()[0].query));
      EXPECT_FALSE(opt_payload(server.queries()[1].query));
      EXPECT_EQ(server.queries()[1].tcp, stream);
      EXPECT_EQ(server.queries()[0].query.id, server.queries()[1].query.id);
    }
  }
}

TEST_F(Networks, OptIsDroppedOnceAndOnlyWithEdns0) {
  VirtualServer& server = net_.serve(
      kV4, [](const ReceivedQuery& q) { return replies::rcode(q.query, 1); });
  res_state* state =
      configure(std::string("nameserver ") + kV4 + "\noptions edns0\n");
  EXPECT_EQ(res_nquery(state, "www.example.test", 1, kA, answer_, 1232), -1);
  EXPECT_EQ(state->last_h_errno, NO_RECOVERY);
  EXPECT_EQ(server.queries().size(), 2u);  // FORMERR is an answer: no retry
  // A refusal is not a sign of a server that does not know the record.
  server.clear();
  server.set_script(
      [](const ReceivedQuery& q) { return replies::rcode(q.query, 5); });
  EXPECT_EQ(res_nquery(state, "www.example.test", 1, kA, answer_, 1232), -1);
  EXPECT_EQ(server.queries().size(), 2u);  // two passes, OPT in both
  EXPECT_TRUE(opt_payload(server.queries()[1].query));
  // Without edns0 a query is sent as it was built.
  state->options &= ~RES_USE_EDNS0;
  server.clear();
  server.set_script(
      [](const ReceivedQuery& q) { return replies::rcode(q.query, 1); });
  EXPECT_EQ(res_nquery(state, "www.example.test", 1, kA, answer_, 1232), -1);
  EXPECT_EQ(server.queries().size(), 1u);
}

// --- queries sent together ---

// Both queries leave on one socket before either answer is waited for;
// the answers are taken in the order they come.
TEST_F(Networks, TwoQueriesOneSocketOneWait) {
  std::vector<steady_clock::time_point> arrived;
  VirtualServer& server =
      net_.serve(kV4, [this, &arrived](const ReceivedQuery& q) {
        arrived.push_back(net_.clock());
        Reply reply = by_type(q.query);
        reply.delay = milliseconds(30);
        return reply;
      });
  configure(std::string("nameserver ") + kV4 + "\n");
  res_send_query out[2];
  EXPECT_EQ(ask_both("www.example.test", out), 2);
  ASSERT_EQ(server.queries().size(), 2u);
  EXPECT_EQ(server.queries()[0].peer_port, server.queries()[1].peer_port);
  // The second query left before the first answer came back.
  ASSERT_EQ(arrived.size(), 2u);
  EXPECT_LT(arrived[1] - arrived[0], milliseconds(1));
  for (int i = 0; i < 2; ++i) {
    ASSERT_GT(out[i].result, 12);
    EXPECT_EQ(dns_header::id(answers_[i]), dns_header::id(queries_[i]));
  }
  EXPECT_EQ(dns_header::ancount(answers_[1]), 1u);
  EXPECT_EQ(answers_[1][out[1].result - 16 - 2], 0);  // AAAA rdlength 16
}

// Each query goes on by itself: the one answered is not asked again, the
// other takes its own way through the servers.
TEST_F(Networks, EachQueryGoesOnByItself) {
  struct Row {
    const char* label;
    Script aaaa_at_a;  // what server A does with the AAAA query
    std::vector<std::string> at_a;
    std::vector<std::string> at_b;
    double elapsed;
  } rows[] = {
      {"silent",
       [](auto&) { return replies::silence(); },
       {"udp A", "udp AAAA"},
       {"udp AAAA"},
       5.0},
      {"refused",
       [](auto& q) { return replies::rcode(q.query, 5); },
       {"udp A", "udp AAAA"},
       {"udp AAAA"},
       0.0},
      {"truncated",
       [](const ReceivedQuery& q) {
         return q.tcp ? answer_aaaa(q.query) : truncated(q.query);
       },
       {"udp A", "udp AAAA", "tcp AAAA"},
       {},
       0.0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    auto log = [](const VirtualServer& s) {
      std::vector<std::string> seen;
      for (const ReceivedQuery& q : s.queries()) {
        seen.push_back(std::string(q.tcp ? "tcp " : "udp ") +
                       (q.query.questions[0].type == kA ? "A" : "AAAA"));
      }
      return seen;
    };
    Script aaaa = row.aaaa_at_a;
    VirtualServer& a = net_.serve(kFakeA, [aaaa](const ReceivedQuery& q) {
      return q.query.questions[0].type == kA ? replies::address(q.query)
                                             : aaaa(q);
    });
    VirtualServer& b = net_.serve(kFakeB, by_type_script);
    configure(std::string("nameserver ") + kFakeA + "\nnameserver " + kFakeB +
              "\n");
    res_send_query out[2];
    EXPECT_EQ(ask_both("www.example.test", out), 2);
    EXPECT_EQ(log(a), row.at_a);
    EXPECT_EQ(log(b), row.at_b);
    EXPECT_NEAR(elapsed_, row.elapsed, 0.01);
    EXPECT_GT(out[0].result, 12);
    EXPECT_GT(out[1].result, 12);
  }
}

TEST_F(Networks, TogetherEveryFailureIsTheQuerysOwn) {
  VirtualServer& a = net_.serve(kFakeA, [](const ReceivedQuery& q) {
    return q.query.questions[0].type == kA ? replies::address(q.query)
                                           : replies::silence();
  });
  configure(std::string("nameserver ") + kFakeA +
            "\noptions timeout:1 attempts:2\n");
  res_send_query out[2];
  EXPECT_EQ(ask_both("www.example.test", out), 1);
  EXPECT_GT(out[0].result, 12);
  EXPECT_EQ(out[1].result, -1);
  EXPECT_EQ(out[1].error, ETIMEDOUT);
  EXPECT_EQ(a.queries().size(), 3u);  // A once; AAAA in both passes
  EXPECT_NEAR(elapsed_, 2.0, 0.01);
  // No server at all: both fail as res_nsend would.
  configure(std::string("nameserver ") + kNobodyA + "\n");
  EXPECT_EQ(ask_both("www.example.test", out), 0);
  EXPECT_EQ(out[0].error, ECONNREFUSED);
  EXPECT_EQ(out[1].error, ECONNREFUSED);
}

// A hook sees one query and one server at a time.
TEST_F(Networks, HooksSendOneAtATime) {
  VirtualServer& server = net_.serve(kV4, by_type_script);
  res_state* state = configure(std::string("nameserver ") + kV4 + "\n");
  static int calls = 0;
  calls = 0;
  state->qhook = [](sockaddr_in**, const unsigned char**, int*, unsigned char*,
                    int, int*) {
    ++calls;
    return hook_go_ahead;
  };
  res_send_query out[2];
  EXPECT_EQ(ask_both("www.example.test", out), 2);
  EXPECT_EQ(calls, 2);
  ASSERT_EQ(server.queries().size(), 2u);
  EXPECT_NE(server.queries()[0].peer_port, server.queries()[1].peer_port);
}

// --- the search of two types ---

struct SearchCase {
  const char* label;
  const char* name;
  // The rcode (or 0 with an answer, -1 for none at all) of each question
  // "name type": anything not listed is NXDOMAIN.
  std::vector<std::pair<std::string, int>> script;
};

const SearchCase kSearchCases[] = {
    {"both at the first domain",
     "www",
     {{"www.a.test 1", 0}, {"www.a.test 28", 0}}},
    {"each at its own domain",
     "www",
     {{"www.a.test 1", 0}, {"www.a.test 28", -1}, {"www.b.test 28", 0}}},
    {"no data for one", "www", {{"www.a.test 1", 0}, {"www.a.test 28", -1}}},
    {"nowhere", "www", {}},
    {"server failure on the way",
     "www",
     {{"www.a.test 28", 2}, {"www.b.test 1", 0}, {"www.b.test 28", 0}}},
    {"as it is first", "www.sub", {{"www.sub 1", 0}, {"www.sub.a.test 28", 0}}},
    {"a trailing dot", "www.", {{"www 28", 0}}},
    {"refused everywhere", "www", {{"www.a.test 1", 5}, {"www.a.test 28", 5}}},
};

// Two searches taken together end as each would alone: the same answer
// length and the same h_errno, asking the same questions.
TEST_F(Networks, SearchOfBothTypesEndsAsEachAlone) {
  for (const SearchCase& c : kSearchCases) {
    SCOPED_TRACE(c.label);
    auto script = [&c](const ReceivedQuery& q) {
      const DnsQuestion& question = q.query.questions[0];
      const std::string key =
          question.name + " " + std::to_string(question.type);
      for (const auto& [asked, rcode] : c.script) {
        if (asked == key) {
          if (rcode == 0) return by_type(q.query);
          return replies::rcode(q.query, rcode < 0 ? 0 : rcode);
        }
      }
      return replies::rcode(q.query, 3);
    };
    VirtualServer& server = net_.serve(kV4, script);
    res_state* state =
        configure(std::string("nameserver ") + kV4 +
                  "\nsearch a.test b.test\noptions attempts:1\n");
    struct Alone {
      int result;
      int h_error;
      std::vector<std::string> asked;
    } alone[2];
    const std::uint16_t types[2] = {kA, kAaaa};
    for (int i = 0; i < 2; ++i) {
      server.clear();
      alone[i].result = res_nsearch(state, c.name, 1, types[i], answers_[i],
                                    sizeof answers_[i]);
      alone[i].h_error = state->last_h_errno;
      alone[i].asked = server.names();
    }
    server.clear();
    res_search_answer both[2];
    for (int i = 0; i < 2; ++i) {
      both[i].type = types[i];
      both[i].answer = answers_[i];
      both[i].anslen = sizeof answers_[i];
    }
    res_nsearch_both(state, c.name, 1, both);
    std::vector<std::string> asked[2];
    for (const ReceivedQuery& q : server.queries()) {
      asked[q.query.questions[0].type == kA ? 0 : 1].push_back(q.query.name());
    }
    for (int i = 0; i < 2; ++i) {
      SCOPED_TRACE(types[i]);
      EXPECT_EQ(both[i].result, alone[i].result);
      EXPECT_EQ(both[i].h_error, alone[i].h_error);
      EXPECT_EQ(asked[i], alone[i].asked);
    }
    EXPECT_EQ(state->last_h_errno, both[0].h_error);
    EXPECT_EQ(h_errno, both[0].h_error);
  }
}

// The steps both searches take go out in one round trip each.
TEST_F(Networks, SearchStepsTakenTogetherShareARoundTrip) {
  VirtualServer& server = net_.serve(kV4, [](const ReceivedQuery& q) {
    if (q.query.name() == "www.b.test") return by_type(q.query);
    return replies::rcode(q.query, 3);
  });
  configure(std::string("nameserver ") + kV4 + "\nsearch a.test b.test\n");
  res_search_answer both[2];
  search_both("www", both);
  EXPECT_GT(both[0].result, 12);
  EXPECT_GT(both[1].result, 12);
  ASSERT_EQ(server.queries().size(), 4u);
  for (int step = 0; step < 2; ++step) {
    EXPECT_EQ(server.queries()[2 * step].peer_port,
              server.queries()[2 * step + 1].peer_port);
    EXPECT_EQ(server.queries()[2 * step].query.name(),
              server.queries()[2 * step + 1].query.name());
  }
}

// A host alias replaces the name for both types, and its file is read
// once for the two.
TEST_F(Networks, SearchOfBothTypesReadsTheHostAliasOnce) {
  VirtualServer& server =
      net_.serve(kV4, [](const ReceivedQuery& q) { return by_type(q.query); });
  configure(std::string("nameserver ") + kV4 +
            "\nsearch a.test\noptions attempts:1\n");
  TempDir dir;
  const std::string aliases = dir.write("aliases", "office gw.b.test\n");
  ScopedEnv env("HOSTALIASES", aliases);
  OpenCounter opens(aliases);
  res_search_answer both[2];
  search_both("office", both);
  EXPECT_GT(both[0].result, 12);
  EXPECT_GT(both[1].result, 12);
  EXPECT_EQ(server.names(),
            (std::vector<std::string>{"gw.b.test", "gw.b.test"}));
  EXPECT_EQ(opens.take(), 1);
}

}  // namespace
}  // namespace nsw::test
