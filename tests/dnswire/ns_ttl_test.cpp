// TTL values between seconds and unit notation.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include <nsw/dnswire/ns_print.h>

namespace nsw {
namespace {

// Checks the two directions of TTL notation: ns_format_ttl turns seconds into week, day, hour,
// minute and second parts, and ns_parse_ttl turns such text, or plain digits, back into seconds. A
// single part is written with a capital unit, as in 1H, and several parts with small ones, as in
// 1h30m, while the parser takes either case. The last test feeds the formatter's output to the
// parser.
TEST(FormatTtl, Table) {
  struct Row {
    unsigned long seconds;
    const char* text;
  } rows[] = {
      {0, "0S"},
      {59, "59S"},
      {3600, "1H"},
      {5400, "1h30m"},
      {86400 + 3600 + 60 + 1, "1d1h1m1s"},
      {604800, "1W"},
      {9 * 86400, "1w2d"},
      {4294967295UL, "7101w3d6h28m15s"},
      // Weeks are not cut to 32 bits.
      {604800UL * 10000000000UL, "10000000000W"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.seconds);
    char text[64];
    const int n = ns_format_ttl(row.seconds, text, sizeof text);
    EXPECT_EQ(std::string(text), row.text);
    EXPECT_EQ(n, static_cast<int>(std::string(row.text).size()));
  }
}

TEST(FormatTtl, EachPartNeedsItsRoom) {
  // Three bytes hold 1H and its terminator exactly. For 5400 the part 1h would fit but 30m would
  // not, so the call fails as a whole.
  char text[3];
  EXPECT_EQ(ns_format_ttl(3600, text, sizeof text), 2);
  EXPECT_STREQ(text, "1H");
  errno = 0;
  EXPECT_EQ(ns_format_ttl(5400, text, sizeof text), -1);
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_EQ(ns_format_ttl(0, text, 0), -1);
}

TEST(ParseTtl, Table) {
  struct Row {
    const char* text;
    long seconds;  // -1: EINVAL
  } rows[] = {
      {"", 0},
      {"300", 300},
      {"1W2D", 9 * 86400},
      {"1h30m", 5400},
      {"1s1S", 2},
      {"2w", 1209600},
      {"4294967295", 4294967295L},
      {"4294967295S", 4294967295L},
      {"7101w3d6h28m15s", 4294967295L},
      // Past 32 bits: the number, one product, the total.
      {"4294967296", -1},
      {"7102W", -1},
      {"7101w3d6h28m16s", -1},
      {"99999999999999999999999S", -1},
      // Units, digits and nothing else.
      {"1h30", -1},
      {"H", -1},
      {"5X", -1},
      {"1h 30m", -1},
      {" 1h", -1},
      {"-5", -1},
      {"+5", -1},
      {"1.5h", -1},
      {"1h\n", -1},
      {"1\x01", -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    // The marker value shows that a failed parse leaves the caller's variable untouched.
    unsigned long seconds = 12345;
    errno = 0;
    const int result = ns_parse_ttl(row.text, &seconds);
    if (row.seconds < 0) {
      EXPECT_EQ(result, -1);
      EXPECT_EQ(errno, EINVAL);
      EXPECT_EQ(seconds, 12345u);
    } else {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(seconds, static_cast<unsigned long>(row.seconds));
    }
  }
}

TEST(ParseTtl, ReadsWhatFormatWrites) {
  // 694861 is 604800 + 86400 + 3600 + 60 + 1, so its text uses each of the five units once.
  for (unsigned long seconds :
       {0UL, 1UL, 61UL, 3599UL, 86399UL, 694861UL, 4294967295UL}) {
    char text[64];
    ASSERT_GT(ns_format_ttl(seconds, text, sizeof text), 0);
    unsigned long back = 0;
    EXPECT_EQ(ns_parse_ttl(text, &back), 0) << text;
    EXPECT_EQ(back, seconds) << text;
  }
}

}  // namespace
}  // namespace nsw
