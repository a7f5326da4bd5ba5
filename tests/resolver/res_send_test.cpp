// The query transport against scripted fake servers: datagrams, retries and
// their schedule, ignored answers, rejections, truncation and the stream
// exchange, rotation, hooks, limits and diagnostics. The exchanges that
// take time (time-outs, late or slow answers, floods) run on a virtual
// network and clock; a few time-outs run on real sockets and real time.
// Every test ends with as many open descriptors as it began with.

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <nsw/addrtext/inet.h>
#include <nsw/dnswire/nameser.h>
#include <nsw/resolver/detail/res_send.h>
#include <nsw/resolver/resolv.h>
#include "tests/common/fake_dns_server.h"
#include "tests/common/virtual_network.h"
#include "tests/resolver/resolver_test_util.h"

namespace nsw::test {
namespace {

using std::chrono::duration;
using std::chrono::steady_clock;

// Positive when b is the later time.
double seconds_between(steady_clock::time_point a, steady_clock::time_point b) {
  return duration<double>(b - a).count();
}

// The last A record's address of an answer, as text ("" if none).
std::string last_address(const unsigned char* answer, int length) {
  // Needs the 12-byte header and a 4-byte address. The address is taken from the end of the
  // message, so an A record must come last, and length must not exceed the bytes really stored:
  // the length of an oversized stream answer is larger than the buffer and must not be passed
  // here.
  if (length < 16) {
    return "";
  }
  char text[INET_ADDRSTRLEN];
  nsw::inet_ntop(AF_INET, answer + length - 4, text, sizeof text);
  return text;
}

Reply answer_with(const DnsQuery& query, const char* address) {
  return replies::address(query, address);
}

using replies::truncated;

class Transport : public DescriptorCheckedTest {
 protected:
  // The state goes before the servers. Tests that loop over rows do the same two steps by hand, to
  // free the address for the next row's server.
  void release() override {
    state_.reset();
    servers_.clear();
  }

  // The reference stays valid while more servers are added, because the vector holds pointers; it
  // ends with servers_.clear(). Without a script the server answers an address query with
  // 192.0.2.1.
  FakeDnsServer& serve(const char* address, Script script = {}) {
    servers_.push_back(
        std::make_unique<FakeDnsServer>(address, std::move(script)));
    return *servers_.back();
  }

  // The order of the addresses is the order in which the servers are asked, unless rotation is on.
  // The returned pointer dies with state_.
  res_state* configure(const std::vector<std::string>& servers,
                       const std::string& extra = "") {
    state_ = std::make_unique<ConfiguredState>(resolv2_for(servers, extra));
    return state_->get();
  }

  // Builds a query for `name` (type A) and sends it.
  int ask(const char* name, int answer_size = sizeof answer_) {
    // The query is kept in the fixture, so a test can compare its identifier with that of the
    // answer.
    query_length_ = res_nmkquery(state_->get(), 0, name, 1, 1, nullptr, 0,
                                 nullptr, query_, sizeof query_);
    EXPECT_GT(query_length_, 0);
    return send_query(answer_size);
  }

  int send_query(int answer_size = sizeof answer_) {
    errno = 0;
    started_ = clock_now();
    int n =
        res_nsend(state_->get(), query_, query_length_, answer_, answer_size);
    error_ = errno;
    elapsed_ = seconds_between(started_, clock_now());
    return n;
  }

  // The clock the times of queries and calls are read from.
  virtual steady_clock::time_point clock_now() { return steady_clock::now(); }

  std::unique_ptr<ConfiguredState> state_;
  std::vector<std::unique_ptr<FakeDnsServer>> servers_;
  unsigned char query_[1024] = {};
  int query_length_ = 0;
  // The size matters: the oversized-answer tests count on more than 1024 bytes not fitting.
  unsigned char answer_[1024] = {};
  // Meaningful after a result of -1; a successful call may leave a value from an attempt that
  // failed on the way.
  int error_ = 0;
  double elapsed_ = 0;
  steady_clock::time_point started_;
};

// The transport on a virtual network and clock: its waits take no real
// time, and the times measured (elapsed_, a query's `when`) are virtual.
class VirtualTransport : public Transport {
 protected:
  VirtualServer& serve(const char* address, Script script = {}) {
    return net_.serve(address, std::move(script));
  }
  steady_clock::time_point clock_now() override { return net_.clock(); }

