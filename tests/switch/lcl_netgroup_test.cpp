// The netgroup file map and the empty netgroup map.

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include <nsw/platform/internal/file_reader.h>
#include <nsw/switch/files/detail/irs_lcl.h>
#include <nsw/switch/internal/irs_nul.h>
#include "tests/common/open_counter.h"
#include "tests/common/test_util.h"

namespace nsw {
namespace {

using test::ScopedEnv;
using test::TempDir;

// The tests write small netgroup files into a temporary directory and check what the map from
// irs_lcl_ng makes of them. Groups are looked up in two ways: a listing, begun with rewind and
// drained with next, and a yes or no answer from test. The fixture builds its map before a test
// writes the file, which works because each expansion opens the file anew. Rows of small files
// cover inclusion, syntax and continuation lines, and separate tests cover depth, line length and
// descriptors. The last test checks the map from irs_nul_ng, which reports an error instead of an
// answer.
class NoSource final : public irs_acc {};

// A null pointer cannot initialise a std::string, so absent fields need a mark of their own.
std::string text(const char* field) { return field ? field : "-"; }

// The members of `group` as "host,user,domain", absent fields as "-".
std::vector<std::string> members(irs_ng& map, const char* group) {
  map.rewind(group);
  std::vector<std::string> out;
  const char* host = nullptr;
  const char* user = nullptr;
  const char* domain = nullptr;
  // Any result but 1 ends the loop, so an empty vector stands for an undefined group, a failed
  // expansion and a map that cannot answer alike.
  while (map.next(&host, &user, &domain) == 1) {
    out.push_back(text(host) + "," + text(user) + "," + text(domain));
  }
  return out;
}

using Members = std::vector<std::string>;

class Netgroups : public ::testing::Test {
 protected:
  // A second call in the same test replaces the contents instead of adding to them.
  void file(const std::string& contents) { dir_.write("netgroup", contents); }

