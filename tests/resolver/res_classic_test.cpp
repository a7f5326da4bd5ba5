// The classic calls on `_res`: the first call initialises it, the hooks
// change it alone, hostalias has one buffer, fp_query finds a message's
// length itself.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <arpa/inet.h>

#include <nsw/dnswire/nameser.h>
#include <nsw/resolver/resolv.h>
#include "tests/common/fake_dns_server.h"
#include "tests/resolver/resolver_test_util.h"

namespace nsw::test {
namespace {

// `_res` zero before the test and after it, with ETC naming a directory
// whose "resolv2" asks the fake server.
class Classic : public DescriptorCheckedTest {
 protected:
  // Members are initialised in the order they are declared, so dir_ already exists when etc_ and
  // aliases_ take paths from it. LOCALDOMAIN and RES_OPTIONS are unset, because either would
  // override what the test's file says.
  Classic()
      : etc_("ETC", dir_.path().string()),
        localdomain_("LOCALDOMAIN", std::nullopt),
        res_options_("RES_OPTIONS", std::nullopt),
        aliases_("HOSTALIASES", (dir_.path() / "aliases").string()) {
    dir_.write("resolv2", resolv2_for({kFakeA}, "options timeout:1\n"));
    // `_res` is one object for the whole process, so a test that ran before in the same process
    // may have left it initialised.
    reset();
  }
  void SetUp() override {
    DescriptorCheckedTest::SetUp();
    server_ = std::make_unique<FakeDnsServer>(
        kFakeA,
        [](const ReceivedQuery& q) { return replies::address(q.query); });
  }
  void release() override {
    reset();
    server_.reset();
  }
  // Sockets must be closed before the assignment: it overwrites the descriptors' only record in
  // `_res`, and they would stay open. On a zero state the close has nothing to do.
  static void reset() {
    res_nclose(&_res);
    _res = res_state{};
  }

  TempDir dir_;
  ScopedEnv etc_;
  ScopedEnv localdomain_;
  ScopedEnv res_options_;
  ScopedEnv aliases_;
  std::unique_ptr<FakeDnsServer> server_;
};

TEST_F(Classic, FirstQueryInitialisesTheState) {
  unsigned char answer[512];
  ASSERT_FALSE(_res.options & RES_INIT);
  EXPECT_GT(
      res_query("www.example.test", ns_c_in, ns_t_a, answer, sizeof answer), 0);
  EXPECT_TRUE(_res.options & RES_INIT);
  EXPECT_EQ(_res.attempts, 4);  // res_init's, not res_ninit's 2
  EXPECT_EQ(server_->names(), std::vector<std::string>{"www.example.test"});
  // A program's own setting survives the initialisation.
  reset();
  // A non-zero attempts counts as set by the program and is kept; zero would be replaced by 4.
  _res.attempts = 1;
  EXPECT_GT(
      res_search("www.example.test", ns_c_in, ns_t_a, answer, sizeof answer),
      0);
  EXPECT_EQ(_res.attempts, 1);
}

TEST_F(Classic, QueryBuildSendAndDomain) {
  unsigned char query[512];
  unsigned char answer[512];
  const int n = res_mkquery(ns_o_query, "host.example.test", ns_c_in, ns_t_a,
                            nullptr, 0, nullptr, query, sizeof query);
  ASSERT_GT(n, 0);
  // The identifier put in the message is also left in `_res`.
  EXPECT_EQ(dns_header::id(query), _res.id);
  EXPECT_GT(res_send(query, n, answer, sizeof answer), 0);
  EXPECT_GT(res_querydomain("host", "example.test", ns_c_in, ns_t_a, answer,
                            sizeof answer),
            0);
  // One query comes from res_send, the other from res_querydomain, which joins its two arguments
  // with a dot.
  EXPECT_EQ(server_->names(), (std::vector<std::string>{"host.example.test",
                                                        "host.example.test"}));
  sockaddr_in ours{};
  ours.sin_family = AF_INET;
  ours.sin_port = htons(53);
  inet_pton(AF_INET, kFakeA, &ours.sin_addr);
  EXPECT_EQ(res_isourserver(&ours), 1);
  res_close();
  EXPECT_EQ(_res.server_cache.sockets[0], -1);
}

// Ends res_send before anything is sent: with hook_done the call returns the length stored here,
// so 100 can only have come from this hook.
hook_action answer_from_hook(sockaddr_in**, const unsigned char**, int*,
                             unsigned char*, int, int* answer_length) {
  *answer_length = 100;
  return hook_done;
}

hook_action accept_answer(const sockaddr_in*, const unsigned char*, int,
                          unsigned char*, int, int*) {
  return hook_go_ahead;
}

TEST_F(Classic, HooksChangeOnlyTheClassicState) {
  res_state other{};
  unsigned char query[512];
  unsigned char answer[512];
  // Initialised first: res_init sets the hooks to none.
  const int n = res_mkquery(ns_o_query, "host.example.test", ns_c_in, ns_t_a,
                            nullptr, 0, nullptr, query, sizeof query);
  res_send_setqhook(answer_from_hook);
  res_send_setrhook(accept_answer);
  EXPECT_EQ(_res.qhook, &answer_from_hook);
  EXPECT_EQ(_res.rhook, &accept_answer);
  EXPECT_EQ(other.qhook, nullptr);
  // The server must also have seen no query, which shows that the hook took the place of the
  // exchange.
  EXPECT_EQ(res_send(query, n, answer, sizeof answer), 100);
  EXPECT_TRUE(server_->queries().empty());
  res_send_setqhook(nullptr);
  res_send_setrhook(nullptr);
}

TEST_F(Classic, HostaliasHasOneBuffer) {
  dir_.write("aliases", "mail mailhost.example.test\nweb www.example.test\n");
  // The file spells the alias "mail", so this lookup also shows that case is ignored.
  const char* first = hostalias("MAIL");
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first, "mailhost.example.test");
  const char* second = hostalias("web");
  EXPECT_EQ(second, first);
  EXPECT_STREQ(first, "www.example.test");  // overwritten
  EXPECT_EQ(hostalias("none"), nullptr);
}

TEST_F(Classic, FpQueryFindsTheLength) {
  // p_query is given no length and may look at 512 bytes, more than the query fills. The buffer is
  // larger than that and zeroed, so every byte it reads is defined.
  unsigned char query[600];
  std::memset(query, 0, sizeof query);
  const int n = res_mkquery(ns_o_query, "host.example.test", ns_c_in, ns_t_a,
                            nullptr, 0, nullptr, query, sizeof query);
  ASSERT_GT(n, 0);
  CapturedStdout out;
  p_query(query);
  const std::string text = out.take();
  EXPECT_NE(text.find(";;\thost.example.test, type = A, class = IN\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("ns_initparse"), std::string::npos) << text;
  // Counts that run past 512 bytes: the first 512 are dumped, and the
  // dump says the message does not parse.
  dns_header::set_count(query, ns_s_an, 100);
  CapturedStdout cut;
  p_query(query);
  EXPECT_NE(cut.take().find(";; ns_initparse: "), std::string::npos);
}

}  // namespace
}  // namespace nsw::test
