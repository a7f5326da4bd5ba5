// The helpers and the line protocol, without a server.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/un.h>

#include <cstring>
#include <string>
#include <vector>

#include <nsw/ctl/ctl.h>
#include <nsw/ctl/line.h>
#include <nsw/support/assertions.h>
#include "tests/ctl/ctl_harness.h"

namespace nsw {
namespace {

// Global because the failure callback is a plain function that gets no context pointer.
std::vector<std::string> failed_conditions;

void record_failure(const char* /*file*/, int /*line*/, int /*type*/,
                    const char* cond, int /*print_errno*/) {
  // Returning lets the code after the failed REQUIRE run on, which is what the misuse tests rely
  // on.
  failed_conditions.push_back(cond);
}

// Lets REQUIRE failures return to the caller, recording their conditions.
class RecordedFailures : public ::testing::Test {
 protected:
  void SetUp() override {
    failed_conditions.clear();
    set_assertion_failure_callback(record_failure);
  }
  // Takes the recorder out again, so that failures in later tests do not end up in this list.
  void TearDown() override { set_assertion_failure_callback(nullptr); }
};

using CtlLoggerTest = RecordedFailures;

TEST_F(CtlLoggerTest, WritesOneLineNamedBySeverity) {
  const struct {
    int severity;
    const char* expected;
  } cases[] = {
      {ctl_debug, "ctl_logger(debug): x=5\n"},
      {ctl_warning, "ctl_logger(warning): x=5\n"},
      {ctl_error, "ctl_logger(error): x=5\n"},
  };
  for (const auto& c : cases) {
    // Captured anew for each severity, so the comparison also shows that one call writes exactly
    // one line.
    testing::internal::CaptureStderr();
    ctl_logger(c.severity, "x=%d", 5);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.expected);
  }
  EXPECT_TRUE(failed_conditions.empty());
}

TEST_F(CtlLoggerTest, RefusesSeveritiesWithoutAName) {
  // -1 and 3 lie just outside the named range 0 to 2, and 1000 lies far outside. Each must write
  // nothing and fail one REQUIRE, hence three conditions at the end.
  for (int severity : {-1, 3, 1000}) {
    testing::internal::CaptureStderr();
    ctl_logger(severity, "x=%d", 5);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << severity;
  }
  EXPECT_EQ(failed_conditions.size(), 3u);
}

using LineBufferTest = RecordedFailures;

TEST_F(LineBufferTest, GetAndPutAWholeLine) {
  ctl_line_buf buf;
  ASSERT_EQ(ctl_bufget(&buf, nullptr), 0);
  ASSERT_TRUE(allocated_p(buf));
  EXPECT_EQ(buf.used, 0u);
  std::memset(buf.text, 'x', ctl_line_size);  // the whole area is ours
  // A count other than 0 shows that giving the buffer back also resets `used`; otherwise the next
  // ctl_bufget on it would fail its REQUIRE.
  buf.used = 12;
  ctl_bufput(&buf);
  EXPECT_FALSE(allocated_p(buf));
  EXPECT_EQ(buf.used, 0u);
  EXPECT_TRUE(failed_conditions.empty());
}

TEST_F(LineBufferTest, MisuseIsARequireFailure) {
  ctl_line_buf buf;
  ctl_bufput(&buf);  // not allocated: nothing to give back
  ASSERT_EQ(failed_conditions.size(), 1u);
  EXPECT_EQ(failed_conditions[0], "allocated_p(*buf)");

  ASSERT_EQ(ctl_bufget(&buf, nullptr), 0);
  // Kept because the second ctl_bufget overwrites buf.text, and the first area could then no
  // longer be given back.
  char* first = buf.text;
  ctl_bufget(&buf, nullptr);  // allocated already
  ASSERT_EQ(failed_conditions.size(), 2u);
  EXPECT_EQ(failed_conditions[1], "!allocated_p(*buf) && buf->used == 0");
  // Our handler returned, so a second area was taken over the first.
  ctl_line_buf first_buf{first, 0};
  // Both areas go back, the first through a buffer built around the saved pointer, so the misuse
  // leaves nothing allocated.
  ctl_bufput(&first_buf);
  ctl_bufput(&buf);
}

// Builds the address as sockaddr_in and copies its bytes into the generic type, which has the same
// size, instead of reading it through a cast pointer.
sockaddr ipv4(const char* dotted, unsigned short port) {
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_port = htons(port);
  inet_pton(AF_INET, dotted, &in.sin_addr);
  sockaddr sa;
  std::memcpy(&sa, &in, sizeof sa);
  return sa;
}

TEST(CtlSaNtop, TextAndFallbacks) {
  sockaddr local{};
  local.sa_family = AF_UNIX;
  sockaddr six{};
  six.sa_family = AF_INET6;
  const struct {
    sockaddr address;
    std::size_t size;
    const char* text;
    const char* logged;  // null: nothing
  } cases[] = {
      {ipv4("127.0.0.1", 4000), 24, "[127.0.0.1].4000", nullptr},
      {ipv4("255.255.255.255", 65535), 24, "[255.255.255.255].65535", nullptr},
      {ipv4("127.0.0.1", 4000), 16, "[0].-1",
       "error|ctl_sa_ntop: buffer overflow"},
      // Room is judged for five port digits, whatever the port.
      {ipv4("1.2.3.4", 5), 16, "[1.2.3.4].5", nullptr},
      {ipv4("1.2.3.4", 5), 15, "[0].-1", "error|ctl_sa_ntop: buffer overflow"},
      {local, 24, "[0].-1", nullptr},
      {six, 24, "[0].-1", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    test::ctl_log::clear();
    char text[32];
    // Filled with a visible character so that a missing terminator shows up in the string
    // comparison.
    std::memset(text, '#', sizeof text);
    const char* result =
        ctl_sa_ntop(&c.address, text, c.size, test::ctl_log::logger);
    EXPECT_STREQ(result, c.text);
    const std::vector<std::string> logged = test::ctl_log::lines();
    if (c.logged == nullptr) {
      EXPECT_TRUE(logged.empty());
    } else {
      EXPECT_EQ(logged, std::vector<std::string>{c.logged});
    }
  }
}

TEST(CtlSaCopy, CopiesAllSixteenBytes) {
  unsigned char source[sizeof(sockaddr)];
  for (std::size_t i = 0; i < sizeof source; ++i) {
    // The bytes run from 1 to 16, all different and none zero, so a byte that is skipped or
    // misplaced differs from the zeroed destination.
    source[i] = static_cast<unsigned char>(i + 1);
  }
  sockaddr destination{};
  ctl_sa_copy(reinterpret_cast<const sockaddr*>(source), &destination);
  EXPECT_EQ(std::memcmp(&destination, source, sizeof source), 0);
}

// The result is the offset of the CR, which is also the line's length, or -1 while no pair has
// arrived. The search goes by the given size and not by a NUL: "a\0b\r\n" ends at 3.
TEST(CtlLineEnd, FirstCrLfPairEndsTheLine) {
  const struct {
    std::string input;
    long end;
  } cases[] = {
      {"help\r\n", 4},
      {"\r\n", 0},
      {"", -1},
      {"\n", -1},
      {"help\r", -1},         // the LF has not come yet
      {"a\nb\r\n", 3},        // a lone LF is part of the line
      {"a\rb\r\n", 3},        // so is a lone CR
      {"\n\r\nx\r\n", 1},     // a leading LF hides nothing
      {"one\r\ntwo\r\n", 3},  // only the first line counts
      {std::string("a\0b\r\n", 5), 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ctl_line_end(c.input.data(), c.input.size()), c.end)
        << testing::PrintToString(c.input);
  }
}

// Blanks before the verb and between verb and arguments are dropped, while those inside or after
// the arguments stay: "help a  b  " gives "a  b  ". A missing part is an empty string, not a null
// pointer.
TEST(CtlSplitCommand, VerbAndArguments) {
  const struct {
    const char* line;
    const char* verb;
    const char* args;
  } cases[] = {
      {"help", "help", ""},
      {"  help   a b", "help", "a b"},
      {"help a  b  ", "help", "a  b  "},
      {"a\tb c", "a\tb", "c"},  // tabs do not separate
      {"x   ", "x", ""},
      {"", "", ""},
      {"   ", "", ""},
  };
  for (const auto& c : cases) {
    // The splitter takes a writable char*, so each case gets its own copy, which lives until both
    // results have been compared.
    std::string line = c.line;
    const ctl_command command = ctl_split_command(line.data());
    EXPECT_STREQ(command.verb, c.verb) << '"' << c.line << '"';
    EXPECT_STREQ(command.args, c.args) << '"' << c.line << '"';
  }
}

// "200 ", 983 characters and CR LF make 989 bytes, or 990 with the NUL; one more character is
// refused. The code 1000 takes one digit more, so its limit is 982. Codes below 100 are padded to
// three digits, and a '-' instead of the blank says that more lines follow. Each unprintable byte
// becomes one blank, so the two bytes of \xc3\xa9 give two.
TEST(CtlFormatResponse, LineFormAndRoom) {
  const std::string text983(983, 'x');
  const std::string text984(984, 'x');
  const struct {
    unsigned code;
    bool more;
    std::string text;
    std::string expected;  // empty: does not fit
  } cases[] = {
      {200, false, "ok", "200 ok\r\n"},
      {1, true, "x", "001-x\r\n"},
      {250, false, "", "250 \r\n"},
      // A CR LF inside the text cannot end the line early.
      {200, false,
       "a\tb\x01"
       "c\x7f"
       "d\xc3\xa9\r\n",
       "200 a b c d    \r\n"},
      {200, false, text983, "200 " + text983 + "\r\n"},
      {200, false, text984, ""},
      // The line's length counts, not the text's: a wider code leaves less.
      {1000, false, text983.substr(1), "1000 " + text983.substr(1) + "\r\n"},
      {1000, false, text983, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    char out[ctl_line_size];
    const int n =
        ctl_format_response(out, sizeof out, c.code, c.more, c.text.c_str());
    if (c.expected.empty()) {
      EXPECT_EQ(n, -1);
    } else {
      ASSERT_EQ(n, static_cast<int>(c.expected.size()));
      EXPECT_EQ(std::string(out, static_cast<std::size_t>(n)), c.expected);
      // The returned length leaves out the terminator, which stands right after the counted bytes.
      EXPECT_EQ(out[n], '\0');
    }
  }
}

TEST(CtlLogText, ClientBytesCannotBreakALogLine) {
  const struct {
    std::string text;
    std::size_t room;
    const char* shown;
  } cases[] = {
      {"echo a b", 64, "echo a b"},
      {"a\\x0a", 64, "a\\\\x0a"},  // a backslash of its own is doubled
      {std::string("\r\n\x1b[2J\0\x7f\xff~", 10), 64,
       "\\x0d\\x0a\\x1b[2J\\x00\\x7f\\xff~"},
      // Cut before the first form that does not fit, never inside it.
      {"ab\x01", 7, "ab\\x01"},
      {"ab\x01", 6, "ab"},
      {"ab\\", 4, "ab"},
      {"ab", 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    std::vector<char> out(c.room, '#');
    EXPECT_STREQ(ctl_log_text(c.text, out), c.shown);
  }
}

}  // namespace
}  // namespace nsw
