// Query and search policy: the lookup error code of one question, names
// with domains, the order in which the search asks (recorded by a fake
// server) and host aliases.

#include <netdb.h>
#include <sys/stat.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nsw/dnswire/nameser.h>
#include <nsw/resolver/resolv.h>
#include "tests/common/fake_dns_server.h"
#include "tests/resolver/resolver_test_util.h"

namespace nsw::test {
namespace {

// How the fake server answers a name.
enum class Outcome { found, nxdomain, nodata, servfail };

// Fixture for the search tests: a test calls start() first, then search() or res_nquery on state_,
// and reads what the server saw through asked(). Before start() both pointers are null, so neither
// helper may be used.
class Search : public DescriptorCheckedTest {
 protected:
  // Drops the state before the server it points at, the reverse of the order in which start()
  // creates them.
  void release() override {
    state_.reset();
    server_.reset();
  }

  // A fake server answering by `outcomes` (other names: no such name) and
  // a state pointed at it with the search list 'a.example', 'example'.
  res_state* start(std::map<std::string, Outcome> outcomes,
                   const std::string& extra = "") {
    // The map is captured by value because the handler goes on answering after start() has
    // returned and its parameter is gone.
    server_ = std::make_unique<FakeDnsServer>(
        kFakeA, [outcomes](const ReceivedQuery& r) {
          auto it = outcomes.find(r.query.name());
          // A name missing from the map counts as nxdomain, so start({}) sends a search down its
          // whole list without one success.
          Outcome outcome =
              it == outcomes.end() ? Outcome::nxdomain : it->second;
          // The outcomes differ in the response code: nodata is code 0 with no records, servfail
          // is 2, and nxdomain leaves the switch for the final return with 3.
          switch (outcome) {
            case Outcome::found:
              return replies::address(r.query);
            case Outcome::nodata:
              return replies::rcode(r.query, 0);
            case Outcome::servfail:
              return replies::rcode(r.query, 2);
            case Outcome::nxdomain:
              break;
          }
          return replies::rcode(r.query, 3);
        });
    // The extra lines come after the default ones, so a test can add options or give a later
    // 'search' line that replaces the list above. With attempts:1 a name that fails is asked once,
    // which keeps the recorded order short.
    state_ = std::make_unique<ConfiguredState>(resolv2_for(
        {kFakeA},
        "search a.example example\noptions timeout:1 attempts:1\n" + extra));
    // state_ keeps ownership; the pointer is good until the next start() or release().
    return state_->get();
  }

  // Clears h_errno first, so a value left by an earlier lookup cannot satisfy a check. The two 1s
  // are class IN and type A.
  int search(const char* name) {
    h_errno = 0;
    return res_nsearch(state_->get(), name, 1, 1, answer_, sizeof answer_);
  }

  // Names in order of arrival, gathered since the server started or was last cleared.
  std::vector<std::string> asked() const { return server_->names(); }