  VirtualNetwork net_;
};

TEST_F(Transport, AnswersByDatagram) {
  FakeDnsServer& a = serve(kFakeA);
  configure({kFakeA});
  // Counted with the server and state already in place, so a difference can come from the call
  // alone.
  int before = open_descriptor_count();
  int n = ask("www.example.test");
  ASSERT_GT(n, 12);
  EXPECT_EQ(dns_header::id(answer_), dns_header::id(query_));
  EXPECT_EQ(last_address(answer_, n), "192.0.2.1");
  ASSERT_EQ(a.queries().size(), 1u);
  EXPECT_FALSE(a.queries()[0].tcp);
  EXPECT_EQ(a.names(), (std::vector<std::string>{"www.example.test"}));
  // Without "styopn" nothing stays open after the call.
  EXPECT_EQ(open_descriptor_count(), before);
}

// Two queries from the same source port, with one descriptor more than before, show that the
// socket was reused and not reopened.
TEST_F(Transport, StayOpenKeepsOneSocketPerServer) {
  FakeDnsServer& a = serve(kFakeA);
  res_state* state = configure({kFakeA});
  state->options |= RES_STAYOPEN;
  int before = open_descriptor_count();
  ASSERT_GT(ask("one.example.test"), 0);
  EXPECT_EQ(open_descriptor_count(), before + 1);
  ASSERT_GT(ask("two.example.test"), 0);
  EXPECT_EQ(open_descriptor_count(), before + 1);
  ASSERT_EQ(a.queries().size(), 2u);
  EXPECT_EQ(a.queries()[0].peer_port, a.queries()[1].peer_port);
  res_nclose(state);
  EXPECT_EQ(open_descriptor_count(), before);
  // A closed state reopens on demand.
  ASSERT_GT(ask("three.example.test"), 0);
  // A new source port means a new socket was opened after res_nclose.
  EXPECT_NE(a.queries()[2].peer_port, a.queries()[0].peer_port);
}

// Returns once `address` has answered a query of its own: the fake server
// handles requests one at a time, so everything it was sending before has
// been sent.
void wait_for_server(const char* address) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(53);
  server.sin_addr.s_addr = nsw::inet_addr(address);
  Bytes query = make_query(0x5a5a, "barrier.example.test", 1);
  sendto(fd, query.data(), query.size(), 0,
         reinterpret_cast<sockaddr*>(&server), sizeof server);
  fd_set readers;
  FD_ZERO(&readers);
  FD_SET(fd, &readers);
  timeval wait = {1, 0};
  EXPECT_EQ(select(fd + 1, &readers, nullptr, nullptr, &wait), 1);
  close(fd);
}

TEST_F(Transport, KeptSocketTakesNothingQueuedBeforeTheQuery) {
  // After the first answer the server sends more to the kept socket: a
  // forged answer to the next query (its id is known here: the ids follow
  // a key read from a file), or enough old answers to fill the receive
  // buffer. The next query is answered by its own answer, at once.
  TempDir dir;
  const std::string key = dir.write("key", std::string(32, 'k')).string();
  struct Row {
    const char* label;
    std::size_t stale;  // old answers; none: a forged one instead
  } rows[] = {{"forged answer to the next query", 0},
              {"a full buffer of old answers", 2000}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    res_state* state = configure({kFakeA}, "options timeout:1 attempts:1\n");
    state->options |= RES_STAYOPEN;
    unsigned next_id = 0;
    {
      DeviceOnly only(key);
      res_randomid();
      next_id = res_randomid();
    }
    DeviceOnly only(key);  // the two queries get the two ids above
    serve(kFakeA, [&](const ReceivedQuery& r) {
      Reply reply = answer_with(r.query, "192.0.2.1");
      if (r.query.name() != "one.example.test") {
        return reply;
      }
      DnsQuery next = r.query;
      next.id = static_cast<std::uint16_t>(next_id);
      next.questions[0].name = "two.example.test";
      Bytes forged = answer_with(next, "10.0.0.99").messages[0];
      if (row.stale == 0) {
        reply.messages.push_back(forged);
      } else {
        reply.messages.resize(1 + row.stale, reply.messages[0]);
      }
      return reply;
    });
    ASSERT_GT(ask("one.example.test"), 0);
    wait_for_server(kFakeA);
    int n = ask("two.example.test");
    ASSERT_GT(n, 0);
    EXPECT_EQ(last_address(answer_, n), "192.0.2.1");
    EXPECT_LT(elapsed_, 0.5);
    state_.reset();
    servers_.clear();
  }
}

TEST_F(Transport, InitialisingAgainClosesKeptSockets) {
  serve(kFakeA);
  res_state* state = configure({kFakeA});
  state->options |= RES_STAYOPEN;
  ASSERT_GT(ask("one.example.test"), 0);  // keeps a datagram socket
  state->options |= RES_USEVC;
  ASSERT_GT(ask("two.example.test"), 0);  // and a stream
  const int kept[] = {state->server_cache.sockets[0], state->stream_socket};
  for (int fd : kept) {
    ASSERT_NE(fcntl(fd, F_GETFD), -1);
  }
  EXPECT_EQ(res_ninit(state), 0);
  for (int fd : kept) {
    EXPECT_EQ(fcntl(fd, F_GETFD), -1) << fd;  // closed, not forgotten
  }
  EXPECT_EQ(state->stream_socket, -1);
  int before = open_descriptor_count();
  // A state that was never initialised holds nothing: a zero-filled one
  // names descriptor 0, which stays open.
  res_state zeroed;
  std::memset(static_cast<void*>(&zeroed), 0, sizeof zeroed);
  EXPECT_EQ(res_ninit(&zeroed), 0);
  EXPECT_NE(fcntl(0, F_GETFD), -1);
  // Nothing opened; the fake server's thread may meanwhile close the
  // stream it accepted, so the count may fall.
  EXPECT_LE(open_descriptor_count(), before);
}

TEST_F(VirtualTransport, RetryScheduleOverTwoSilentServers) {
  VirtualServer& a = serve(kFakeA, [](auto&) { return replies::silence(); });
  VirtualServer& b = serve(kFakeB, [](auto&) { return replies::silence(); });
  configure({kFakeA, kFakeB}, "options timeout:1 attempts:2\n");
  EXPECT_EQ(ask("www.example.test"), -1);
  EXPECT_EQ(error_, ETIMEDOUT);
  // Datagrams go A, B, A, B, one wait of one second after each.
  std::vector<std::pair<char, steady_clock::time_point>> sent;
  for (const ReceivedQuery& q : a.queries()) {
    sent.emplace_back('A', q.when);
  }
  for (const ReceivedQuery& q : b.queries()) {
    sent.emplace_back('B', q.when);
  }
  std::sort(sent.begin(), sent.end(),
            [](auto& x, auto& y) { return x.second < y.second; });
  std::string order;
  for (auto& [server, when] : sent) {
    order += server;
  }
  EXPECT_EQ(order, "ABAB");
  ASSERT_EQ(sent.size(), 4u);
  std::vector<steady_clock::time_point> times = {started_};
  for (auto& entry : sent) {
    times.push_back(entry.second);
  }
  times.push_back(started_ + std::chrono::duration_cast<steady_clock::duration>(
                                 duration<double>(elapsed_)));
  for (std::size_t i = 2; i < times.size(); ++i) {
    double wait = seconds_between(times[i - 1], times[i]);
    EXPECT_GT(wait, 0.9) << "wait " << i - 1;
    EXPECT_LT(wait, 1.5) << "wait " << i - 1;
  }
  for (const ReceivedQuery& q : a.queries()) {
    EXPECT_FALSE(q.tcp);
  }
}

TEST_F(Transport, SilentDatagramServerTimesOut) {
  // On real sockets and real time: a silent server costs one wait.
  FakeDnsServer& a = serve(kFakeA, [](auto&) { return replies::silence(); });
  configure({kFakeA}, "options timeout:1 attempts:1\n");
  EXPECT_EQ(ask("www.example.test"), -1);
  EXPECT_EQ(error_, ETIMEDOUT);
  EXPECT_GT(elapsed_, 0.9);
  EXPECT_LT(elapsed_, 1.6);
  EXPECT_EQ(a.queries().size(), 1u);
}

// The rows fit one rule: the timeout is doubled once per place, divided by the server count for
// places after the first, and never below one second. So 5 at place 2 of 3 gives 20 / 3 = 6, 30
// gives 120 / 3 = 40, and 1 at place 1 gives 2 / 3 = 0, raised to 1.
TEST(WaitSchedule, Table) {
  struct Row {
    int timeout, place, count;
    long long seconds;
  } rows[] = {
      {5, 0, 3, 5}, {5, 1, 3, 3}, {5, 2, 3, 6},  // the default, three servers
      {5, 0, 1, 5}, {5, 0, 2, 5}, {5, 1, 2, 5},  {1, 1, 3, 1},
      {1, 2, 3, 1}, {0, 0, 1, 1}, {-4, 0, 1, 1}, {30, 2, 3, 40},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(res_wait_seconds(row.timeout, row.place, row.count), row.seconds)
        << row.timeout << " " << row.place << " " << row.count;
  }
}

TEST_F(Transport, NoServerReachable) {
  // Waiting out each attempt would take four seconds, two servers in two passes of one second, so
  // the 0.9 limit below shows that a refusal ends its wait early.
  configure({kNobodyA, kNobodyB}, "options timeout:1 attempts:2\n");
  EXPECT_EQ(ask("www.example.test"), -1);
  EXPECT_EQ(error_, ECONNREFUSED);
  EXPECT_LT(elapsed_, 0.9);  // refusals are not waited for
}

struct IgnoredCase {
  const char* label;
  Reply (*bad)(const DnsQuery&);
  bool datagram_only;  // a stream has one peer: the server
};

const IgnoredCase kIgnored[] = {
    {"wrong id",
     [](const DnsQuery& q) {
       DnsQuery other = q;
       // The cast wraps at 16 bits, so identifier 0xffff becomes 0 and still differs.
       other.id = static_cast<std::uint16_t>(q.id + 1);
       return answer_with(other, "192.0.2.66");
     },
     false},
    {"wrong question",
     [](const DnsQuery& q) {
       DnsQuery other = q;
       other.questions[0].name = "elsewhere.example.test";
       return answer_with(other, "192.0.2.66");
     },
     false},
    {"wrong type",
     [](const DnsQuery& q) {
       DnsQuery other = q;
       // Type 28 is AAAA while the query asks for type 1: the name matches and the type alone is
       // wrong.
       other.questions[0].type = 28;
       return answer_with(other, "192.0.2.66");
     },
     false},
    {"wrong class",
     [](const DnsQuery& q) {
       DnsQuery other = q;
       other.questions[0].qclass = 3;
       return answer_with(other, "192.0.2.66");
     },
     false},
    {"question that cannot be read",
     [](const DnsQuery& q) {
       Reply reply = answer_with(q, "192.0.2.66");
       reply.messages[0][12] = 0xc0;  // the name points at itself
       reply.messages[0][13] = 12;
       return reply;
     },
     false},
    {"from another address",
     [](const DnsQuery& q) {
       Reply reply = answer_with(q, "192.0.2.66");
       reply.from = kOtherAddress;
       return reply;
     },
     true},
};

TEST_F(VirtualTransport, IgnoredAnswersAreSkipped) {
  for (bool stream : {false, true}) {
    for (const IgnoredCase& c : kIgnored) {
      if (stream && c.datagram_only) {
        continue;
      }
      SCOPED_TRACE(std::string(c.label) + (stream ? " (stream)" : ""));
      // The foreign answer first, then the real one: the real one counts.
      VirtualServer& a = serve(kFakeA, [&](const ReceivedQuery& r) {
        Reply reply = c.bad(r.query);
        reply.messages.push_back(answer_with(r.query, "192.0.2.1").messages[0]);
        return reply;
      });
      res_state* state = configure({kFakeA}, "options timeout:1 attempts:1\n");
      if (stream) {
        state->options |= RES_USEVC;
      }
      int n = ask("www.example.test");
      ASSERT_GT(n, 0);
      EXPECT_EQ(last_address(answer_, n), "192.0.2.1");
      ASSERT_EQ(a.queries().size(), 1u);
      EXPECT_EQ(a.queries()[0].tcp, stream);
      // Foreign answers alone do not extend the wait (a stream's wait is
      // shown on its own below).
      if (!stream) {
        a.set_script([&](const ReceivedQuery& r) { return c.bad(r.query); });
        EXPECT_EQ(ask("www.example.test"), -1);
        EXPECT_EQ(error_, ETIMEDOUT);
        EXPECT_LT(elapsed_, 1.6);
      }
      state_.reset();
      servers_.clear();
    }
  }
}

TEST_F(Transport, StreamAfterTruncationChecksTheQuestion) {
  // The datagram is truncated; over the stream the server names another
  // question, then the one asked.
  FakeDnsServer& a = serve(kFakeA, [](const ReceivedQuery& r) {
    if (!r.tcp) {
      return truncated(r.query);
    }
    DnsQuery other = r.query;
    other.questions[0].name = "evil.example.test";
    Reply reply = answer_with(other, "10.0.0.99");
    reply.messages.push_back(answer_with(r.query, "192.0.2.1").messages[0]);
    return reply;
  });
  configure({kFakeA}, "options timeout:1 attempts:1\n");
  int n = ask("www.example.test");
  ASSERT_GT(n, 0);
  EXPECT_EQ(last_address(answer_, n), "192.0.2.1");
  ASSERT_EQ(a.queries().size(), 2u);
  EXPECT_TRUE(a.queries()[1].tcp);
}

TEST_F(VirtualTransport, AnswerInBeforeTheDeadlineIsReadAfterIt) {
  // The answer arrives while the wait is interrupted and the deadline
  // passes before the wait resumes: it is read, not counted as a time-out.
  serve(kFakeA, [](const ReceivedQuery& r) {
    Reply reply = answer_with(r.query, "192.0.2.1");
    reply.delay = std::chrono::milliseconds(300);
    return reply;
  });
  configure({kFakeA}, "options timeout:1 attempts:1\n");
  // A signal 100 ms in whose handler runs past the one-second wait, so
  // the interrupted receive resumes with no time left.
  net_.interrupt(std::chrono::milliseconds(100),
                 std::chrono::milliseconds(1300));
  int n = ask("www.example.test");
  ASSERT_GT(n, 0);
  EXPECT_EQ(last_address(answer_, n), "192.0.2.1");
  EXPECT_GT(elapsed_, 1.0);
}

TEST_F(VirtualTransport, DatagramsQueuedAtTheDeadlineGetOneLook) {
  // Ignored answers pile up while the wait is interrupted, the real one
  // last. Once the deadline has passed only one datagram more is read, so
  // a flood that keeps the socket full cannot hold the call.
  serve(kFakeA, [](const ReceivedQuery& r) {
    DnsQuery old = r.query;
    old.id = static_cast<std::uint16_t>(r.query.id ^ 0x8000);
    Reply reply;
    reply.delay = std::chrono::milliseconds(300);
    reply.messages.assign(64, answer_with(old, "192.0.2.66").messages[0]);
    reply.messages.push_back(answer_with(r.query, "192.0.2.1").messages[0]);
    return reply;
  });
  configure({kFakeA}, "options timeout:1 attempts:1\n");
  net_.interrupt(std::chrono::milliseconds(100),
                 std::chrono::milliseconds(1300));
  int n = ask("www.example.test");
  EXPECT_EQ(n, -1);
  EXPECT_EQ(error_, ETIMEDOUT);
  EXPECT_LT(elapsed_, 1.6);
}

// The reply carries the right identifier and the wrong name. The same answer is skipped in
// IgnoredAnswersAreSkipped; RES_INSECURE2 alone makes the difference.
TEST_F(Transport, InsecureTwoAcceptsAnyQuestion) {
  serve(kFakeA, [](const ReceivedQuery& r) {
    DnsQuery other = r.query;
    other.questions[0].name = "elsewhere.example.test";
    return answer_with(other, "192.0.2.66");
  });
  res_state* state = configure({kFakeA}, "options timeout:1 attempts:1\n");
  state->options |= RES_INSECURE2;
  int n = ask("www.example.test");
  ASSERT_GT(n, 0);
  EXPECT_EQ(last_address(answer_, n), "192.0.2.66");
}

TEST_F(Transport, UndersizedDatagramMovesOn) {
  serve(kFakeA, [](auto&) {
    Reply reply;
    // One byte less than the 12-byte header.
    reply.messages.push_back(Bytes(11, 0));
    return reply;
  });
  serve(kFakeB);
  configure({kFakeA, kFakeB}, "options timeout:1 attempts:1\n");
  int n = ask("www.example.test");
  ASSERT_GT(n, 0);
  // The runt ends A's turn at once; waiting for a better datagram would have used up the full
  // second.
  EXPECT_LT(elapsed_, 0.9);
}

TEST_F(Transport, RejectionsMoveOnUnlessPrinting) {
  // Codes 2, 4 and 5 count as the server declining, so the next one is asked. Codes 1 and 3 are
  // answers and stop the call.
  struct Row {
    unsigned rcode;
    bool next_server;
  } rows[] = {{2, true}, {4, true}, {5, true}, {1, false}, {3, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.rcode);
    FakeDnsServer& a = serve(kFakeA, [&](const ReceivedQuery& r) {
      return replies::rcode(r.query, row.rcode);
    });
    FakeDnsServer& b = serve(kFakeB);
    res_state* state =
        configure({kFakeA, kFakeB}, "options timeout:1 attempts:2\n");
    int n = ask("www.example.test");
    ASSERT_GT(n, 0);
    // Code 0 can only come from B, whose default script answers properly, so it shows that A's
    // rejection was not passed on.
    EXPECT_EQ(dns_header::rcode(answer_), row.next_server ? 0 : row.rcode);
    EXPECT_EQ(b.queries().size(), row.next_server ? 1u : 0u);
    // With print flags the rejection is the answer.
    state->print_flags = RES_PRF_QUES;
    // Both records are emptied, so that the counts below belong to the second call alone.
    a.clear();
    b.clear();
    n = ask("www.example.test");
    ASSERT_GT(n, 0);
    EXPECT_EQ(dns_header::rcode(answer_), row.rcode);
    EXPECT_EQ(a.queries().size(), 1u);
    EXPECT_EQ(b.queries().size(), 0u);
    state_.reset();
    servers_.clear();
  }
}

// A rejection is still a sign of life, so the result is ETIMEDOUT and not the ECONNREFUSED of a
// call that reached nobody. Both attempts are used, hence two queries.
TEST_F(Transport, OnlyRejectionsEndInTimeout) {
  serve(kFakeA, [](auto& r) { return replies::rcode(r.query, 2); });
  configure({kFakeA}, "options timeout:1 attempts:2\n");
  EXPECT_EQ(ask("www.example.test"), -1);
  EXPECT_EQ(error_, ETIMEDOUT);  // a server was reached
  EXPECT_EQ(servers_[0]->queries().size(), 2u);
}

TEST_F(Transport, TruncationFallsBackToStream) {
  FakeDnsServer& a = serve(kFakeA, [](const ReceivedQuery& r) {
    return r.tcp ? answer_with(r.query, "192.0.2.99") : truncated(r.query);
  });
  res_state* state = configure({kFakeA});
  int n = ask("big.example.test");
  ASSERT_GT(n, 0);
  EXPECT_EQ(last_address(answer_, n), "192.0.2.99");
  // The stream answer has replaced the truncated datagram in the buffer.
  EXPECT_FALSE(dns_header::tc(answer_));
  auto queries = a.queries();
  ASSERT_EQ(queries.size(), 2u);
  EXPECT_FALSE(queries[0].tcp);
  EXPECT_TRUE(queries[1].tcp);
  // With "igntc" the truncated datagram is the answer.
  state->options |= RES_IGNTC;
  n = ask("big.example.test");
  ASSERT_GT(n, 0);
  EXPECT_TRUE(dns_header::tc(answer_));
  // Three in all: the two of the first call and one datagram. RES_IGNTC suppresses the stream
  // query.
  EXPECT_EQ(a.queries().size(), 3u);
}

TEST_F(Transport, StreamModeAsksRemainingServersOnce) {
  // A truncates, then closes every stream without answering; B answers by
  // stream. The call stays in stream mode and ends its passes.
  FakeDnsServer& a = serve(kFakeA, [](const ReceivedQuery& r) {
    if (!r.tcp) {
      return truncated(r.query);
    }
    Reply reply;
    reply.after = Reply::After::close;
    return reply;
  });
  FakeDnsServer& b = serve(kFakeB, [](const ReceivedQuery& r) {
    return r.tcp ? answer_with(r.query, "192.0.2.98") : truncated(r.query);
  });
  // A second pass is allowed by attempts:2, and the counts below show that stream mode does not
  // use it.
  configure({kFakeA, kFakeB}, "options timeout:1 attempts:2\n");
  int n = ask("big.example.test");
  ASSERT_GT(n, 0);
  EXPECT_EQ(last_address(answer_, n), "192.0.2.98");
  auto qa = a.queries();
  ASSERT_EQ(qa.size(), 3u);  // datagram, stream, stream after reconnecting
  EXPECT_FALSE(qa[0].tcp);
  EXPECT_TRUE(qa[1].tcp);
  EXPECT_TRUE(qa[2].tcp);
  // B never receives a datagram, because A's truncation has already switched the call to stream
  // mode.
  ASSERT_EQ(b.queries().size(), 1u);
  EXPECT_TRUE(b.queries()[0].tcp);

  // When no server answers by stream, the stream error is the result and
  // no server is asked a third time.
  b.set_script([](const ReceivedQuery& r) {
    if (!r.tcp) {
      return truncated(r.query);
    }
    Reply reply;
    reply.after = Reply::After::reset;
    return reply;
  });
  a.clear();
  b.clear();
  EXPECT_EQ(ask("big.example.test"), -1);
  // The error is that of B, the last server asked, whose connections were reset.
  EXPECT_EQ(error_, ECONNRESET);
  // One datagram, one stream query and one more after reconnecting.
  EXPECT_EQ(a.queries().size(), 3u);
  // A stream query and its single repeat, with no datagram this time.
  EXPECT_EQ(b.queries().size(), 2u);
}

// A query of exactly `length` bytes for www.example.test: the question,
// then padding the servers ignore.
int padded_query(unsigned char* buf, int length) {
  // The length must cover the question, or the resize cuts it: 12 bytes of header, 18 of name and
  // 4 of type and class make 34, so the callers' 40 is enough. The buffer must hold the full
  // length.
  Bytes query = make_query(0x1234, "www.example.test", 1);
  query.resize(static_cast<std::size_t>(length), 0);
  std::memcpy(buf, query.data(), query.size());
  return length;
}

TEST_F(Transport, LongQueriesGoByStream) {
  FakeDnsServer& a = serve(kFakeA);
  configure({kFakeA});
  // 512 bytes is the most that still goes out as a datagram; one byte more selects the stream
  // without RES_USEVC being set.
  query_length_ = padded_query(query_, 512);
  ASSERT_GT(send_query(), 0);
  query_length_ = padded_query(query_, 513);
  ASSERT_GT(send_query(), 0);
  auto queries = a.queries();
  ASSERT_EQ(queries.size(), 2u);
  EXPECT_FALSE(queries[0].tcp);
  EXPECT_TRUE(queries[1].tcp);
  // The padding arrives too: the query is sent at its full length.
  EXPECT_EQ(queries[1].query.wire.size(), 513u);
}

TEST_F(Transport, UseVcKeepsTheConnection) {
  FakeDnsServer& a = serve(kFakeA, [](const ReceivedQuery& r) {
    // An answer to an older query first: it is read and dropped.
    DnsQuery old = r.query;
    old.id = static_cast<std::uint16_t>(r.query.id ^ 0x8000);
    Reply reply = answer_with(old, "192.0.2.66");
    reply.messages.push_back(answer_with(r.query, "192.0.2.1").messages[0]);
    return reply;
  });
  res_state* state = configure({kFakeA});
  state->options |= RES_USEVC | RES_STAYOPEN;
  int n = ask("one.example.test");
  ASSERT_GT(n, 0);
  EXPECT_EQ(last_address(answer_, n), "192.0.2.1");
  // The descriptor is remembered to show that the second call uses the same one and not a
  // replacement.
  int kept = state->stream_socket;
  EXPECT_GE(kept, 0);
  ASSERT_GT(ask("two.example.test"), 0);
  EXPECT_EQ(state->stream_socket, kept);
  auto queries = a.queries();
  // One query per call: dropping the older answer costs another read but no repeat of the
  // question.
  ASSERT_EQ(queries.size(), 2u);
  EXPECT_TRUE(queries[0].tcp);
  EXPECT_EQ(queries[0].peer_port, queries[1].peer_port);
  // Without "styopn" the stream is closed after each call.
  state->options &= ~RES_STAYOPEN;
  ASSERT_GT(ask("three.example.test"), 0);
  // -1 marks a state without a stream.
  EXPECT_EQ(state->stream_socket, -1);
}

TEST_F(Transport, StreamAnswerLongerThanTheBuffer) {
  // 2000 bytes announced into a 1024-byte buffer: the length as sent, the
  // buffer full, tc set, and the connection still in step.
  FakeDnsServer& a = serve(kFakeA, [](const ReceivedQuery& r) {
    PacketBuilder builder = PacketBuilder::reply_to(r.query);
    if (r.query.name() == "big.example.test") {
      // Nine texts of 200 bytes make 1800 before names and record headers are added, well over the
      // 1024-byte buffer.
      for (int i = 0; i < 9; ++i) {
        builder.answer_txt(r.query.name(), std::string(200, 'x'));
      }
    } else {
      builder.answer_a(r.query.name(), "192.0.2.1");
    }
    Reply reply;
    reply.messages.push_back(builder.build());
    return reply;
  });
  res_state* state = configure({kFakeA});
  state->options |= RES_USEVC | RES_STAYOPEN;
  int n = ask("big.example.test");
  // The result is the length the server announced, not the count stored, so a caller can see how
  // much was cut.
  EXPECT_GT(n, 1024);
  EXPECT_LT(n, 2100);
  EXPECT_TRUE(dns_header::tc(answer_));
  // The count stays 9 as sent, although the buffer does not hold all nine records; a reader has to
  // go by tc and the buffer's size.
  EXPECT_EQ(dns_header::ancount(answer_), 9u);
  // A second exchange on the same connection works only if the unread rest of the first answer was
  // removed. Otherwise its bytes would be taken for the next length prefix.
  n = ask("small.example.test");
  ASSERT_GT(n, 0);
  EXPECT_EQ(last_address(answer_, n), "192.0.2.1");
  auto queries = a.queries();
  ASSERT_EQ(queries.size(), 2u);
  EXPECT_EQ(queries[0].peer_port, queries[1].peer_port);
}

// An answer of about 2000 bytes: more than the 1024-byte answer buffer.
Bytes big_answer(const DnsQuery& query) {
  PacketBuilder builder = PacketBuilder::reply_to(query);
  for (int i = 0; i < 9; ++i) {
    builder.answer_txt(query.name(), std::string(200, 'x'));
  }
  return builder.build();
}

// One way in which a stream answer can arrive or break off, and what the call must make of it. The
// error is compared for failures only.
struct StreamFault {
  const char* label;
  Reply (*reply)(const DnsQuery&);
  int result_sign;  // 1: an answer; -1: the call fails
  int error;        // errno of a failure
  std::size_t queries;
  bool kept;  // the stream is still open after the call
};

// Offsets in cuts and send_only count from the two-byte length prefix. A cut at 1 therefore falls
// inside the prefix and a cut at 2 between prefix and body.
const StreamFault kStreamFaults[] = {
    {"length prefix split across two reads",
     [](const DnsQuery& q) {
       Reply reply = answer_with(q, "192.0.2.1");
       reply.cuts = {1};
       reply.pause = std::chrono::milliseconds(100);
       return reply;
     },
     1, 0, 1, true},
    {"prefix and body in many pieces",
     [](const DnsQuery& q) {
       Reply reply = answer_with(q, "192.0.2.1");
       reply.cuts = {1, 2, 3, 7, 14, 30};
       reply.pause = std::chrono::milliseconds(20);
       return reply;
     },
     1, 0, 1, true},
    {"body ends partway",
     [](const DnsQuery& q) {
       Reply reply = answer_with(q, "192.0.2.1");
       // The prefix and 20 bytes of the body, less than was announced. Once the prefix has been
       // read a lost connection is final, hence a single query.
       reply.send_only = 2 + 20;
       reply.after = Reply::After::close;
       return reply;
     },
     -1, ECONNRESET, 1, false},
    {"prefix ends partway, again after reconnecting",
     [](const DnsQuery& q) {
       Reply reply = answer_with(q, "192.0.2.1");
       // Half the prefix, then the end. Here the call does connect again, meets the same fate and
       // gives up, which makes two queries.
       reply.send_only = 1;
       reply.after = Reply::After::close;
       return reply;
     },
     -1, ECONNRESET, 2, false},
    {"body arrives after the wait",
     [](const DnsQuery& q) {
       Reply reply = answer_with(q, "192.0.2.1");
       // The prefix comes at once and the body after 1.3 s. Having read the prefix does not extend
       // the one-second wait.
       reply.cuts = {2};
       reply.pause = std::chrono::milliseconds(1300);
       return reply;
     },
     -1, ETIMEDOUT, 1, false},
    {"oversized answer whose rest cannot be drained",
     [](const DnsQuery& q) {
       Reply reply;
       reply.messages.push_back(big_answer(q));
       // 1500 body bytes fill the 1024-byte buffer, so there is an answer to return, but the
       // announced rest never comes. The stream is out of step and must not be kept.
       reply.send_only = 2 + 1500;
       reply.after = Reply::After::close;
       return reply;
     },
     1, 0, 1, false},
};

TEST_F(VirtualTransport, StreamFaults) {
  for (const StreamFault& c : kStreamFaults) {
    SCOPED_TRACE(c.label);
    VirtualServer& a =
        serve(kFakeA, [&](const ReceivedQuery& r) { return c.reply(r.query); });
    res_state* state = configure({kFakeA}, "options timeout:1 attempts:1\n");
    state->options |= RES_USEVC | RES_STAYOPEN;
    int n = ask("www.example.test");
    EXPECT_EQ(n > 0 ? 1 : -1, c.result_sign);
    if (n < 0) {
      EXPECT_EQ(error_, c.error);
    }
    EXPECT_EQ(a.queries().size(), c.queries);
    EXPECT_EQ(state->stream_socket >= 0, c.kept);
    EXPECT_LT(elapsed_, 1.6);
    state_.reset();
    servers_.clear();
  }
}

TEST_F(Transport, StreamAnswerDrainedInPartsStaysInStep) {
  // The part that does not fit arrives in pieces, and the stream is ready
  // for the next answer.
  FakeDnsServer& a = serve(kFakeA, [](const ReceivedQuery& r) {
    Reply reply;
    if (r.query.name() == "big.example.test") {
      reply.messages.push_back(big_answer(r.query));
      // The buffer's share ends at offset 2 + 1024 = 1026. The cuts at 1 and 600 fall before it
      // and those at 1100, 1101 and 1700 in the part that is thrown away, so both reading loops
      // meet short reads.
      reply.cuts = {1, 600, 1100, 1101, 1700};
      reply.pause = std::chrono::milliseconds(20);
    } else {
      reply = answer_with(r.query, "192.0.2.1");
    }
    return reply;
  });
  res_state* state = configure({kFakeA});
  state->options |= RES_USEVC | RES_STAYOPEN;
  EXPECT_GT(ask("big.example.test"), 1024);
  EXPECT_TRUE(dns_header::tc(answer_));
  int n = ask("small.example.test");
  ASSERT_GT(n, 0);
  EXPECT_EQ(last_address(answer_, n), "192.0.2.1");
  EXPECT_EQ(a.queries().size(), 2u);
}

// A stream socket connected to `address` port 53, handed to the state as
// its kept connection.
int keep_stream_to(res_state* state, const char* address) {
  // Non-blocking, so the connect below may still be under way when it returns.
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_in sin{};
  sin.sin_family = AF_INET;
  sin.sin_port = htons(53);
  sin.sin_addr.s_addr = nsw::inet_addr(address);
  // EINPROGRESS is the normal case. The socket turns writable once the connection stands, and the
  // wait for it is limited to one second.
  if (connect(fd, reinterpret_cast<sockaddr*>(&sin), sizeof sin) != 0 &&
      errno == EINPROGRESS) {
    fd_set writers;
    FD_ZERO(&writers);
    FD_SET(fd, &writers);
    timeval wait = {1, 0};
    select(fd + 1, nullptr, &writers, nullptr, &wait);
  }
  // From here on the state owns the descriptor and closes it. The returned number is for adjusting
  // the socket, not for closing it.
  state->stream_socket = fd;
  // Marks the kept socket as a stream in use; the number alone would leave the state inconsistent.
  state->private_flags |= RES_F_VC;
  return fd;
}

TEST_F(Transport, KeptStreamToAnotherServerIsDropped) {
  FakeDnsServer& a = serve(kFakeA);
  FakeDnsServer& b = serve(kFakeB);
  res_state* state = configure({kFakeA});
  state->options |= RES_USEVC;
  // The state's only server is A while its kept stream leads to B. The transport has to compare
  // the peer with the server it means to ask, or the query would go to B.
  keep_stream_to(state, kFakeB);
  ASSERT_GT(ask("www.example.test"), 0);
  EXPECT_EQ(a.queries().size(), 1u);
  EXPECT_TRUE(b.queries().empty());
}

// A listener on `address` port 53 that never accepts: connections to it
// complete, and nothing ever reads or closes them.
int silent_listener(const char* address) {
  // The caller closes this descriptor; it belongs to neither the state nor the fixture.
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sin{};
  sin.sin_family = AF_INET;
  sin.sin_port = htons(53);
  sin.sin_addr.s_addr = nsw::inet_addr(address);
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&sin), sizeof sin), 0);
  // The kernel completes connections up to the backlog without any accept, so a client sees an
  // open stream on which nothing happens.
  EXPECT_EQ(listen(fd, 4), 0);
  return fd;
}

