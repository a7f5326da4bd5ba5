// Key tags: the sum of RFC 2535 appendix C, the RSA/MD5 shortcut, and the
// tags of written keys as dnspython computes them.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nsw/dst/dst.h>
#include "tests/dst/dst_test_util.h"

namespace nsw::test {
namespace {

using key_ptr = std::unique_ptr<dst_key_rec, key_deleter>;

struct tag_case {
  const char* name;
  bytes rdata;
  std::uint16_t tag;
};

// Big-endian 16-bit words are summed, so "words" is 0x0100 + 0x0303 + 0x0005 = 0x0408. An odd last
// byte counts as the high half of a word, so 0x07 adds 0x0700. In the carry case 0xFFFF + 0xFFFF +
// 0x0002 = 0x20000, and adding the carry of 2 to the low half gives 0x0002.
TEST(KeyTag, Sums) {
  const tag_case cases[] = {
      // The two bytes before the last one, for RSA/MD5 only.
      {"rsa low bits", {0x01, 0x00, 0x03, 0x01, 0x12, 0x34, 0x56}, 0x1234},
      {"words", {0x01, 0x00, 0x03, 0x03, 0x00, 0x05}, 0x0408},
      {"odd byte is a high half", {0x01, 0x00, 0x03, 0x03, 0x07}, 0x0B03},
      {"carry added once", {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x02}, 0x0002},
      {"header only", {0x02, 0x01, 0x03, 0x9D}, 0x059E},
  };
  for (const tag_case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(
        dst_s_dns_key_id(c.rdata.data(), static_cast<int>(c.rdata.size())),
        c.tag);
  }
  // Missing input has a different fixed answer in each function, so one cannot stand in for the
  // other on bad input.
  EXPECT_EQ(dst_s_dns_key_id(nullptr, 4), 0);
  EXPECT_EQ(dst_s_id_calc(nullptr, 4), 0xFFFF);
  const unsigned char one = 1;
  EXPECT_EQ(dst_s_id_calc(&one, 0), 0xFFFF);
}

// Runs the dnspython script on the files and returns the tags it printed.
std::vector<int> dnspython_tags(const std::vector<std::string>& files) {
  std::string command = NSW_PYTHON3 " " NSW_KEY_TAG_SCRIPT;
  for (const std::string& file : files) {
    command += " '" + file + "'";
  }
  // Error output joins the tags, so a Python traceback shows up in the failure messages below.
  command += " 2>&1";
  std::FILE* pipe = popen(command.c_str(), "r");
  std::string output;
  if (pipe != nullptr) {
    char chunk[256];
    std::size_t n;
    // The pipe is read to its end before pclose, so the script is not cut off while still writing.
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) {
      output.append(chunk, n);
    }
    EXPECT_EQ(pclose(pipe), 0) << output;
  }
  std::vector<int> tags;
  std::istringstream lines(output);
  // Extraction stops at the first word that is not a number; the count below then differs and
  // prints the whole output.
  for (int tag; lines >> tag;) {
    tags.push_back(tag);
  }
  EXPECT_EQ(tags.size(), files.size()) << output;
  return tags;
}

std::string public_file(const dst_key_rec* key) {
  char name[256];
  EXPECT_EQ(dst_s_build_filename(name, key->name, key->id, key->alg, "key",
                                 sizeof name),
            0);
  return (key_dir() / name).string();
}

TEST(KeyTag, AgreesWithDnspython) {
  std::vector<key_ptr> own;
  own.emplace_back(
      dst_generate_key("hmac.tags.", 256, 0, 0x4000, 255, KEY_HMAC_MD5));
  own.emplace_back(dst_generate_key("odd.tags.", 72, 0, 0x0100, 3,
                                    KEY_HMAC_MD5));  // odd-length data
  own.emplace_back(
      dst_generate_key("null.tags.", 0, 0, 0xC000, 3, KEY_DSA));  // no key
  // These two are borrowed and not freed here. The generated keys belong to own, which has to
  // outlive the raw pointers.
  std::vector<const dst_key_rec*> keys = {shared_rsa_key(), shared_dsa_key()};
  for (const key_ptr& key : own) {
    keys.push_back(key.get());
  }
  std::vector<std::string> files;
  for (const dst_key_rec* key : keys) {
    ASSERT_NE(key, nullptr);
    ASSERT_EQ(dst_write_key(key, DST_PUBLIC), 1);
    files.push_back(public_file(key));
  }
  const std::vector<int> tags = dnspython_tags(files);
  // Guards the indexing below, where tag i belongs to file i.
  ASSERT_EQ(tags.size(), keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    SCOPED_TRACE(keys[i]->name);
    EXPECT_EQ(tags[i], keys[i]->id);
  }
}

}  // namespace
}  // namespace nsw::test
