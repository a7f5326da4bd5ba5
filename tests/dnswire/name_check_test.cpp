// Syntax checks and comparisons of presentation names.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include <nsw/dnswire/nameser.h>
#include <nsw/dnswire/ns_name.h>

namespace nsw {
namespace {

// Runs the name predicates and comparisons over tables of presentation text, where a backslash can
// make a dot part of a label. The first table pairs a check function with a name and its verdict,
// so one loop serves four syntax checks. The later tables hold two names and the expected answer,
// and the canonical form tested between them explains which spellings count as the same name.
// Failure messages print the row, since the loops share one assertion.
struct CheckCase {
  const char* function;
  int (*check)(const char*);
  std::string name;
  int expected;
};

// The rows tell the checks apart. Host names refuse underscores and hyphens at a label's edge;
// ownok also takes "*" as the whole first label; mailok is freer in the first label but needs an
// unescaped dot after it; dnok takes printable characters other than space. The literal "a\xff"
// "b" is split because the hex escape would otherwise swallow the b.
TEST(NameChecks, AcceptAndReject) {
  const CheckCase cases[] = {
      {"hnok", res_hnok, "a-b.c", 1},
      {"hnok", res_hnok, "host1.Example.ORG.", 1},
      {"hnok", res_hnok, "", 1},
      {"hnok", res_hnok, "a..b", 1},  // dots are not checked
      {"hnok", res_hnok, "1.2", 1},
      {"hnok", res_hnok, "-ab", 0},
      {"hnok", res_hnok, "ab-", 0},
      {"hnok", res_hnok, "ab-.c", 0},
      {"hnok", res_hnok, "a.-b", 0},
      {"hnok", res_hnok, "a_b", 0},
      {"hnok", res_hnok, "a b", 0},
      {"hnok", res_hnok, "caf\xc3\xa9", 0},
      {"hnok", res_hnok,
       "a\xff"
       "b",
       0},
      {"hnok", res_hnok, "*.a", 0},
      {"ownok", res_ownok, "*", 1},
      {"ownok", res_ownok, "*.example.org", 1},
      {"ownok", res_ownok, "host.example.org", 1},
      {"ownok", res_ownok, "*.-x", 0},
      {"ownok", res_ownok, "*a.b", 0},
      {"ownok", res_ownok, "a.*.b", 0},
      {"mailok", res_mailok, "", 1},
      {"mailok", res_mailok, "john.example.org", 1},
      {"mailok", res_mailok, "john\\.smith.example.org", 1},
      {"mailok", res_mailok, "j_o+h!n.example.org", 1},
      {"mailok", res_mailok, "john", 0},          // no dot
      {"mailok", res_mailok, "john\\.smith", 0},  // only an escaped dot
      {"mailok", res_mailok, "jo hn.example.org", 0},
      {"mailok", res_mailok, "john.ex_ample.org", 0},
      {"mailok", res_mailok, "j\xe9.example.org", 0},
      {"dnok", res_dnok, "", 1},
      {"dnok", res_dnok, "any_thing!~.\\.", 1},
      {"dnok", res_dnok, "a b", 0},
      {"dnok", res_dnok, "a\x7f", 0},
      {"dnok", res_dnok, "a\x80", 0},
  };
  for (const CheckCase& c : cases) {
    EXPECT_EQ(c.check(c.name.c_str()), c.expected)
        << c.function << "(\"" << c.name << "\")";
  }
}

struct PairCase {
  const char* a;
  const char* b;
  int expected;
};

// The first name must equal the second or end in it at a real label boundary. A dot is a boundary
// when an even number of backslashes precedes it: two are an escaped backslash and leave the dot
// real, while three also escape the dot.
TEST(NameCompare, SameDomain) {
  const PairCase cases[] = {
      {"a.example.org", "example.org", 1},
      {"example.org", "example.org", 1},
      {"Example.ORG.", "example.org", 1},
      {"a.b.example.org", "EXAMPLE.org.", 1},
      {"aexample.org", "example.org", 0},
      {"a\\.example.org", "example.org", 0},      // the dot is escaped
      {"a\\\\.example.org", "example.org", 1},    // the backslash is escaped
      {"a\\\\\\.example.org", "example.org", 0},  // odd run: escaped again
      {".example.org", "example.org", 0},
      {"org", "example.org", 0},
      {"example.org", "a.example.org", 0},
      {"anything.at.all", ".", 1},
      {"anything", "", 1},
      {".", ".", 1},
      {"a.b\\.", "b", 0},  // the final dot of `a` is part of its label
      {"a.b\\\\.", "b\\\\", 1},
  };
  for (const PairCase& c : cases) {
    EXPECT_EQ(ns_samedomain(c.a, c.b), c.expected) << c.a << " in " << c.b;
  }
}

// Equal names are not below each other, even when they differ only in case or a final dot.
TEST(NameCompare, SubdomainIsStrict) {
  const PairCase cases[] = {
      {"a.example.org", "example.org", 1}, {"example.org", "example.org.", 0},
      {"Example.Org", "example.org", 0},   {"example.org", ".", 1},
      {"example.org", "a.example.org", 0},
  };
  for (const PairCase& c : cases) {
    EXPECT_EQ(ns_subdomain(c.a, c.b), c.expected) << c.a << " below " << c.b;
  }
}

// Unescaped final dots are dropped and one is added, so "a.b.." becomes "a.b.". An escaped dot
// belongs to the label and stays, which is why "a\." ends in two dots.
TEST(NameCompare, MakeCanon) {
  const std::pair<const char*, const char*> cases[] = {
      {"a.b", "a.b."},      {"a.b.", "a.b."},
      {"a.b..", "a.b."},    {"", "."},
      {".", "."},           {"a\\.", "a\\.."},
      {"a\\\\.", "a\\\\."}, {"a\\\\", "a\\\\."},
      {"\\.", "\\.."},
  };
  for (const auto& [in, out] : cases) {
    char buf[NS_MAXDNAME];
    ASSERT_EQ(ns_makecanon(in, buf, sizeof buf), 0) << in;
    EXPECT_STREQ(buf, out) << in;
  }
  // The text, a dot and the terminator must fit.
  char small[4];
  // Two letters, the dot and the terminator fill the 4 bytes exactly; "abc" below would need 5.
  EXPECT_EQ(ns_makecanon("ab", small, sizeof small), 0);
  EXPECT_STREQ(small, "ab.");
  // Cleared first so that EMSGSIZE can only come from the next call.
  errno = 0;
  EXPECT_EQ(ns_makecanon("abc", small, sizeof small), -1);
  EXPECT_EQ(errno, EMSGSIZE);
  // The result "a." would fit in 3 bytes, but the check counts the input's 2 characters plus 2
  // more before it drops the dot.
  EXPECT_EQ(ns_makecanon("a.", small, 3), -1);  // room is checked first
}

// The result has three values: 1 for the same name, 0 for different ones and -1 on failure, so
// callers must not treat it as a plain boolean.
TEST(NameCompare, SameName) {
  const PairCase cases[] = {
      {"a.b", "A.B.", 1},  {"a.b..", "a.b", 1},  {"a.b", "a.c", 0},
      {"a.b", "a.b.c", 0}, {"a\\.", "a\\..", 1}, {"a\\.", "a", 0},
      {"", ".", 1},
  };
  for (const PairCase& c : cases) {
    EXPECT_EQ(ns_samename(c.a, c.b), c.expected) << c.a << " = " << c.b;
  }
  // With its dot and terminator this text takes NS_MAXDNAME + 1 bytes. Either argument being too
  // long must give -1, not 0.
  const std::string too_long(NS_MAXDNAME - 1, 'a');
  EXPECT_EQ(ns_samename(too_long.c_str(), "a"), -1);
  EXPECT_EQ(ns_samename("a", too_long.c_str()), -1);
}

}  // namespace
}  // namespace nsw
