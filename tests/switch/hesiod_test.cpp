// The Hesiod client: its configuration ("hesiod.conf", HES_DOMAIN), the
// DNS names it builds, and its TXT fetching against a scripted server
// (class IN first, then class HS; malformed texts).

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nsw/dnswire/nameser.h>
#include <nsw/switch/dns/hesiod.h>
#include "tests/common/fake_dns_server.h"
#include "tests/common/test_util.h"
#include "tests/switch/dns_test_util.h"

namespace nsw::test {
namespace {

// An ETC directory with a "resolv2" naming `server` and, when given, a
// "hesiod.conf"; HES_DOMAIN as given.
class HesiodSetup {
 public:
  // Builds the whole environment one case needs before any context exists: the files first, then
  // the variables, so a HesiodSetup has to be in scope before init_context runs.
  HesiodSetup(std::optional<std::string> conf,
              std::optional<std::string> hes_domain,
              const char* server = kSwitchFake)
      : etc_("ETC", dir_.path().string()),
        hes_domain_("HES_DOMAIN", std::move(hes_domain)),
        localdomain_("LOCALDOMAIN", std::nullopt),
        res_options_("RES_OPTIONS", std::nullopt) {
    // One attempt of one second keeps a test short when its server does not answer.
    dir_.write("resolv2", std::string("nameserver ") + server +
                              "\noptions timeout:1 attempts:1\n");
    // Without a conf no file is created at all, which is a different case from a file that sets
    // nothing.
    if (conf) {
      dir_.write("hesiod.conf", *conf);
    }
  }