  // The order of these members matters: ETC takes its value from dir_, and map_ is made from acc_.
  // Destruction runs backwards, so the map goes before the source and the environment it was built
  // with.
  TempDir dir_;
  ScopedEnv etc_{"ETC", dir_.path().string()};
  NoSource acc_;
  std::unique_ptr<irs_ng> map_ = irs_lcl_ng(acc_);
};

TEST_F(Netgroups, TriplesListInReverseOfTheOrderMet) {
  // Blanks around a field are dropped and a field ends at its first inner blank, so "u 3" is read
  // as "u". A comma between two triples separates them as a blank does.
  file(
      "# netgroups\n"
      "trusted (h1,u1,d1) (h2,,)\n"
      "spaced\t( h3 , u 3 ,\td3 ),(h4,u4,d4)\n");
  ASSERT_NE(map_, nullptr);
  EXPECT_EQ(members(*map_, "trusted"), (Members{"h2,-,-", "h1,u1,d1"}));
  EXPECT_EQ(members(*map_, "spaced"), (Members{"h4,u4,d4", "h3,u,d3"}));
  EXPECT_EQ(members(*map_, "missing"), Members{});
}

struct GroupCase {
  const char* name;
  const char* file;
  Members top;  // members of group "top"
};

class GroupFiles : public Netgroups,
                   public ::testing::WithParamInterface<GroupCase> {};

TEST_P(GroupFiles, ExpandOrFailWhole) {
  file(GetParam().file);
  ASSERT_NE(map_, nullptr);
  // A fault anywhere in the expansion also discards triples already collected: "top (a,,) nowhere"
  // gives an empty list, not "a,-,-".
  EXPECT_EQ(members(*map_, "top"), GetParam().top);
}

// Diamond shows that a finished group may be named again but adds nothing: l, b and r are met in
// that order and listed as r, b, l. SelfInclusion fails because the group is still being expanded.
// In ContinuedLineIsNoGroup the joined line reads "top (a,,) other (b,,)", so a, c and b are met
// and the listing is b, c, a.
INSTANTIATE_TEST_SUITE_P(
    Netgroups, GroupFiles,
    ::testing::Values(
        GroupCase{"ForwardReference",
                  "top (a,,) later\nlater (b,,)\n",
                  {"b,-,-", "a,-,-"}},
        GroupCase{"UndefinedInclusion", "top (a,,) nowhere\n", {}},
        GroupCase{"SelfInclusion", "top (a,,) top\n", {}},
        GroupCase{"MutualInclusion", "top (a,,) other\nother (b,,) top\n", {}},
        GroupCase{"Diamond",
                  "top left right\nleft (l,,) base\nright (r,,) base\n"
                  "base (b,,)\n",
                  {"r,-,-", "b,-,-", "l,-,-"}},
        GroupCase{"SubgroupNamedTwice", "top sub sub\nsub (s,,)\n", {"s,-,-"}},
        GroupCase{"GroupDefinedTwice",
                  "top (first,,)\ntop (second,,)\n",
                  {"first,-,-"}},
        GroupCase{"TwoFieldTriple", "top (a,,) (h1,u1)\n", {}},
        GroupCase{"FourFieldTriple", "top (a,b,c,d)\n", {}},
        GroupCase{"OpenParenthesis", "top (a,,) (b,,\n", {}},
        GroupCase{"CloseParenthesisAlone", "top (a,,) b,,)\n", {}},
        GroupCase{
            "Continuation", "top (a,,) \\\n  (b,,)\n", {"b,-,-", "a,-,-"}},
        GroupCase{"ContinuationOnTheLastLine", "top (a,,) \\", {"a,-,-"}},
        GroupCase{"ContinuedLineIsNoGroup",
                  "top (a,,) \\\nother (b,,)\nother (c,,)\n",
                  {"b,-,-", "c,-,-", "a,-,-"}},
        GroupCase{"CommentWordsAreGroups", "top (a,,) # note\n", {}},
        GroupCase{"NameAlone", "top\ntop (a,,)\n", {"a,-,-"}},
        GroupCase{"CrLf", "top (a,b,c)\r\n", {"a,b,c"}}),
    [](const ::testing::TestParamInfo<GroupCase>& row) {
      // GoogleTest needs these names to be unique and free of blanks and punctuation.
      return std::string(row.param.name);
    });

// g1 includes g2 ... which includes g<count>, holding one triple.
std::string chain(int count) {
  std::string contents;
  // chain(3) gives "g1 g2", "g2 g3" and "g3 (deep,,)"; for a count of 1 the loop adds nothing.
  for (int i = 1; i < count; ++i) {
    contents += "g" + std::to_string(i) + " g" + std::to_string(i + 1) + "\n";
  }
  return contents + "g" + std::to_string(count) + " (deep,,)\n";
}

TEST_F(Netgroups, NestingDeeperThanAThousandLevelsFails) {
  file(chain(1000));
  ASSERT_NE(map_, nullptr);
  EXPECT_EQ(members(*map_, "g1"), Members{"deep,-,-"});
  file(chain(1001));
  EXPECT_EQ(members(*map_, "g1"), Members{});
  // The depth counts from the group asked for: in the same file g2 is only 1000 levels from the
  // end, so it still expands.
  EXPECT_EQ(members(*map_, "g2"), Members{"deep,-,-"});
}

TEST_F(Netgroups, LinesOverTheCapLeaveTheirGroupUndefined) {
  // Two runs of half the cap, with the text around them, pass the cap once the continuation joins
  // them. The limit therefore holds for the joined line.
  const std::string triples(db_file::max_line / 2, ' ');
  file(
      "top (a,,) long joined\n"
      "long (x,,) " +
      std::string(db_file::max_line, ' ') +
      "\n"
      "joined (y,,)" +
      triples + "\\\n" + triples +
      "(z,,)\n"
      "top2 (b,,)\n");
  ASSERT_NE(map_, nullptr);
  EXPECT_EQ(members(*map_, "top"), Members{});
  EXPECT_EQ(members(*map_, "long"), Members{});
  EXPECT_EQ(members(*map_, "joined"), Members{});
  // Reading goes on after a dropped line, so later groups stay defined.
  EXPECT_EQ(members(*map_, "top2"), Members{"b,-,-"});
}

// The tail of a line over the cap is discarded unread; when it ends in a
// backslash, the lines it continues belong to the dropped line and never
// define groups of their own.
TEST_F(Netgroups, LinesContinuedFromBeyondTheCapStayPartOfTheDroppedLine) {
  const std::string over_cap(db_file::max_line + 10, ' ');
  // The first line passes the cap by itself and ends in a backslash before CR LF; the second
  // passes it only in its continuation. Had either tail been cut off carelessly, a "sneak" group
  // would list "evil,-,-".
  file("long (x,,)" + over_cap + "\\\r\n" +
       "sneak (evil,,)\n"
       "joined (y,,) \\\n" +
       over_cap + "\\\n" +
       "sneak2 (evil,,)\n"
       "after (a,,)\n");
  ASSERT_NE(map_, nullptr);
  EXPECT_EQ(members(*map_, "long"), Members{});
  EXPECT_EQ(members(*map_, "sneak"), Members{});
  EXPECT_EQ(members(*map_, "joined"), Members{});
  EXPECT_EQ(members(*map_, "sneak2"), Members{});
  EXPECT_EQ(members(*map_, "after"), Members{"a,-,-"});
}

TEST_F(Netgroups, TestMatchesAbsentAndNullFields) {
  file("trusted (h1,u1,d1) (h2,,)\nbroken (h1,u1)\n");
  ASSERT_NE(map_, nullptr);
  struct Row {
    const char* group;
    const char* host;
    const char* user;
    const char* domain;
    int expected;
  };
  // A null argument matches any field, and an absent field matches any argument. One triple must
  // match as a whole: h1 with u2 fails on the user in the first triple and on the host in the
  // second. The group "broken" gives 0 although its only triple names h1 and u1.
  const Row rows[] = {
      {"trusted", "h2", "u9", nullptr, 1},  // user absent in (h2,,)
      {"trusted", nullptr, "u1", nullptr, 1},
      {"trusted", "h1", "u1", "d1", 1},
      {"trusted", "h1", "u2", nullptr, 0},
      {"trusted", "H1", "u1", "d1", 0},  // exact comparison
      {"broken", "h1", "u1", nullptr, 0},
      {"missing", nullptr, nullptr, nullptr, 0},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(map_->test(row.group, row.host, row.user, row.domain),
              row.expected)
        << row.group << " " << text(row.host) << " " << text(row.user);
  }
}

TEST_F(Netgroups, TestEndsAListingAndTheFileIsOpenOnlyWhileExpanding) {
  file("trusted (h1,u1,d1) (h2,,)\n");
  ASSERT_NE(map_, nullptr);
  const int before = test::open_descriptor_count();
  // The counter holds a descriptor itself, so the count taken before it is made is one lower
  // throughout.
  test::OpenCounter opens(dir_.path() / "netgroup");
  map_->rewind("trusted");
  EXPECT_EQ(test::open_descriptor_count(), before + 1);  // the counter
  const char* host = nullptr;
  const char* user = nullptr;
  const char* domain = nullptr;
  ASSERT_EQ(map_->next(&host, &user, &domain), 1);
  EXPECT_EQ(map_->test("trusted", "h1", nullptr, nullptr), 1);
  // One triple was still unread, but the test call above replaced the expansion it belonged to.
  EXPECT_EQ(map_->next(&host, &user, &domain), 0);
  EXPECT_EQ(opens.take(), 2);  // once per expansion
  map_.reset();
  EXPECT_EQ(test::open_descriptor_count(), before + 1);
}

TEST_F(Netgroups, MissingFileHasNoGroups) {
  ASSERT_NE(map_, nullptr);
  EXPECT_EQ(members(*map_, "trusted"), Members{});
  // A file that does not exist counts as one without groups, so the answer is 0 and not the -1 of
  // a map that cannot answer.
  EXPECT_EQ(map_->test("trusted", nullptr, nullptr, nullptr), 0);
}

TEST(EmptyNetgroupMap, CannotAnswer) {
  NoSource acc;
  auto map = irs_nul_ng(acc);
  ASSERT_NE(map, nullptr);
  map->rewind("any");
  const char* host = nullptr;
  const char* user = nullptr;
  const char* domain = nullptr;
  // Cleared so that ENOENT must come from next; the different ENODEV below must then come from
  // test.
  errno = 0;
  EXPECT_EQ(map->next(&host, &user, &domain), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(map->test("any", nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(errno, ENODEV);
}

}  // namespace
}  // namespace nsw