TEST_F(Transport, FailedStreamWriteMovesOn) {
  int listener = silent_listener(kFakeC);
  FakeDnsServer& b = serve(kFakeB);
  res_state* state = configure({kFakeC, kFakeB});
  // Debugging is on because the write error shows only in the diagnostics: the call itself
  // succeeds through the next server.
  state->options |= RES_USEVC | RES_DEBUG;
  // Connected to the right server, but closed for writing.
  shutdown(keep_stream_to(state, kFakeC), SHUT_WR);
  CapturedStderr err;
  CapturedStdout out;
  ASSERT_GT(ask("www.example.test"), 0);
  // The progress lines are taken off standard output and dropped; only the error text matters
  // here.
  out.take();
  // The failure is reported as an error code. A SIGPIPE would have ended the program.
  EXPECT_EQ(err.take(), "res_send: write failed: Broken pipe\n");
  EXPECT_EQ(b.queries().size(), 1u);
  close(listener);
}

TEST_F(Transport, PartlySentStreamWriteIsFinished) {
  // A small send buffer: the query goes out over several writes.
  FakeDnsServer& a = serve(kFakeA);
  res_state* state = configure({kFakeA});
  state->options |= RES_USEVC;
  int fd = keep_stream_to(state, kFakeA);
  // Far less than the 60000 bytes of the query, so one write cannot take it all and the transport
  // must go on from where the last one stopped.
  int small = 4096;
  setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  Bytes query = make_query(0x1234, "www.example.test", 1);
  // Still within 65535, the largest length a two-byte prefix can announce.
  query.resize(60000, 0);
  // Calls res_nsend directly, because query_ has room for 1024 bytes only.
  int n = res_nsend(state, query.data(), static_cast<int>(query.size()),
                    answer_, sizeof answer_);
  ASSERT_GT(n, 0);
  EXPECT_EQ(last_address(answer_, n), "192.0.2.1");
  ASSERT_EQ(a.queries().size(), 1u);
  // The server saw a single query of full length: nothing was lost or sent twice between the
  // writes.
  EXPECT_EQ(a.queries()[0].query.wire.size(), 60000u);
}

