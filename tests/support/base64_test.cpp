#include <nsw/support/base64.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nsw {
namespace {

std::vector<unsigned char> bytes(const std::string& text) {
  return {text.begin(), text.end()};
}

struct pair_row {
  std::string data;
  std::string text;
};

const pair_row pairs[] = {
    {"", ""},
    {"a", "YQ=="},
    {"ab", "YWI="},
    {"abc", "YWJj"},
    {"f", "Zg=="},
    {"fo", "Zm8="},
    {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="},
    {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"},
    {std::string("\x00\xff\xfe\x80\x7f", 5), "AP/+gH8="},
    {std::string(3, '\xff'), "////"},
    {std::string(2, '\0'), "AAA="},
};

TEST(Base64, EncodesAndDecodesBothWays) {
  for (const pair_row& row : pairs) {
    SCOPED_TRACE(row.text);
    const auto data = bytes(row.data);
    std::vector<char> text(row.text.size() + 1, 'x');
    ASSERT_EQ(b64_ntop(data.data(), data.size(), text.data(), text.size()),
              static_cast<int>(row.text.size()));
    EXPECT_EQ(std::string(text.data()), row.text);

    std::vector<unsigned char> decoded(row.data.size() + 1);
    ASSERT_EQ(b64_pton(row.text.c_str(), decoded.data(), decoded.size()),
              static_cast<int>(row.data.size()));
    decoded.pop_back();
    EXPECT_EQ(decoded, data);
    EXPECT_EQ(b64_pton(row.text.c_str(), nullptr, 0),
              static_cast<int>(row.data.size()));
  }
}

TEST(Base64, EncodingFailsWithoutRoomForEveryCharacterAndTheNul) {
  const auto data = bytes("abcd");  // "YWJjZA==", 8 characters
  for (std::size_t targsize = 0; targsize <= 9; ++targsize) {
    SCOPED_TRACE(targsize);
    std::vector<char> target(targsize + 1, '#');  // one byte of margin
    const int result =
        b64_ntop(data.data(), data.size(), target.data(), targsize);
    EXPECT_EQ(result, targsize == 9 ? 8 : -1);
    EXPECT_EQ(target[targsize], '#');  // never written past targsize
  }
}

struct decode_row {
  const char* text;
  int result;
  std::string data;
};

TEST(Base64, DecodingFollowsTheGroupsAndThePadding) {
  const decode_row rows[] = {
      {"YQ==", 1, "a"},
      {"Y Q = =", 1, "a"},
      {"\tYW\nJj\r\n", 3, "abc"},
      {"YWI=  \n", 2, "ab"},
      {"YQ==\n ", 1, "a"},
      {"YQ", -1, ""},     // ends inside a group
      {"YWJjZ", -1, ""},  // ends after one character of a group
      {"YQ=", -1, ""},    // second padding character missing
      {"YQ=x", -1, ""},
      {"YR==", -1, ""},  // unused bits not zero
      {"YWJ=", -1, ""},
      {"=", -1, ""},      // padding where a group starts
      {"Y===", -1, ""},   // padding after one character
      {"YQ==a", -1, ""},  // data after the padding
      {"YWI=YQ==", -1, ""},
      {"YW*j", -1, ""},  // outside the alphabet
      {"YW-j", -1, ""},
      {"YW\xc3\xa9", -1, ""},
  };
  for (const decode_row& row : rows) {
    SCOPED_TRACE(row.text);
    unsigned char target[16] = {};
    EXPECT_EQ(b64_pton(row.text, target, sizeof target), row.result);
    if (row.result > 0) {
      EXPECT_EQ(std::string(reinterpret_cast<char*>(target),
                            static_cast<std::size_t>(row.result)),
                row.data);
    }
  }
}

// Counting alone cannot see the unused bits, which only exist in a target.
TEST(Base64, CountingWithoutATargetSkipsTheBitCheck) {
  EXPECT_EQ(b64_pton("YR==", nullptr, 0), 1);
  EXPECT_EQ(b64_pton("YQ=", nullptr, 0), -1);
  EXPECT_EQ(b64_pton("YWJjZA==", nullptr, 0), 4);
}

// An unfinished group writes its first bits ahead, one byte past the bytes
// that are complete.
TEST(Base64, DecodingNeedsRoomForTheBytesBeingBuilt) {
  struct row {
    const char* text;
    std::size_t targsize;
    int result;
  };
  const row rows[] = {
      {"YWJj", 3, 3}, {"YWJj", 2, -1}, {"YQ==", 2, 1},  {"YQ==", 1, -1},
      {"YWI=", 3, 2}, {"YWI=", 2, -1}, {"YWJj", 0, -1},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.text) + " into " + std::to_string(r.targsize));
    std::vector<unsigned char> target(r.targsize + 1, 0xee);
    EXPECT_EQ(b64_pton(r.text, target.data(), r.targsize), r.result);
    EXPECT_EQ(target[r.targsize], 0xee);  // never written past targsize
  }
}

}  // namespace
}  // namespace nsw
