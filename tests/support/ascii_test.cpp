#include <nsw/support/internal/ascii.h>

#include <gtest/gtest.h>

#include <cstddef>

namespace nsw {
namespace {

// Each scanner stops at the first character not of its kind, and at the
// terminating NUL at the latest; which characters count is what tells
// configuration words (blank and tab), white-space words and the control
// protocol's words (space only) apart.
TEST(AsciiScanners, StopAtTheFirstCharacterNotOfTheirKind) {
  using scanner = const char* (*)(const char*);
  const struct {
    const char* name;
    scanner scan;
    const char* text;
    std::size_t stop;
  } cases[] = {
      {"skip_blanks", skip_blanks<const char>, " \t\vx", 2},
      {"skip_blanks", skip_blanks<const char>, " \t", 2},
      {"skip_space", skip_space<const char>, " \t\n\v\f\rx", 6},
      {"skip_space", skip_space<const char>, "\x85x", 0},
      {"skip_word", skip_word<const char>, "ab\rc d", 4},
      {"skip_word", skip_word<const char>, "ab\tc", 2},
      {"skip_word", skip_word<const char>, "abc", 3},
      {"skip_nonspace", skip_nonspace<const char>, "ab\rc", 2},
      {"skip_nonspace", skip_nonspace<const char>, "a\x85 b", 2},
      {"skip_nonspace", skip_nonspace<const char>, "abc", 3},
      {"skip_char ' '", [](const char* p) { return skip_char(p, ' '); },
       "  \tx", 2},
      {"skip_char ' '", [](const char* p) { return skip_char(p, ' '); }, "  ",
       2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.scan(c.text) - c.text, static_cast<std::ptrdiff_t>(c.stop))
        << c.name << " over \"" << c.text << "\"";
  }
}

TEST(AsciiScanners, KeepAWritableLineWritable) {
  char line[] = "key  value";
  char* value = skip_blanks(skip_word(line));
  *skip_word(value) = '\0';
  EXPECT_STREQ(value, "value");
}

}  // namespace
}  // namespace nsw