  std::unique_ptr<FakeDnsServer> server_;
  std::unique_ptr<ConfiguredState> state_;
  unsigned char answer_[1024] = {};
};

using Names = std::vector<std::string>;

// One search that finds nothing: the full sequence of names expected at the server and the error
// left behind.
struct OrderCase {
  const char* label;
  const char* name;
  std::string extra;    // more "resolv2" lines
  unsigned long clear;  // option bits to clear
  Names asked;
  int herrno;
};

// Whether the bare name goes first depends on its dots: 'host.sub' has one, which reaches the
// default threshold, so it is asked as is before the list. With ndots:2 one dot is too few and the
// list comes first. The rows that clear RES_DNSRCH or RES_DEFNAMES shorten the walk.
const OrderCase kOrder[] = {
    {"dotless: the list, then the name",
     "host",
     "",
     0,
     {"host.a.example", "host.example", "host"},
     HOST_NOT_FOUND},
    {"one dot: the name first",
     "host.sub",
     "",
     0,
     {"host.sub", "host.sub.a.example", "host.sub.example"},
     HOST_NOT_FOUND},
    {"trailing dot: the name only",
     "host.sub.",
     "",
     0,
     {"host.sub"},
     HOST_NOT_FOUND},
    {"ndots 2: the list first",
     "host.sub",
     "options ndots:2\n",
     0,
     {"host.sub.a.example", "host.sub.example", "host.sub"},
     HOST_NOT_FOUND},
    {"defnam alone, dotless: first entry only",
     "host",
     "",
     RES_DNSRCH,
     {"host.a.example", "host"},
     HOST_NOT_FOUND},
    {"defnam alone, dotted: the name only",
     "host.sub",
     "",
     RES_DNSRCH,
     {"host.sub"},
     HOST_NOT_FOUND},
    {"neither: dotless name asked as is",
     "host",
     "",
     RES_DNSRCH | RES_DEFNAMES,
     {"host"},
     HOST_NOT_FOUND},
    {"ndots 0: never the bare name last",
     "host",
     "options ndots:0\n",
     0,
     {"host", "host.a.example", "host.example"},
     HOST_NOT_FOUND},
};

TEST_F(Search, Order) {
  for (const OrderCase& c : kOrder) {
    SCOPED_TRACE(c.label);
    res_state* state = start({}, c.extra);
    // The bits are cleared on the finished state, since start() builds a new one from the
    // configuration text for each row.
    state->options &= ~c.clear;
    EXPECT_EQ(search(c.name), -1);
    EXPECT_EQ(asked(), c.asked);
    EXPECT_EQ(h_errno, c.herrno);
    // The state keeps its own copy of the error, which must agree with the global one.
    EXPECT_EQ(state->last_h_errno, c.herrno);
    // Restarts the fixture by hand between rows. Without it start() would construct the next
    // server on kFakeA while the previous one still held that address, because make_unique runs
    // before the old pointer is replaced.
    TearDown();
    SetUp();
  }
}

TEST_F(Search, ReturnsTheFirstAnswer) {
  start({{"host.example", Outcome::found}});
  int n = search("host");
  EXPECT_GT(n, 0);
  // The bare 'host' is missing from the list: the walk ends at the first name that has an answer.
  EXPECT_EQ(asked(), (Names{"host.a.example", "host.example"}));
  // One record shows that the buffer holds the reply for host.example and not the empty refusal
  // received before it.
  EXPECT_EQ(dns_header::ancount(answer_), 1u);
}

TEST_F(Search, RootOnTheListSkipsTheBareName) {
  // The root entry itself cannot be asked (the name would end in two
  // dots), and the walk stops there; the bare name is not asked after it.
  start({}, "search a.example .\n");
  EXPECT_EQ(search("host"), -1);
  // 'host.example' is not asked either, because the extra 'search' line has replaced the default
  // list.
  EXPECT_EQ(asked(), (Names{"host.a.example"}));
  // The error is that of the root entry, not the HOST_NOT_FOUND earned by the name before it.
  EXPECT_EQ(h_errno, NO_RECOVERY);
}

// The first name exists without an address and the two after it do not exist. The walk still runs
// to its end, and the no-data result outranks the later HOST_NOT_FOUND.
TEST_F(Search, NoDataAnywhereWins) {
  start({{"host.a.example", Outcome::nodata}});
  EXPECT_EQ(search("host"), -1);
  EXPECT_EQ(asked(), (Names{"host.a.example", "host.example", "host"}));
  EXPECT_EQ(h_errno, NO_DATA);
}

TEST_F(Search, ServerFailureDoesNotStopTheWalk) {
  start({{"host.a.example", Outcome::servfail},
         {"host.example", Outcome::found}});
  EXPECT_GT(search("host"), 0);
  EXPECT_EQ(asked(), (Names{"host.a.example", "host.example"}));
  // Every answer a failure: the walk goes on and ends with TRY_AGAIN.
  TearDown();
  SetUp();
  start({{"host.a.example", Outcome::servfail},
         {"host.example", Outcome::servfail}});
  EXPECT_EQ(search("host"), -1);
  EXPECT_EQ(asked(), (Names{"host.a.example", "host.example", "host"}));
  EXPECT_EQ(h_errno, TRY_AGAIN);
}

// A name with a dot is tried as is first, and that error is kept while host.sub.a.example and
// host.sub.example both come back as nonexistent.
TEST_F(Search, DottedNameKeepsTheFirstError) {
  start({{"host.sub", Outcome::nodata}});
  EXPECT_EQ(search("host.sub"), -1);
  EXPECT_EQ(h_errno, NO_DATA);  // from the first attempt, not the last
}

// Uses a state of its own aimed at an address where nobody listens. Trying the remaining names
// would be pointless when no server can be reached, so the search gives up with ECONNREFUSED.
TEST_F(Search, NoServerReachableStopsAtOnce) {
  ConfiguredState state(resolv2_for(
      {kNobodyA}, "search a.example example\noptions attempts:1\n"));
  unsigned char answer[512];
  EXPECT_EQ(res_nsearch(state.get(), "host", 1, 1, answer, sizeof answer), -1);
  EXPECT_EQ(errno, ECONNREFUSED);
  EXPECT_EQ(h_errno, TRY_AGAIN);
}

TEST_F(Search, RefusalBeforeAnAnswerDoesNotStopTheWalk) {
  // The first server refuses, the second answers each name: a server was
  // reached, so the walk goes on to the next domain.
  server_ = std::make_unique<FakeDnsServer>(kFakeA, [](const ReceivedQuery& r) {
    return r.query.name() == "host.example" ? replies::address(r.query)
                                            : replies::rcode(r.query, 3);
  });
  state_ = std::make_unique<ConfiguredState>(
      resolv2_for({kNobodyA, kFakeA},
                  "search a.example example\noptions timeout:1 attempts:1\n"));
  EXPECT_GT(search("host"), 0);
  // Each name appears once, since the refused attempts at the first server leave no trace in the
  // fake server's record.
  EXPECT_EQ(asked(), (Names{"host.a.example", "host.example"}));
}

// --- one question ---

TEST_F(Search, QueryErrorCodes) {
  // Maps a response code to the lookup error. Code 0 means an empty answer section here, and codes
  // without an entry of their own, 9 among them, end as NO_RECOVERY.
  struct Row {
    unsigned rcode;
    int herrno;
  } rows[] = {{3, HOST_NOT_FOUND}, {2, TRY_AGAIN},   {0, NO_DATA},
              {1, NO_RECOVERY},    {4, NO_RECOVERY}, {5, NO_RECOVERY},
              {9, NO_RECOVERY}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.rcode);
    server_ = std::make_unique<FakeDnsServer>(
        kFakeA, [&](auto& r) { return replies::rcode(r.query, row.rcode); });
    state_ = std::make_unique<ConfiguredState>(
        resolv2_for({kFakeA}, "options timeout:1 attempts:1\n"));
    // Print flags let rejections through as answers.
    (*state_)->print_flags = RES_PRF_QUES;
    // Asks one question directly, without the search list, so the error comes from a single reply.
    // Without print flags codes 2, 4 and 5 would be dropped by the transport and never reach the
    // mapping.
    EXPECT_EQ(
        res_nquery(state_->get(), "www.example", 1, 1, answer_, sizeof answer_),
        -1);
    EXPECT_EQ(h_errno, row.herrno);
    TearDown();
    SetUp();
  }
}

TEST_F(Search, QueryLeavesHerrnoOnSuccess) {
  start({{"www.example", Outcome::found}});
  // A marker value: success must leave it as it was, so callers may look at h_errno only after a
  // failure.
  h_errno = NO_DATA;
  EXPECT_GT(
      res_nquery(state_->get(), "www.example", 1, 1, answer_, sizeof answer_),
      0);
  EXPECT_EQ(h_errno, NO_DATA);
}

TEST_F(Search, QueryFailures) {
  ConfiguredState state(resolv2_for({kNobodyA}, "options attempts:1\n"));
  unsigned char answer[512];
  h_errno = 0;
  EXPECT_EQ(res_nquery(state.get(), "www.example", 1, 1, answer, 512), -1);
  EXPECT_EQ(h_errno, TRY_AGAIN);
  // A label may hold at most 63 bytes, so one of 64 cannot be packed into a query. That is a
  // permanent error, unlike the TRY_AGAIN of an unreachable server above.
  std::string bad_label = std::string(64, 'x') + ".example";
  EXPECT_EQ(res_nquery(state.get(), bad_label.c_str(), 1, 1, answer, 512), -1);
  EXPECT_EQ(h_errno, NO_RECOVERY);
}

TEST_F(Search, QueryDomain) {
  start({{"host.sub", Outcome::found}});
  res_state* state = state_->get();
  // A trailing dot is removed before asking; a domain is appended.
  EXPECT_GT(res_nquerydomain(state, "host.sub.", nullptr, 1, 1, answer_,
                             sizeof answer_),
            0);
  EXPECT_EQ(res_nquerydomain(state, "host", "a.example", 1, 1, answer_,
                             sizeof answer_),
            -1);
  EXPECT_EQ(asked(), (Names{"host.sub", "host.a.example"}));
  // Too long: refused before anything is sent.
  std::string name1024(1024, 'a');
  // With the dot and 'x', 1022 becomes 1024 characters, the longest that passes the length check;
  // 1024 would become 1026. Without a domain, 1025 is already one too many.
  std::string name1022(1022, 'a');
  std::string name1025(1025, 'a');
  // Forgets the two questions above, so the final check covers just the three refused names.
  server_->clear();
  EXPECT_EQ(res_nquerydomain(state, name1024.c_str(), "x", 1, 1, answer_,
                             sizeof answer_),
            -1);
  EXPECT_EQ(h_errno, NO_RECOVERY);
  EXPECT_EQ(res_nquerydomain(state, name1025.c_str(), nullptr, 1, 1, answer_,
                             sizeof answer_),
            -1);
  EXPECT_EQ(h_errno, NO_RECOVERY);
  // 1022 + "." + "x" fits the buffer, and then fails to pack.
  EXPECT_EQ(res_nquerydomain(state, name1022.c_str(), "x", 1, 1, answer_,
                             sizeof answer_),
            -1);
  EXPECT_EQ(h_errno, NO_RECOVERY);
  EXPECT_TRUE(server_->queries().empty());
}

TEST_F(Search, DebugLines) {
  res_state* state = start({});
  state->options |= RES_DEBUG;
  CapturedStdout out;
  res_nquerydomain(state, "host", nullptr, 1, 1, answer_, sizeof answer_);
  std::string text = out.take();
  // rfind with position 0 tests for a prefix: the line of the outer call must come first. A null
  // domain is printed as <Nil>.
  EXPECT_EQ(text.rfind(";; res_nquerydomain(host, <Nil>, 1, 1)\n", 0), 0u);
  EXPECT_NE(text.find(";; res_query(host, 1, 1)\n"), std::string::npos);
  EXPECT_NE(text.find(";; rcode = 3, ancount=0\n"), std::string::npos);
}

// --- aliases ---

TEST_F(Search, AliasReplacesADotlessName) {
  // The alias target alone has an answer, so success proves that the name was replaced and that no
  // search domain was added to it.
  start({{"mailhost.example.org", Outcome::found}});
  state_->dir().write("aliases",
                      "# aliases\nmail  mailhost.example.org extra\n");
  ScopedEnv aliases("HOSTALIASES", (state_->dir().path() / "aliases").string());
  // The file says 'mail' and the call says 'MAIL': aliases match without regard to case, and the
  // words after the target are ignored.
  EXPECT_GT(search("MAIL"), 0);
  EXPECT_EQ(asked(), (Names{"mailhost.example.org"}));
  // A name with a dot never consults the file.
  server_->clear();
  search("mail.x");
  EXPECT_EQ(asked().front(), "mail.x");
}

TEST(HostAlias, Lookups) {
  TempDir dir;
  auto file =
      dir.write("aliases",
                "web\twww.example.org\n"
                "Mail. mailhost.example.org trailing words\n"
                "empty   \n"
                "long " +
                    std::string(40, 'l') +
                    "\n"
                    "nowhitespace\n" +
                    std::string(6000, 'z') + "\nafter after.example.org\n");
  ScopedEnv aliases("HOSTALIASES", file.string());
  res_state state{};
  char buf[1025];
  auto alias = [&](const char* name, std::size_t size = sizeof buf) {
    const char* found = res_hostalias(&state, name, buf, size);
    return std::string(found != nullptr ? found : "(null)");
  };
  EXPECT_EQ(alias("web"), "www.example.org");
  EXPECT_EQ(alias("mail"), "mailhost.example.org");
  EXPECT_EQ(alias("MAIL."), "mailhost.example.org");
  EXPECT_EQ(alias("empty"), "(null)");
  EXPECT_EQ(alias("long", 11), "llllllllll");
  // A piece of a line without any white space ends the search.
  EXPECT_EQ(alias("after"), "(null)");
  EXPECT_EQ(alias("unknown"), "(null)");
  state.options |= RES_NOALIASES;
  EXPECT_EQ(alias("web"), "(null)");
  state.options = 0;
  {
    ScopedEnv unset("HOSTALIASES", std::nullopt);
    EXPECT_EQ(alias("web"), "(null)");
  }
  {
    // What lies past the 5119th character of a line is dropped with the
    // rest of that line, never read as a line of its own; one CR before
    // the newline is dropped.
    std::string padded = "pad" + std::string(5116, ' ');
    ScopedEnv tail(
        "HOSTALIASES",
        dir.write("tail", padded + "office evil.example\r\n" + "office gw\r\n")
            .string());
    EXPECT_EQ(alias("office"), "gw");
  }
  ScopedEnv missing("HOSTALIASES", (dir.path() / "missing").string());
  EXPECT_EQ(alias("web"), "(null)");
  // A pipe is not read (with no writer, opening it would block).
  const std::string pipe = (dir.path() / "pipe").string();
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  ScopedEnv piped("HOSTALIASES", pipe);
  EXPECT_EQ(alias("web"), "(null)");
}

}  // namespace
}  // namespace nsw::test