TEST_F(Transport, FailedDatagramConnectMovesOn) {
  FakeDnsServer& a = serve(kFakeA);
  FakeDnsServer& b = serve(kFakeB);
  res_state* state = configure({kFakeA, kFakeB});
  state->options |= RES_DEBUG;
  // Only the family is changed, so the datagram socket is created but cannot be connected. The
  // address is still printed in the message below.
  state->nameservers[0].sin_family = AF_INET6;  // refused by connect
  CapturedStderr err;
  CapturedStdout out;
  ASSERT_GT(ask("www.example.test"), 0);
  out.take();
  EXPECT_EQ(err.take(),
            "res_send: connect(dg) ([127.0.0.21].53): Address family not "
            "supported by protocol\n");
  // A is running, and its empty record shows that the attempt failed before anything was sent.
  EXPECT_TRUE(a.queries().empty());
  EXPECT_EQ(b.queries().size(), 1u);
}

TEST_F(Transport, UndersizedStreamAnswer) {
  serve(kFakeA, [](auto&) {
    Reply reply;
    // Five bytes are too few for a header. On a stream this ends in EMSGSIZE, since no other
    // server is left to ask.
    reply.messages.push_back(Bytes(5, 0));
    return reply;
  });
  res_state* state = configure({kFakeA}, "options timeout:1\n");
  state->options |= RES_USEVC;
  EXPECT_EQ(ask("www.example.test"), -1);
  EXPECT_EQ(error_, EMSGSIZE);
}

