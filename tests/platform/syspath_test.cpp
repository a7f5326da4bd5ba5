#include <nsw/platform/syspath.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/common/test_util.h"

namespace nsw {
namespace {

using test::ScopedEnv;

struct PathCase {
  const char* label;
  std::optional<std::string> etc;
  const char* file;
  // nullopt: the file name itself comes back.
  std::optional<std::string> expected;
};

TEST(Getos2path, JoinsTheDirectoryAndTheFile) {
  const std::string dir249(249, 'd');
  const std::string dir250(250, 'd');
  const std::string dir248(248, 'd');
  const PathCase cases[] = {
      {"unset", std::nullopt, "hosts", std::nullopt},
      {"plain", "/etc/nsw", "hosts", "/etc/nsw/hosts"},
      {"drive letter", "D:\\ETC", "hosts", "D:\\ETC/hosts"},
      {"file with a leading slash", "/etc/nsw", "/hosts", "/etc/nsw/hosts"},
      {"empty value", "", "hosts", "/hosts"},
      {"value with a trailing slash", "/etc/", "hosts", "/etc//hosts"},
      {"249 + 5 makes 255 characters", dir249, "hosts", dir249 + "/hosts"},
      {"250 + 5 exceeds 254", dir250, "hosts", std::nullopt},
      {"248 + 6 with its own slash", dir248, "/hosts", dir248 + "/hosts"},
      {"249 + 6 exceeds 254", dir249, "/hosts", std::nullopt},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.label);
    const ScopedEnv etc("ETC", c.etc);
    const char* path = getos2path("ETC", c.file);
    if (c.expected) {
      EXPECT_EQ(path, *c.expected);
    } else {
      EXPECT_EQ(path, c.file);  // the very pointer, not a copy
    }
  }
}

TEST(Getos2path, EveryCallSharesOneBuffer) {
  const ScopedEnv etc("ETC", "/etc/nsw");
  const char* hosts = getos2path("ETC", "hosts");
  const char* networks = getos2path("ETC", "networks");
  EXPECT_EQ(hosts, networks);
  EXPECT_STREQ(hosts, "/etc/nsw/networks");
}

TEST(Getos2path, ReadsTheVariableItIsGiven) {
  const ScopedEnv etc("ETC", "/etc/nsw");
  const ScopedEnv other("NSW_TEST_DIR", "/other");
  EXPECT_STREQ(getos2path("NSW_TEST_DIR", "hosts"), "/other/hosts");
}

}  // namespace
}  // namespace nsw
