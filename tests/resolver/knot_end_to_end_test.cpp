// The resolver against a real name server: knotd on 127.0.0.10, started
// once for this program. A state initialised from a "resolv2" naming it
// resolves through the search list, falls back to a stream for answers too
// big for a datagram, and reports each kind of failure.

#include <netdb.h>

#include <memory>
#include <string>
#include <vector>

#include <nsw/dnswire/ns_parse.h>
#include <nsw/resolver/resolv.h>
#include "tests/common/knot_server.h"
#include "tests/resolver/resolver_test_util.h"

namespace nsw::test {
namespace {

class KnotEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    server_ = std::make_unique<KnotServer>(kKnotAddress,
                                           standard_test_zones(kKnotAddress));
  }
  void TearDown() override { server_.reset(); }

 private:
  std::unique_ptr<KnotServer> server_;
};

[[maybe_unused]] testing::Environment* const knot_environment =
    testing::AddGlobalTestEnvironment(new KnotEnvironment);

struct Answer {
  std::string question;
  std::vector<std::pair<int, std::string>> records;  // type, owner
};

Answer parse(const unsigned char* msg, int length) {
  Answer answer;
  ns_msg handle{};
  EXPECT_EQ(ns_initparse(msg, length, &handle), 0);
  ns_record rr{};
  if (ns_parserr(&handle, ns_s_qd, 0, &rr) == 0) {
    answer.question = rr.name;
  }
  for (unsigned i = 0; i < ns_msg_count(handle, ns_s_an); ++i) {
    EXPECT_EQ(ns_parserr(&handle, ns_s_an, static_cast<int>(i), &rr), 0);
    answer.records.emplace_back(rr.type, rr.name);
  }
  return answer;
}

class Knot : public DescriptorCheckedTest {
 protected:
  void release() override { state_.reset(); }

  // The program's start: a state initialised from "resolv2".
  res_state* init(const std::string& extra = "") {
    state_ = std::make_unique<ConfiguredState>(resolv2_for(
        {kKnotAddress},
        "search a.example.test example.test\noptions timeout:1 attempts:1\n" +
            extra));
    return state_->get();
  }

  int search(const char* name, int type) {
    h_errno = 0;
    return res_nsearch(state_->get(), name, 1, type, answer_, sizeof answer_);
  }

  std::unique_ptr<ConfiguredState> state_;
  unsigned char answer_[1024] = {};
};

TEST_F(Knot, SearchListFindsTheName) {
  init();
  int n = search("www", ns_t_a);
  ASSERT_GT(n, 0);
  Answer a = parse(answer_, n);
  EXPECT_EQ(a.question, "www.example.test");
  EXPECT_EQ(
      a.records,
      (std::vector<std::pair<int, std::string>>{{1, "www.example.test"}}));
  // A dotted name below a search domain.
  n = search("host.sub", ns_t_a);
  ASSERT_GT(n, 0);
  EXPECT_EQ(parse(answer_, n).question, "host.sub.example.test");
}

TEST_F(Knot, RecordTypes) {
  init();
  struct Row {
    const char* name;
    int type;
    std::vector<std::pair<int, std::string>> records;
  } rows[] = {
      {"www.example.test.", ns_t_aaaa, {{28, "www.example.test"}}},
      {"alias", ns_t_a, {{5, "alias.example.test"}, {1, "www.example.test"}}},
      {"example.test.", ns_t_mx, {{15, "example.test"}}},
      {"txt", ns_t_txt, {{16, "txt.example.test"}}},
      {"1.2.0.192.in-addr.arpa", ns_t_ptr, {{12, "1.2.0.192.in-addr.arpa"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    int n = search(row.name, row.type);
    ASSERT_GT(n, 0);
    EXPECT_EQ(parse(answer_, n).records, row.records);
  }
}

TEST_F(Knot, TruncatedAnswerComesByStream) {
  init();
  int n = search("big", ns_t_txt);
  ASSERT_GT(n, 512);  // more than a datagram holds without extensions
  EXPECT_FALSE(dns_header::tc(answer_));
  EXPECT_EQ(parse(answer_, n).records.size(), 4u);
  // With "igntc" the truncated datagram is taken as it is.
  state_->get()->options |= RES_IGNTC;
  n = res_nquery(state_->get(), "big.example.test", 1, ns_t_txt, answer_,
                 sizeof answer_);
  EXPECT_LE(n, 512);
  if (n > 0) {
    EXPECT_TRUE(dns_header::tc(answer_));
  }
}

TEST_F(Knot, StreamOnlyClient) {
  res_state* state = init();
  state->options |= RES_USEVC | RES_STAYOPEN;
  for (const char* name : {"www", "mail", "txt"}) {
    EXPECT_GT(search(name, name[0] == 't' ? ns_t_txt : ns_t_a), 0) << name;
  }
  EXPECT_GE(state->stream_socket, 0);  // kept for the next call
}

TEST_F(Knot, FailuresReportTheirCodes) {
  init();
  EXPECT_EQ(search("nosuch.example.test", ns_t_a), -1);
  EXPECT_EQ(h_errno, HOST_NOT_FOUND);
  // A dotless name is tried bare last; knotd refuses that one, but the
  // search list found the name without data.
  EXPECT_EQ(search("onlytext", ns_t_a), -1);
  EXPECT_EQ(h_errno, NO_DATA);
  EXPECT_EQ(search("www.example.test.", ns_t_mx), -1);
  EXPECT_EQ(h_errno, NO_DATA);
  // knotd refuses names outside its zones: every server rejected the
  // question, so it may be asked again later.
  EXPECT_EQ(search("www.elsewhere.invalid.", ns_t_a), -1);
  EXPECT_EQ(h_errno, TRY_AGAIN);
  // A name that cannot be put in a query cannot be recovered by retrying.
  std::string bad = std::string(64, 'x') + ".example.test.";
  EXPECT_EQ(search(bad.c_str(), ns_t_a), -1);
  EXPECT_EQ(h_errno, NO_RECOVERY);
  EXPECT_EQ(state_->get()->last_h_errno, NO_RECOVERY);
}

TEST_F(Knot, UnreachableServerIsTryAgain) {
  state_ = std::make_unique<ConfiguredState>(resolv2_for(
      {kNobodyA}, "search example.test\noptions timeout:1 attempts:1\n"));
  EXPECT_EQ(search("www", ns_t_a), -1);
  EXPECT_EQ(h_errno, TRY_AGAIN);
}

}  // namespace
}  // namespace nsw::test