TEST_F(Transport, StreamResetReconnectsOnce) {
  // Atomic because the handler runs while the test's own thread is blocked in the call.
  std::atomic<int> calls = 0;
  FakeDnsServer& a = serve(kFakeA, [&](const ReceivedQuery& r) {
    // Only the first query is met with a reset; the repeat on the new connection gets an answer.
    if (calls++ == 0) {
      Reply reply;
      reply.after = Reply::After::reset;
      return reply;
    }
    return answer_with(r.query, "192.0.2.1");
  });
  res_state* state = configure({kFakeA});
  state->options |= RES_USEVC;
  ASSERT_GT(ask("www.example.test"), 0);
  auto queries = a.queries();
  ASSERT_EQ(queries.size(), 2u);
  // Different source ports prove a second connection; the failure of the first is not visible to
  // the caller.
  EXPECT_NE(queries[0].peer_port, queries[1].peer_port);
}

TEST_F(VirtualTransport, AStreamExchangeHasOneDeadline) {
  // The first connection is reset late in the wait, the second stays
  // silent: reconnecting does not start a second wait.
  std::atomic<int> calls = 0;
  VirtualServer& a = serve(kFakeA, [&](const ReceivedQuery&) {
    Reply reply;
    if (calls++ == 0) {
      reply.delay = std::chrono::milliseconds(600);
      reply.after = Reply::After::reset;
    }
    return reply;
  });
  res_state* state = configure({kFakeA}, "options timeout:1 attempts:1\n");
  state->options |= RES_USEVC;
  EXPECT_EQ(ask("www.example.test"), -1);
  EXPECT_EQ(error_, ETIMEDOUT);
  EXPECT_EQ(a.queries().size(), 2u);
  EXPECT_GT(elapsed_, 0.9);
  EXPECT_LT(elapsed_, 1.4);
}