 private:
  // Has to stay the first member: etc_ is initialised from its path, and because members are
  // destroyed in reverse order the directory outlives the variable that names it.
  TempDir dir_;
  ScopedEnv etc_;
  ScopedEnv hes_domain_;
  // LOCALDOMAIN and RES_OPTIONS get no value, because resolvers take a search list and options
  // from them and a setting in the outer environment could change the results.
  ScopedEnv localdomain_;
  ScopedEnv res_options_;
};

// Lets unique_ptr end a context; unique_ptr skips the deleter for a null pointer, so hesiod_end is
// not called after a failed start.
struct ContextCloser {
  void operator()(hesiod_context* context) const { hesiod_end(context); }
};
using Context = std::unique_ptr<hesiod_context, ContextCloser>;

// Uses EXPECT because an ASSERT cannot be used in a function that returns a value. Callers
// therefore check the result against null before they use it.
Context init_context() {
  hesiod_context* context = nullptr;
  EXPECT_EQ(hesiod_init(&context), 0) << std::strerror(errno);
  return Context(context);
}

// Copies the allocated name into a string and frees it, so that tests compare plain values. A null
// result becomes "(null)", and callers may then look at errno for the reason.
std::string dnsform(hesiod_context* context, const char* name,
                    const char* type) {
  char* text = hesiod_to_dnsform(context, name, type);
  if (text == nullptr) {
    return "(null)";
  }
  std::string result = text;
  std::free(text);
  return result;
}

// Copies the texts, then hands the list back to the context it came from. A null list yields an
// empty vector, so a failed resolve shows up as a mismatch and not as a crash.
std::vector<std::string> texts_of(hesiod_context* context, char** list) {
  std::vector<std::string> texts;
  // The list is tested for null before *text is read; swapping the two conditions would
  // dereference a null list.
  for (char** text = list; list != nullptr && *text != nullptr; ++text) {
    texts.emplace_back(*text);
  }
  hesiod_free_list(context, list);
  return texts;
}

// One configuration and the name it must yield. An empty conf means no file is written, and an
// empty hes_domain means HES_DOMAIN is not set.
struct ConfCase {
  const char* what;
  std::optional<std::string> conf;
  std::optional<std::string> hes_domain;
  const char* expected;
};

TEST(HesiodConfiguration, BuildsNamesFromTheSides) {
  // A single line of 2000 filler characters with "rhs=.evil" at its end. If the reader cut the
  // line and took the rest for a new one, the right-hand side would become .evil instead of .good.
  const std::string long_comment = "#" + std::string(2000, 'x') + "rhs=.evil\n";
  const ConfCase cases[] = {
      {"blanks and = separate", "lhs=.ns\nrhs .example\n", std::nullopt,
       "tcp.protocol.ns.example"},
      {"HES_DOMAIN replaces rhs", "lhs=.ns\nrhs .example\n", "example2",
       "tcp.protocol.ns.example2"},
      {"HES_DOMAIN with its dot", "lhs=.ns\nrhs .example\n", ".example2",
       "tcp.protocol.ns.example2"},
      {"sides without dots, CR LF, comments, runs of separators",
       "# sides\r\n\r\n  lhs = = ns\r\nrhs\t=example.test\r\nother=x\r\n",
       std::nullopt, "tcp.protocol.ns.example.test"},
      {"a later line wins", "rhs=.one\nrhs=.two\n", std::nullopt,
       "tcp.protocol.two"},
      {"value ends at a space", "lhs=.ns trailing words\nrhs=.example\n",
       std::nullopt, "tcp.protocol.ns.example"},
      {"over-long line cut, its tail not a line",
       "lhs=.ns\nrhs=.good\n" + long_comment, std::nullopt,
       "tcp.protocol.ns.good"},
      {"no file: lhs .ns and HES_DOMAIN", std::nullopt, "example3",
       "tcp.protocol.ns.example3"},
  };
  for (const ConfCase& c : cases) {
    // The setup comes before the context, so the files and variables are in place when hesiod_init
    // reads them, and the context ends before they go.
    HesiodSetup setup(c.conf, c.hes_domain);
    Context context = init_context();
    ASSERT_NE(context, nullptr) << c.what;
    // The expected form is name, dot, type, left side, right side: "tcp" + "." + "protocol" +
    // ".ns" + ".example" gives "tcp.protocol.ns.example". A side written without its leading dot
    // gets one.
    EXPECT_EQ(dnsform(context.get(), "tcp", "protocol"), c.expected) << c.what;
  }
}

// There is a default for the left side but none for the right. With HES_DOMAIN unset, a missing
// file, a file with only lhs and a file with only a comment must all fail alike.
TEST(HesiodConfiguration, NoRightHandSideFailsWithEnoexec) {
  const std::optional<std::string> confs[] = {std::nullopt, "lhs=.ns\n",
                                              "# nothing\n"};
  for (const auto& conf : confs) {
    HesiodSetup setup(conf, std::nullopt);
    hesiod_context* context = nullptr;
    // Cleared first so that a value left by an earlier call cannot satisfy the check below.
    errno = 0;
    EXPECT_EQ(hesiod_init(&context), -1);
    EXPECT_EQ(errno, ENOEXEC);
  }
}

TEST(HesiodConfiguration, DirectoryInPlaceOfTheFileUsesTheDefaults) {
  TempDir dir;
  // The path exists but holds no text to read. The outcome must equal that of a missing file: lhs
  // .ns, with the right side from HES_DOMAIN.
  std::filesystem::create_directory(dir.path() / "hesiod.conf");
  ScopedEnv etc("ETC", dir.path().string());
  ScopedEnv domain("HES_DOMAIN", "example4");
  Context context = init_context();
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(dnsform(context.get(), "tcp", "protocol"),
            "tcp.protocol.ns.example4");
}

// Answers TXT questions from a table of (name, class) to texts; other
// questions get NXDOMAIN.
class TxtServer {
 public:
  // One name and class with its records. Each element of rdatas becomes a separate TXT record in
  // the same reply, given in wire form as strings() builds it.
  struct Entry {
    std::string name;
    std::uint16_t rr_class;
    std::vector<Bytes> rdatas;
  };

  // The handler captures this and reads entries_, so entries_ must be declared before server_: it
  // is filled before the server starts and outlives it. For the same reason the object must stay
  // where it was built.
  explicit TxtServer(std::vector<Entry> entries)
      : entries_(std::move(entries)),
        server_(kSwitchFake, [this](const ReceivedQuery& received) {
          return answer(received.query);
        }) {}

  // The questions received so far, in order. The class is widened to int so that the pairs compare
  // directly with the ns_c_ constants.
  std::vector<std::pair<std::string, int>> asked() const {
    std::vector<std::pair<std::string, int>> asked;
    for (const ReceivedQuery& q : server_.queries()) {
      asked.emplace_back(q.query.name(), q.query.questions[0].qclass);
    }
    return asked;
  }

