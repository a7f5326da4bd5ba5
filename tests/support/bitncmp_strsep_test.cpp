/*
 * Checks a comparison of bit prefixes and an in-place string splitter, both against tables of
 * inputs and expected results. The comparison takes its length in bits, so rows come in pairs on
 * either side of the first differing bit. The splitter tests collect tokens from repeated calls,
 * then look at the pointer and the bytes left behind.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <nsw/support/bitncmp.h>
#include <nsw/support/strsep.h>

namespace nsw {
namespace {

struct bit_row {
  std::vector<unsigned char> l;
  std::vector<unsigned char> r;
  int n;
  int result;
};

// Each operand is exactly as long as the bits compared need, so the sanitizer
// build sees any read past them.
TEST(Bitncmp, ComparesTheFirstNBits) {
  // 0xf0 and 0xf8 first differ in their fifth bit, so after two equal bytes 20 bits compare equal
  // and 21 do not. A count of zero or less compares nothing and gives 0.
  const bit_row rows[] = {
      {{0xc0}, {0x80}, 1, 0},
      {{0xc0}, {0x80}, 2, 1},
      {{0x80}, {0xc0}, 2, -1},
      {{0xff}, {0x00}, 0, 0},
      {{0xff}, {0x00}, -8, 0},
      {{10, 0, 0, 0}, {10, 0, 0, 0}, 32, 0},
      {{10, 1}, {10, 2}, 16, -1},  // whole bytes, not memcmp's magnitude
      {{10, 200}, {10, 2}, 16, 1},
      {{10, 1}, {11, 0}, 16, -1},
      {{0xfe}, {0xff}, 7, 0},
      {{0xfe}, {0xff}, 8, -1},
      {{192, 168, 0xf0}, {192, 168, 0xf8}, 20, 0},
      {{192, 168, 0xf0}, {192, 168, 0xf8}, 21, -1},
      {{192, 168, 0xf8}, {192, 168, 0xf0}, 21, 1},
      {{0x01, 0xff}, {0x02, 0x00}, 9, -1},  // the whole byte decides first
  };
  for (const bit_row& row : rows) {
    SCOPED_TRACE(row.n);
    EXPECT_EQ(bitncmp(row.l.data(), row.r.data(), row.n), row.result);
  }
}

TEST(Strsep, SplitsInPlaceAndGivesEmptyTokens) {
  struct row {
    const char* text;
    const char* delim;
    std::vector<std::string> tokens;
  };
  const row rows[] = {
      {"a,,b", ",", {"a", "", "b"}},
      {"a,", ",", {"a", ""}},
      {",a", ",", {"", "a"}},
      {"", ",", {""}},
      {"abc", ",", {"abc"}},
      {"abc", "", {"abc"}},
      {"host\tgroup name", " \t", {"host", "group", "name"}},
      {"(a,b,c)", "(,)", {"", "a", "b", "c", ""}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    // The splitter writes into its input, so each row gets a writable copy, terminating NUL
    // included.
    std::vector<char> buffer(r.text, r.text + std::strlen(r.text) + 1);
    char* rest = buffer.data();
    std::vector<std::string> tokens;
    // The last token sets rest to null, and the call after that returns null and ends the loop. An
    // empty text therefore still yields one empty token.
    while (char* token = strsep(&rest, r.delim)) {
      tokens.emplace_back(token);
    }
    EXPECT_EQ(tokens, r.tokens);
    EXPECT_EQ(rest, nullptr);
    EXPECT_EQ(strsep(&rest, r.delim), nullptr);
  }
}

TEST(Strsep, MovesPastTheDelimiterItOverwrites) {
  char text[] = "key=value";
  char* rest = text;
  EXPECT_EQ(strsep(&rest, "="), text);
  EXPECT_EQ(rest, text + 4);
  EXPECT_EQ(text[3], '\0');
  EXPECT_STREQ(rest, "value");
}

}  // namespace
}  // namespace nsw