TEST_F(Transport, SecondResetMovesToTheNextServer) {
  FakeDnsServer& a = serve(kFakeA, [](auto&) {
    Reply reply;
    reply.after = Reply::After::reset;
    return reply;
  });
  FakeDnsServer& b = serve(kFakeB);
  res_state* state = configure({kFakeA, kFakeB}, "options attempts:2\n");
  state->options |= RES_USEVC;
  ASSERT_GT(ask("www.example.test"), 0);
  // The first query and one repeat. A second reset is not followed by a third try at A, and B is
  // asked instead.
  EXPECT_EQ(a.queries().size(), 2u);
  EXPECT_EQ(b.queries().size(), 1u);
}

TEST_F(VirtualTransport, AFloodOfIgnoredStreamAnswersEndsAtTheDeadline) {
  // Answers with the wrong id, back to back for far longer than the wait:
  // there is always something to read, and the call still ends on time.
  serve(kFakeA, [](const ReceivedQuery& r) {
    DnsQuery old = r.query;
    old.id = static_cast<std::uint16_t>(r.query.id ^ 0x8000);
    Reply reply;
    Bytes header_only = PacketBuilder::reply_to(old).build();
    header_only.resize(NS_HFIXEDSZ);
    reply.messages.assign(4096, header_only);
    reply.repeat = 1000;
    return reply;
  });
  res_state* state = configure({kFakeA}, "options timeout:1 attempts:1\n");
  state->options |= RES_USEVC;
  EXPECT_EQ(ask("www.example.test"), -1);
  EXPECT_EQ(error_, ETIMEDOUT);
  EXPECT_LT(elapsed_, 1.6);
}

TEST_F(VirtualTransport, SilentStreamServerTimesOut) {
  // The server accepts and reads but never answers.
  VirtualServer& a = serve(kFakeA, [](auto&) { return replies::silence(); });
  res_state* state = configure({kFakeA}, "options timeout:1 attempts:2\n");
  state->options |= RES_USEVC;
  EXPECT_EQ(ask("www.example.test"), -1);
  EXPECT_EQ(error_, ETIMEDOUT);
  EXPECT_GT(elapsed_, 0.9);
  EXPECT_LT(elapsed_, 1.6);  // stream mode asks each server once
  EXPECT_EQ(a.queries().size(), 1u);
  // The next server still gets its turn.
  serve(kFakeB);
  state_.reset();
  state = configure({kFakeA, kFakeB}, "options timeout:1 attempts:2\n");
  state->options |= RES_USEVC;
  ASSERT_GT(ask("www.example.test"), 0);
  EXPECT_GT(elapsed_, 0.9);
}

TEST_F(Transport, StreamConnectTimesOut) {
  // On real sockets and real time. A listener whose queue is full and who
  // never accepts: the connection cannot complete, and the connect is
  // bounded by the wait time.
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(53);
  address.sin_addr.s_addr = nsw::inet_addr(kFakeC);
  int on = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  ASSERT_EQ(
      bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // A backlog of zero leaves the shortest queue the system offers, which the connections below
  // fill.
  ASSERT_EQ(listen(listener, 0), 0);
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // The result is ignored on purpose: some of these connections are queued and others hang, and
    // both serve to keep the queue full. Being non-blocking, none of them delays the test.
    connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    fillers.push_back(fd);
  }
  res_state* state = configure({kFakeC}, "options timeout:1 attempts:1\n");
  state->options |= RES_USEVC;
  EXPECT_EQ(ask("www.example.test"), -1);
  EXPECT_EQ(error_, ETIMEDOUT);
  EXPECT_GT(elapsed_, 0.9);
  EXPECT_LT(elapsed_, 1.6);
  for (int fd : fillers) {
    close(fd);
  }
  close(listener);
}

TEST_F(Transport, ClosedKeptStreamIsOpenedAgain) {
  // The server closes each connection after answering; the kept stream is
  // found closed by the next call, which connects again. A write to a
  // closed connection never raises SIGPIPE (this program would die).
  FakeDnsServer& a = serve(kFakeA, [](const ReceivedQuery& r) {
    Reply reply = answer_with(r.query, "192.0.2.1");
    reply.after = Reply::After::close;
    return reply;
  });
  res_state* state = configure({kFakeA});
  state->options |= RES_USEVC | RES_STAYOPEN;
  // The second and third calls start with a kept stream that the server has already closed.
  for (int i = 0; i < 3; ++i) {
    ASSERT_GT(ask("www.example.test"), 0) << i;
  }
  // One query per call: finding the stream closed leads to a new connection without the server
  // seeing a question twice.
  EXPECT_EQ(a.queries().size(), 3u);
}

TEST_F(Transport, RotationStartsWithSuccessiveServers) {
  FakeDnsServer& a = serve(kFakeA);
  FakeDnsServer& b = serve(kFakeB);
  FakeDnsServer& c = serve(kFakeC);
  res_state* state = configure({kFakeA, kFakeB, kFakeC}, "options rotate\n");
  std::string first;
  for (int i = 0; i < 3; ++i) {
    // Taken before the call, so that the server whose count has grown is the one asked first.
    std::size_t before[3] = {a.queries().size(), b.queries().size(),
                             c.queries().size()};
    ASSERT_GT(ask("www.example.test"), 0);
    first += a.queries().size() > before[0]   ? 'A'
             : b.queries().size() > before[1] ? 'B'
                                              : 'C';
  }
  // The order moves on before the first query is sent, hence B first and A last. After three calls
  // it is back at A, B, C.
  EXPECT_EQ(first, "BCA");
  // The suppressing bit leaves the order alone.
  state->options |= RES_NOROTATE;
  ASSERT_GT(ask("www.example.test"), 0);
  // A had one query from the rotation. The second shows that the call started at the head of the
  // list.
  EXPECT_EQ(a.queries().size(), 2u);
}

// --- hooks ---

struct HookLog {
  // What the hooks should do and how often they ran. It lives outside the fixture because a hook
  // is a plain function with no argument through which to pass it.
  int query_calls = 0;
  int response_calls = 0;
  // How many of the first calls return hook_modified before query_action takes effect; used with
  // hook_go_ahead only.
  int modified_before_go = 0;
  hook_action query_action = hook_go_ahead;
  hook_action response_action = hook_go_ahead;
};
HookLog hook_log;

hook_action query_hook(sockaddr_in**, const unsigned char**, int*,
                       unsigned char*, int, int* answer_length) {
  ++hook_log.query_calls;
  // With hook_done the hook supplies the answer itself, and the length it stores becomes the
  // result of the call.
  if (hook_log.query_action == hook_done) {
    *answer_length = 100;
  }
  // With modified_before_go at 41, calls 1 to 41 ask for another round and call 42 lets the query
  // go.
  if (hook_log.query_action == hook_go_ahead &&
      hook_log.query_calls <= hook_log.modified_before_go) {
    return hook_modified;
  }
  return hook_log.query_action;
}

// For hook_go_ahead it shortens the answer to 12 bytes, which shows that the length a hook stores
// is the one returned. The other actions leave the length alone.
hook_action response_hook(const sockaddr_in*, const unsigned char*, int,
                          unsigned char*, int, int* answer_length) {
  ++hook_log.response_calls;
  if (hook_log.response_action == hook_go_ahead) {
    *answer_length = 12;
  }
  return hook_log.response_action;
}

// Holds the substitute query outside the hook, since the transport goes on using the pointer after
// the hook has returned.
Bytes replacement_query;

// Exchanges both the pointer and the length; changing one alone would send the wrong bytes.
hook_action replacing_hook(sockaddr_in**, const unsigned char** query,
                           int* query_length, unsigned char*, int, int*) {
  replacement_query = make_query(0x4242, "replaced.example.test", 1);
  *query = replacement_query.data();
  *query_length = static_cast<int>(replacement_query.size());
  return hook_go_ahead;
}

class Hooks : public Transport {
 protected:
  // The log is shared by the tests, so each one starts with a blank copy. Tests with rows reset it
  // again themselves.
  void SetUp() override {
    Transport::SetUp();
    hook_log = HookLog{};
  }
};

TEST_F(Hooks, QueryHookDoneSendsNothing) {
  FakeDnsServer& a = serve(kFakeA);
  res_state* state = configure({kFakeA});
  state->qhook = query_hook;
  hook_log.query_action = hook_done;
  // The hook's length comes back unchanged, though no server has been asked and the buffer holds
  // no message.
  EXPECT_EQ(ask("www.example.test"), 100);
  EXPECT_EQ(hook_log.query_calls, 1);
  EXPECT_TRUE(a.queries().empty());
}