 private:
  // The first entry whose name and class both match supplies the reply. The comparison of names is
  // exact, so the table must spell them as the client sends them.
  Reply answer(const DnsQuery& query) const {
    const DnsQuestion& q = query.questions.at(0);
    for (const Entry& entry : entries_) {
      if (entry.name == q.name && entry.rr_class == q.qclass) {
        PacketBuilder reply = PacketBuilder::reply_to(query);
        for (const Bytes& rdata : entry.rdatas) {
          reply.answer(q.name, ns_t_txt, rdata, 300, entry.rr_class);
        }
        Reply out;
        out.messages.push_back(reply.build());
        return out;
      }
    }
    // This reply in class IN is what sends the client on to class HS, as the "old" entry shows.
    return replies::rcode(query, ns_r_nxdomain);
  }

  std::vector<Entry> entries_;
  FakeDnsServer server_;
};

// Encodes TXT data: each part is preceded by its length in one byte. {"tcp 6", " TCP"} becomes 5,
// "tcp 6", 4, " TCP", 11 bytes in all. A part must not exceed 255 bytes, or its length would be
// truncated.
Bytes strings(std::initializer_list<std::string_view> parts) {
  Bytes data;
  for (std::string_view part : parts) {
    data.push_back(static_cast<std::uint8_t>(part.size()));
    data.insert(data.end(), part.begin(), part.end());
  }
  return data;
}

TEST(HesiodResolve, JoinsStringsAndFallsBackToClassHs) {
  HesiodSetup setup("lhs=.ns\nrhs=.example\n", std::nullopt);
  TxtServer server({
      {"tcp.protocol.ns.example",
       ns_c_in,
       {strings({"tcp 6", " TCP"}), strings({"second"})}},
      {"old.protocol.ns.example", ns_c_hs, {strings({"old 99"})}},
      {"both.protocol.ns.example", ns_c_in, {strings({"from in"})}},
      {"both.protocol.ns.example", ns_c_hs, {strings({"from hs"})}},
      {"bob.rhs-extension.ns.example", ns_c_in, {strings({".realm.test"})}},
  });
  Context context = init_context();
  ASSERT_NE(context, nullptr);
  // Strings within one record are joined without a separator, while separate records stay separate
  // texts: two records, two results.
  EXPECT_EQ(
      texts_of(context.get(), hesiod_resolve(context.get(), "tcp", "protocol")),
      (std::vector<std::string>{"tcp 6 TCP", "second"}));
  EXPECT_EQ(texts_of(context.get(),
                     hesiod_resolve(context.get(), "both", "protocol")),
            (std::vector<std::string>{"from in"}));
  EXPECT_EQ(
      texts_of(context.get(), hesiod_resolve(context.get(), "old", "protocol")),
      (std::vector<std::string>{"old 99"}));
  // "both" is answered in class IN, so its HS entry is not asked for. "old" has no IN entry and
  // takes a second question in class HS.
  EXPECT_EQ(server.asked(), (std::vector<std::pair<std::string, int>>{
                                {"tcp.protocol.ns.example", ns_c_in},
                                {"both.protocol.ns.example", ns_c_in},
                                {"old.protocol.ns.example", ns_c_in},
                                {"old.protocol.ns.example", ns_c_hs}}));

  // A realm with a dot is the right-hand side; one without is looked up.
  EXPECT_EQ(dnsform(context.get(), "u@athena.test", "passwd"),
            "u.passwd.ns.athena.test");
  // "bob" has no dot, so bob.rhs-extension.ns.example is fetched first, and its text ".realm.test"
  // takes the place of ".example".
  EXPECT_EQ(dnsform(context.get(), "u@bob", "passwd"),
            "u.passwd.ns.realm.test");
  errno = 0;
  // "nobody" has no entry in either class, so there is no right-hand side to build the name with.
  EXPECT_EQ(dnsform(context.get(), "u@nobody", "passwd"), "(null)");
  EXPECT_EQ(errno, ENOENT);
  errno = 0;
  EXPECT_EQ(hesiod_resolve(context.get(), "missing", "protocol"), nullptr);
  EXPECT_EQ(errno, ENOENT);
}

TEST(HesiodResolve, MalformedTextsFailWithEmsgsize) {
  // This file sets no lhs and none is added, so the names asked for are just name, type and right
  // side, as in "long.t.example".
  HesiodSetup setup("rhs=.example\n", std::nullopt);
  Bytes past_record = strings({"ok"});
  past_record.push_back(9);  // a string of 9 bytes with 2 left
  past_record.push_back('x');
  past_record.push_back('y');
  TxtServer server({
      {"long.t.example", ns_c_in, {strings({"fine"}), past_record}},
      {"zero.t.example", ns_c_in, {Bytes{}}},
  });
  Context context = init_context();
  ASSERT_NE(context, nullptr);
  errno = 0;
  // The first record, "fine", is well formed, yet one bad record fails the whole answer; no
  // partial list comes back.
  EXPECT_EQ(hesiod_resolve(context.get(), "long", "t"), nullptr);
  EXPECT_EQ(errno, EMSGSIZE);
  // An empty TXT record is one empty text.
  EXPECT_EQ(texts_of(context.get(), hesiod_resolve(context.get(), "zero", "t")),
            (std::vector<std::string>{""}));
}

// A realm without a dot may be "name@realm" in turn, each level one query:
// the realms of a name are looked up only so deep, and a name that nests
// them deeper asks nothing at all.
TEST(HesiodResolve, NestedRealmsAreLookedUpOnlySoDeep) {
  HesiodSetup setup("lhs=.ns\nrhs=.example\n", std::nullopt);
  // For "u@a@a" the inner realm is fetched first, from a.rhs-extension.ns.example. Its text turns
  // the next question into a.rhs-extension.ns.realm.test, and that answer completes
  // "u.passwd.ns.realm.test": two realms, two queries.
  TxtServer server({
      {"a.rhs-extension.ns.example", ns_c_in, {strings({".realm.test"})}},
      {"a.rhs-extension.ns.realm.test", ns_c_in, {strings({".realm.test"})}},
  });
  Context context = init_context();
  ASSERT_NE(context, nullptr);
  constexpr int kMax = hesiod_max_realm_lookups;
  // The shallowest name, the deepest one allowed, the first one refused, and one far beyond the
  // limit.
  for (const int realms : {1, kMax, kMax + 1, 500}) {
    std::string name = "u";
    for (int i = 0; i < realms; ++i) {
      name += "@a";
    }
    // The server keeps its record across the rounds, so each round counts only what was added
    // since this point.
    const std::size_t before = server.asked().size();
    errno = 0;
    const std::string form = dnsform(context.get(), name.c_str(), "passwd");
    const std::size_t queries = server.asked().size() - before;
    if (realms <= kMax) {
      EXPECT_EQ(form, "u.passwd.ns.realm.test") << realms;
      EXPECT_EQ(queries, static_cast<std::size_t>(realms));
    } else {
      EXPECT_EQ(form, "(null)") << realms;
      EXPECT_EQ(errno, ENOENT) << realms;
      // No query at all means the depth is checked before the first lookup, not when the limit is
      // reached on the way.
      EXPECT_EQ(queries, 0u) << realms;
    }
  }
}

// A realm no DNS name can hold is not looked up.
TEST(HesiodResolve, RealmTooLongForTheDnsIsNotFound) {
  HesiodSetup setup("rhs=.example\n", std::nullopt);
  TxtServer server({});
  Context context = init_context();
  ASSERT_NE(context, nullptr);
  // The realm after the first @ is 200000 characters long, while a DNS name holds at most 255
  // bytes. It also nests deeply, so the refusal has to come without a query.
  const std::string name = "u" + std::string(200000, '@') + "x";
  errno = 0;
  EXPECT_EQ(hesiod_to_dnsform(context.get(), name.c_str(), "passwd"), nullptr);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_TRUE(server.asked().empty());
}

TEST(HesiodResolve, UnreachableServerFailsWithEconnrefused) {
  HesiodSetup setup("rhs=.example\n", std::nullopt, kSwitchNobody);
  Context context = init_context();
  ASSERT_NE(context, nullptr);
  errno = 0;
  EXPECT_EQ(hesiod_resolve(context.get(), "tcp", "protocol"), nullptr);
  // A server that cannot be reached is reported differently from a missing name, which gives
  // ENOENT.
  EXPECT_EQ(errno, ECONNREFUSED);
}

}  // namespace
}  // namespace nsw::test
