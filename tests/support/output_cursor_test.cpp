#include <nsw/support/internal/output_cursor.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <string_view>

namespace nsw {
namespace {

using detail::byte_cursor;
using detail::text_cursor;

TEST(OutputCursor, WriteThatDoesNotFitWritesNothingAndTheFailureStays) {
  char buf[6] = {'-', '-', '-', '-', '-', '-'};
  text_cursor out(buf, sizeof buf);
  EXPECT_TRUE(out.put("abc"));
  EXPECT_FALSE(out.put("defg"));  // one byte too many: none of it goes
  EXPECT_FALSE(out.ok());
  EXPECT_FALSE(out.put('d'));  // would fit, but the failure stays
  EXPECT_EQ(out.length(), 3u);
  EXPECT_EQ(out.room(), 3u);
  EXPECT_EQ(std::string(buf, sizeof buf), "abc---");
}

TEST(OutputCursor, KeptTerminatorEndsTheTextEvenAfterAFailure) {
  const struct {
    const char* pieces[3];
    std::size_t size;
    const char* text;
    bool ok;
  } cases[] = {
      {{"ab", "cd"}, 5, "abcd", true},
      {{"ab", "cd"}, 4, "ab", false},  // "cd" would take the kept byte
      {{"ab", "cdef", "g"}, 5, "ab", false},
      {{"ab"}, 1, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    char buf[8];
    std::memset(buf, 'x', sizeof buf);
    auto out = text_cursor::keeping_terminator({buf, c.size});
    for (const char* piece : c.pieces) {
      if (piece != nullptr) out.put(piece);
    }
    EXPECT_TRUE(out.terminate());
    EXPECT_EQ(out.ok(), c.ok);
    EXPECT_STREQ(buf, c.text);
    EXPECT_EQ(out.length(), std::string_view(c.text).size());
  }
  // Nothing to keep: no room at all, and no terminator.
  auto none = text_cursor::keeping_terminator({});
  EXPECT_FALSE(none.terminate());
  EXPECT_FALSE(none.ok());
}

TEST(OutputCursor, DecimalGoesWholeOrNotAtAll) {
  const struct {
    unsigned long value;
    const char* text;
  } cases[] = {
      {0, "0"}, {7, "7"}, {65535, "65535"}, {4294967295UL, "4294967295"}};
  for (const auto& c : cases) {
    char buf[24];
    text_cursor out(buf, sizeof buf);
    EXPECT_TRUE(out.decimal(c.value));
    EXPECT_EQ(std::string(buf, out.length()), c.text);
  }
  char buf[24];
  text_cursor out(buf, sizeof buf);
  ASSERT_TRUE(out.decimal(ULONG_MAX));
  EXPECT_EQ(std::string(buf, out.length()), std::to_string(ULONG_MAX));

  char small[4] = {'-', '-', '-', '-'};
  text_cursor cut(small, sizeof small);
  EXPECT_FALSE(cut.decimal(12345));
  EXPECT_EQ(cut.length(), 0u);
  EXPECT_EQ(std::string(small, sizeof small), "----");
}

// A length byte stepped over and filled in once its label is written, as a
// wire name is built; a rewind takes back the piece after it.
TEST(OutputCursor, SkippedBytesAreFilledInAndRewindTakesBack) {
  unsigned char buf[8] = {};
  byte_cursor out(buf, sizeof buf);
  ASSERT_TRUE(out.skip(1));
  const unsigned char label[] = {'a', 'b', 'c'};
  ASSERT_TRUE(out.write(label, sizeof label));
  out.at(0) = static_cast<unsigned char>(out.length() - 1);
  const std::size_t mark = out.length();
  EXPECT_TRUE(out.put(0x7f));
  out.rewind(mark);
  EXPECT_EQ(out.length(), 4u);
  EXPECT_EQ(out.next(), buf + 4);
  EXPECT_EQ(buf[0], 3);
  EXPECT_FALSE(out.skip(5));
  out.rewind(1);
  EXPECT_FALSE(out.ok());  // a rewind does not clear the failure
  EXPECT_FALSE(out.put(0));
}

}  // namespace
}  // namespace nsw