TEST_F(Hooks, QueryHookActions) {
  // The limit on repeats lies at 42: a query hook that still answers hook_modified on its 42nd
  // call makes the whole call fail. An action outside the known ones, such as 9, is treated as an
  // error.
  struct Row {
    hook_action action;
    int modified_before_go;
    int result_sign;  // 1 answered by B, -1 failed
    int calls;
  } rows[] = {
      {hook_go_ahead, 0, 1, 1},
      {hook_go_ahead, 41, 1, 42},   // 41 repeats, then go ahead
      {hook_go_ahead, 42, -1, 42},  // the 42nd hook_modified fails
      {hook_error, 0, -1, 1},
      {static_cast<hook_action>(9), 0, -1, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.calls);
    // SetUp ran once for the whole test, so the counters have to be cleared for each row.
    hook_log = HookLog{};
    hook_log.query_action = row.action;
    hook_log.modified_before_go = row.modified_before_go;
    serve(kFakeA);
    res_state* state = configure({kFakeA});
    state->qhook = query_hook;
    int n = ask("www.example.test");
    EXPECT_EQ(n > 0 ? 1 : -1, row.result_sign);
    EXPECT_EQ(hook_log.query_calls, row.calls);
    state_.reset();
    servers_.clear();
  }
}

TEST_F(Hooks, QueryHookSkipsAServer) {
  FakeDnsServer& a = serve(kFakeA);
  FakeDnsServer& b = serve(kFakeB);
  res_state* state = configure({kFakeA, kFakeB});
  state->qhook = [](sockaddr_in** server, const unsigned char**, int*,
                    unsigned char*, int, int*) {
    // Both sides are in network byte order, so they compare directly. The hook is called again for
    // each server, and the verdict of the first call skips A alone.
    return (*server)->sin_addr.s_addr == nsw::inet_addr(kFakeA)
               ? hook_next_server
               : hook_go_ahead;
  };
  ASSERT_GT(ask("www.example.test"), 0);
  EXPECT_TRUE(a.queries().empty());
  EXPECT_EQ(b.queries().size(), 1u);
}

TEST_F(Hooks, QueryHookReplacesTheQuery) {
  FakeDnsServer& a = serve(kFakeA);
  res_state* state = configure({kFakeA});
  state->qhook = replacing_hook;
  ASSERT_GT(ask("www.example.test"), 0);
  EXPECT_EQ(a.names(), (std::vector<std::string>{"replaced.example.test"}));
  // The answer carries the identifier of the substitute, so replies are matched against the query
  // actually sent and not the caller's.
  EXPECT_EQ(dns_header::id(answer_), 0x4242u);
}

TEST_F(Hooks, ResponseHookActions) {
  // hook_next_server fails here because there is one server and attempts:1, which leaves nobody
  // else to ask.
  struct Row {
    hook_action action;
    int result;  // 12: changed by the hook; 0: answered by B; -1: failed
  } rows[] = {{hook_go_ahead, 12},
              {hook_done, 0},
              {hook_next_server, -1},
              {hook_error, -1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.action);
    hook_log = HookLog{};
    hook_log.response_action = row.action;
    serve(kFakeA);
    configure({kFakeA}, "options attempts:1\n")->rhook = response_hook;
    int n = ask("www.example.test");
    // After hook_done the server's own length stands, which is above the bare header. A result of
    // exactly 12 comes from the hook.
    if (row.result == 0) {
      EXPECT_GT(n, 12);
    } else {
      EXPECT_EQ(n, row.result);
    }
    EXPECT_EQ(hook_log.response_calls, 1);
    state_.reset();
    servers_.clear();
  }
}

// --- arguments, limits, diagnostics ---

TEST_F(Transport, ArgumentErrors) {
  res_state* state = configure({kNobodyA});
  query_length_ = padded_query(query_, 40);
  // An answer buffer of 11 bytes cannot hold even a header, so the call is refused before a server
  // is tried.
  EXPECT_EQ(send_query(11), -1);
  EXPECT_EQ(error_, EINVAL);
  // A query shorter than its header has no identifier to match answers by.
  for (int length : {0, 1, 11}) {
    query_length_ = length;
    EXPECT_EQ(send_query(), -1) << length;
    EXPECT_EQ(error_, EINVAL) << length;
  }
  query_length_ = padded_query(query_, 40);
  // A state without servers has nobody to ask, which is ESRCH and not a time-out or a refusal.
  state->nameserver_count = 0;
  EXPECT_EQ(send_query(), -1);
  EXPECT_EQ(error_, ESRCH);
}

TEST_F(Transport, DescriptorsAboveTheSelectLimitAreRefused) {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  rlimit raised = limit;
  // select() can only watch descriptors below FD_SETSIZE, so the limit must allow higher numbers
  // for the test to reach them. It is raised and never lowered.
  raised.rlim_cur = std::max<rlim_t>(limit.rlim_cur, FD_SETSIZE + 64);
  // An unprivileged process may not go beyond the hard limit; the test is then skipped, not
  // failed.
  if (raised.rlim_cur > limit.rlim_max ||
      setrlimit(RLIMIT_NOFILE, &raised) != 0) {
    GTEST_SKIP() << "cannot raise the descriptor limit";
  }
  configure({kNobodyA});
  query_length_ = padded_query(query_, 40);
  std::vector<int> filler;
  for (;;) {
    int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    // Stops at the first descriptor above the permitted range and gives that one back. New
    // descriptors take the lowest free number, so the transport's socket will land just there.
    if (fd < 0 || fd > res_max_descriptor()) {
      if (fd >= 0) {
        close(fd);
      }
      break;
    }
    filler.push_back(fd);
  }
  int n = send_query();
  // The fillers are closed and the limit restored before the checks, so that a failing check can
  // still open what it needs.
  for (int fd : filler) {
    close(fd);
  }
  setrlimit(RLIMIT_NOFILE, &limit);
  EXPECT_EQ(n, -1);
  // The socket is opened but refused for its number, and ENOTSOCK is how the caller learns of it.
  EXPECT_EQ(error_, ENOTSOCK);
}

// The dump of the query of padded_query(query_, 34) with print flags 0.
constexpr const char* kQueryDump =
    ";; ->>HEADER<<- opcode: QUERY, status: NOERROR, id: 4660\n"
    ";; flags: rd; QUERY: 1, ANSWER: 0, AUTHORITY: 0, ADDITIONAL: 0\n"
    ";;\twww.example.test, type = A, class = IN\n";

TEST_F(Transport, DebugDiagnostics) {
  res_state* state = configure({kNobodyA}, "options attempts:1\n");
  state->options |= RES_DEBUG;
  query_length_ = padded_query(query_, 34);
  CapturedStdout out;
  CapturedStderr err;
  EXPECT_EQ(send_query(), -1);
  EXPECT_EQ(error_, ECONNREFUSED);
  state->options |= RES_USEVC;
  EXPECT_EQ(send_query(), -1);
  EXPECT_EQ(error_, ECONNREFUSED);
  EXPECT_EQ(out.take(), std::string(";; res_send()\n") + kQueryDump +
                            ";; Querying server (# 1) address = 127.0.0.40\n"
                            ";; new DG socket\n"
                            ";; res_send()\n" +
                            kQueryDump +
                            ";; Querying server (# 1) address = 127.0.0.40\n");
  EXPECT_EQ(err.take(),
            "res_send: recvfrom: Connection refused\n"
            "res_send: connect/vc ([127.0.0.40].53): Connection refused\n");
}

TEST_F(Transport, DebugLinesOfAnAnswer) {
  serve(kFakeA,
        [](const ReceivedQuery& r) { return replies::rcode(r.query, 5); });
  res_state* state = configure({kFakeA}, "options attempts:1\n");
  state->options |= RES_DEBUG;
  state->print_flags = RES_PRF_QUES;  // keep the refusal as an answer
  query_length_ = padded_query(query_, 34);
  CapturedStdout out;
  EXPECT_GT(send_query(), 0);
  // The dumps show the questions alone, and the header line of an answer
  // whose rcode is not 0.
  EXPECT_EQ(out.take(),
            ";; res_send()\n"
            ";;\twww.example.test, type = A, class = IN\n"
            ";; Querying server (# 1) address = 127.0.0.21\n"
            ";; new DG socket\n"
            "server rejected query:\n"
            ";; ->>HEADER<<- opcode: QUERY, status: REFUSED, id: 4660\n"
            ";;\twww.example.test, type = A, class = IN\n"
            ";; got answer:\n"
            ";; ->>HEADER<<- opcode: QUERY, status: REFUSED, id: 4660\n"
            ";;\twww.example.test, type = A, class = IN\n");
}

