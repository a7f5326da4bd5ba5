/*
 * Checks two functions that prepare log text in a buffer of limited size. rewrite_log_format puts
 * the error text in place of %m, and its result is still a printf format, so literal percents must
 * come out doubled. escape_log_text turns control bytes into visible \x forms. Both stop before a
 * piece that does not fit whole, and the tests choose sizes around those edges.
 */
#include <nsw/platform/detail/log_format.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace nsw {
namespace {

// The 'Z' fill exposes a missing terminator, since out[length] has to be a NUL the function wrote.
// size must be at least 1, as the returned length excludes that NUL.
std::string rewrite(const std::string& format, const char* error_text,
                    std::size_t size = 1024) {
  std::vector<char> out(size, 'Z');
  const std::size_t length =
      rewrite_log_format(format.c_str(), error_text, {out.data(), out.size()});
  EXPECT_LT(length, size);
  EXPECT_EQ(out[length], '\0');
  return std::string(out.data(), length);
}

struct RewriteCase {
  const char* label;
  std::string format;
  const char* error_text;
  std::string expected;
};

// In %-5%m the second percent breaks off the open directive, so the first is doubled and -5 is
// kept as plain text.
TEST(RewriteLogFormat, ReplacesPercentM) {
  const RewriteCase cases[] = {
      {"no directive", "plain text", "E", "plain text"},
      {"other directives stay", "%d %-5s %.*f %lld %%", "E",
       "%d %-5s %.*f %lld %%"},
      {"one %m", "x %m", "No such file or directory",
       "x No such file or directory"},
      {"two %m", "%m/%m", "E", "E/E"},
      {"%m inside a directive is left alone", "%5m", "E", "%5m"},
      {"a percent in the text is doubled", "%m", "50%s %n", "50%%s %%n"},
      {"a percent before %m does not protect it and stays literal", "%%m",
       "Success", "%%Success"},
      {"an open directive before %m stays literal", "%-5%m", "Success",
       "%%-5Success"},
      {"a format ending inside a directive", "100%", "E", "100%%"},
      {"a format ending in modifiers", "ab%-0", "E", "ab%%-0"},
      {"an empty format", "", "E", ""},
  };
  for (const RewriteCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(rewrite(c.format, c.error_text), c.expected);
  }
}

// The default 1024 bytes leave 1023 for text. After 1022 bytes one place is left, too little for
// %d, %% or a doubled percent, so it stays unused; even the z after %d, which would fit, is not
// written. Ordinary error text may be cut at any byte, as abc to ab.
TEST(RewriteLogFormat, CutsOnlyBetweenWholeDirectives) {
  const std::string a1021(1021, 'a');
  const std::string a1022(1022, 'a');
  const std::string a1023(1023, 'a');
  const RewriteCase cases[] = {
      {"exactly 1023 bytes", a1023, "E", a1023},
      {"one byte too many", a1023 + "b", "E", a1023},
      {"a directive that just fits", a1021 + "%d", "E", a1021 + "%d"},
      {"a directive that does not fit", a1022 + "%d", "E", a1022},
      {"a %% pair that does not fit", a1022 + "%%", "E", a1022},
      {"a long directive that does not fit", a1021 + "%-10ld", "E", a1021},
      {"doubled percent of the text", a1022 + "%m", "%x", a1022},
      {"text cut inside", a1021 + "%m", "abc", a1021 + "ab"},
      {"nothing after the cut", a1022 + "%dzz", "E", a1022},
  };
  for (const RewriteCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(rewrite(c.format, c.error_text), c.expected);
  }
}

// The text a format without directives prints: each "%%" becomes "%"; a
// lone "%" (a directive) makes it nullopt.
std::optional<std::string> printed_text(const std::string& format) {
  std::string text;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%') {
      if (i + 1 == format.size() || format[i + 1] != '%') {
        return std::nullopt;
      }
      // Steps over the first percent of the pair, so the second is added once and not taken as the
      // start of another.
      ++i;
    }
    text += format[i];
  }
  return text;
}

// A cut between the two percents of a pair would leave a lone one, which printed_text reports as
// nullopt.
TEST(RewriteLogFormat, EveryCutIsAPrefixOfTheWholeText) {
  const std::string format = "a%%b%mc%%%md";
  const std::string whole = "a%b%s%nc%%s%nd";
  for (std::size_t size = 1; size <= 40; ++size) {
    SCOPED_TRACE(size);
    const std::optional<std::string> text =
        printed_text(rewrite(format, "%s%n", size));
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(whole.substr(0, text->size()), *text);
    // The whole rewrite is a%%b%%s%%nc%%%%s%%nd, 20 bytes, so with its NUL it first fits at size
    // 21.
    EXPECT_EQ(text->size() == whole.size(), size > 20);
  }
}

// The length may equal the room, with no place kept for a terminator. An escaped byte takes four
// places, so "ab" and a newline need 2 + 4 = 6; with 5 only "ab" is written.
TEST(EscapeLogText, ControlBytesBecomeEscapes) {
  const struct {
    std::string text;
    std::size_t room;
    std::string expected;
  } cases[] = {
      {"plain text", 64, "plain text"},
      {"a\r\n<11>Jan  1 00:00:00 forged", 64,
       "a\\x0d\\x0a<11>Jan  1 00:00:00 forged"},
      {std::string("\t\0\x1b[2J\x1f\x7f", 8), 64,
       "\\x09\\x00\\x1b[2J\\x1f\\x7f"},
      // Everything else as it is: UTF-8 text, backslashes.
      {"caf\xc3\xa9 C:\\x", 64, "caf\xc3\xa9 C:\\x"},
      // Cut before a form that does not fit, never inside it.
      {"ab\n", 6, "ab\\x0a"},
      {"ab\n", 5, "ab"},
      {"ab", 1, "a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    std::vector<char> out(c.room, 'Z');
    const std::size_t length = escape_log_text(c.text, out);
    ASSERT_LE(length, c.room);
    EXPECT_EQ(std::string(out.data(), length), c.expected);
  }
}

}  // namespace
}  // namespace nsw