TEST_F(Transport, PrintFlagsAloneSelectTheirLines) {
  // Without "debug": 0x1000 prints the query line, 0x2000 the lines of
  // ignored answers, and the answer line needs 0x2000 and 0x100 together;
  // each message is dumped as the same flags say.
  serve(kFakeA, [](const ReceivedQuery& r) {
    DnsQuery old = r.query;
    old.id = static_cast<std::uint16_t>(r.query.id ^ 0x8000);
    Reply reply = answer_with(old, "192.0.2.66");
    reply.messages.push_back(answer_with(r.query, "192.0.2.1").messages[0]);
    return reply;
  });
  struct Row {
    unsigned long flags;
    const char* printed;
  } rows[] = {
      {RES_PRF_QUERY, ";; res_send()\n"},
      {RES_PRF_REPLY, ";; old answer:\n"},
      {RES_PRF_REPLY | RES_PRF_HEAD1,
       ";; old answer:\n"
       "; QUERY: 1, ANSWER: 1, AUTHORITY: 0, ADDITIONAL: 0\n"
       ";; got answer:\n"
       "; QUERY: 1, ANSWER: 1, AUTHORITY: 0, ADDITIONAL: 0\n"},
      {RES_PRF_REPLY | RES_PRF_ANS,
       ";; old answer:\n"
       "www.example.test.\t5M IN A\t\t192.0.2.66\n"
       "www.example.test.\t5M IN A\t\t192.0.2.1\n"},
      {RES_PRF_QUERY | RES_PRF_QUES,
       ";; res_send()\n;;\twww.example.test, type = A, class = IN\n"},
      {RES_PRF_HEAD1, ""},
  };
  res_state* state = configure({kFakeA}, "options attempts:1\n");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.flags);
    state->print_flags = row.flags;
    CapturedStdout out;
    EXPECT_GT(ask("www.example.test"), 0);
    EXPECT_EQ(out.take(), row.printed);
  }
}

// --- answer matching ---

TEST(Matching, OurServer) {
  res_state state{};
  state.nameserver_count = 2;
  for (int i = 0; i < 2; ++i) {
    state.nameservers[i].sin_family = AF_INET;
    state.nameservers[i].sin_port = htons(53);
  }
  state.nameservers[0].sin_addr.s_addr = nsw::inet_addr("10.0.0.1");
  state.nameservers[1].sin_addr.s_addr = nsw::inet_addr("10.0.0.2");
  auto from = [](const char* address, unsigned port) {
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(static_cast<std::uint16_t>(port));
    sin.sin_addr.s_addr = nsw::inet_addr(address);
    return sin;
  };
  // Three senders: the second server itself, a stranger on the right port, and the first server on
  // a wrong port. Address and port both have to match.
  sockaddr_in a = from("10.0.0.2", 53);
  sockaddr_in b = from("10.0.0.9", 53);
  sockaddr_in c = from("10.0.0.1", 5353);
  EXPECT_EQ(res_ourserver_p(&state, &a), 1);
  EXPECT_EQ(res_ourserver_p(&state, &b), 0);
  EXPECT_EQ(res_ourserver_p(&state, &c), 0);
  // 0.0.0.0 stands for any address on its port.
  state.nameservers[1].sin_addr.s_addr = htonl(INADDR_ANY);
  EXPECT_EQ(res_ourserver_p(&state, &b), 1);
  // The wildcard covers the address alone; port 5353 is still refused.
  EXPECT_EQ(res_ourserver_p(&state, &c), 0);
}

TEST(Matching, Questions) {
  Bytes one = make_query(1, "www.example.test", 1);
  Bytes upper = make_query(2, "WWW.Example.Test", 1);
  Bytes other_type = make_query(3, "www.example.test", 28);
  Bytes other_class =
      PacketBuilder().question("www.example.test", 1, 3).build();
  Bytes two = PacketBuilder()
                  .question("www.example.test", 1)
                  .question("mail.example.test", 15)
                  .build();
  Bytes swapped = PacketBuilder()
                      .question("mail.example.test", 15)
                      .question("www.example.test", 1)
                      .build();
  Bytes update = PacketBuilder().opcode(5).build();
  Bytes update_reply = PacketBuilder().opcode(5).response().build();
  Bytes cut(one.begin(), one.end() - 2);
  auto match = [](const Bytes& x, const Bytes& y) {
    return res_queriesmatch(x.data(), x.data() + x.size(), y.data(),
                            y.data() + y.size());
  };
  EXPECT_EQ(match(one, upper), 1);
  EXPECT_EQ(match(one, other_type), 0);
  EXPECT_EQ(match(one, other_class), 0);
  EXPECT_EQ(match(other_class, other_class), 1);
  EXPECT_EQ(match(two, swapped), 1);
  EXPECT_EQ(match(one, two), 0);  // question counts differ
  EXPECT_EQ(match(update, update_reply), 1);
  EXPECT_EQ(match(update, one), 0);
  EXPECT_EQ(match(cut, one), -1);
  EXPECT_EQ(match(Bytes(11, 0), one), -1);

  auto in = [](const char* name, int type, const Bytes& m, int rr_class = 1) {
    return res_nameinquery(name, type, rr_class, m.data(), m.data() + m.size());
  };
  EXPECT_EQ(in("www.example.test.", 1, one), 1);
  EXPECT_EQ(in("mail.example.test", 15, two), 1);
  EXPECT_EQ(in("mail.example.test", 1, two), 0);
  EXPECT_EQ(in("www.example.test", 1, one, 3), 0);
  EXPECT_EQ(in("www.example.test", 1, other_class, 3), 1);
  EXPECT_EQ(in("www.example.test", 1, other_class), 0);
  EXPECT_EQ(in("www.example.test", 1, cut), -1);
}

TEST(Matching, HostileQuestions) {
  // Question sections written by hand: compression pointers in either
  // message, case differences, a dot inside a label, pointers that loop or
  // leave the message, a question cut short.
  auto message = [](std::initializer_list<Bytes> questions) {
    Bytes m = {
        0x12, 0x34, 0x81, 0x80, 0, static_cast<std::uint8_t>(questions.size()),
        0,    0,    0,    0,    0, 0};
    for (const Bytes& q : questions) {
      m.insert(m.end(), q.begin(), q.end());
    }
    return m;
  };
  auto with_a = [](Bytes name) {
    name.insert(name.end(), {0, 1, 0, 1});
    return name;
  };
  const Bytes domain = with_a(wire_name("example.test"));
  const Bytes plain = message({domain, with_a(wire_name("www.example.test"))});
  const Bytes pointer = message(
      {domain, with_a({3, 'W', 'w', 'W', 0xc0, 12})});  // www + "example.test"
  const Bytes dotted =
      message({domain, with_a({11, 'w', 'w', 'w', '.', 'e', 'x', 'a', 'm', 'p',
                               'l', 'e', 4, 't', 'e', 's', 't', 0})});
  const Bytes other_type =
      message({domain, {3, 'w', 'w', 'w', 0xc0, 12, 0, 28, 0, 1}});
  const Bytes other_class =
      message({domain, {3, 'w', 'w', 'w', 0xc0, 12, 0, 1, 0, 3}});
  const Bytes loop = message({with_a({0xc0, 12}), domain});
  const Bytes past_end = message({with_a({0xc0, 0xff}), domain});
  Bytes cut = message({domain, with_a(wire_name("www.example.test"))});
  cut.resize(cut.size() - 3);
  const Bytes mail = message({domain, with_a(wire_name("mail.example.test"))});
  const Bytes domain_twice = message({domain, domain});
  struct Row {
    const char* label;
    const Bytes& first;
    const Bytes& second;
    int result;
  } rows[] = {
      {"pointer and case in the second", plain, pointer, 1},
      {"pointer and case in the first", pointer, plain, 1},
      {"a dot inside a label is another name", plain, dotted, 0},
      {"and the other way", dotted, plain, 0},
      {"another type", plain, other_type, 0},
      {"another class", plain, other_class, 0},
      {"another class, the other way", other_class, plain, 0},
      {"another name", plain, mail, 0},
      // A question that cannot be read, in either message, is a format
      // error: a malformed answer must not pass for a matching one.
      {"pointer loop in the first", loop, plain, -1},
      {"pointer loop in the second", plain, loop, -1},
      {"pointer past the end in the first", past_end, plain, -1},
      {"pointer past the end in the second", plain, past_end, -1},
      {"cut short in the first", cut, plain, -1},
      {"cut short in the second", plain, cut, -1},
      {"cut short, the second name asked", mail, cut, -1},
      // Questions before the one that cannot be read answer on their own.
      {"matched before the unreadable one", domain_twice, cut, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(res_queriesmatch(
                  row.first.data(), row.first.data() + row.first.size(),
                  row.second.data(), row.second.data() + row.second.size()),
              row.result);
  }
  // The text form of a name asked on its own.
  auto in = [](const char* name, const Bytes& m) {
    return res_nameinquery(name, 1, 1, m.data(), m.data() + m.size());
  };
  EXPECT_EQ(in("WWW.example.TEST.", pointer), 1);
  EXPECT_EQ(in("www\\.example.test", dotted), 1);
  EXPECT_EQ(in("www.example.test", dotted), 0);
  EXPECT_EQ(in("www.example.test", loop), -1);
}

}  // namespace
}  // namespace nsw::test
