#include <nsw/platform/syspath.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/common/test_util.h"

namespace nsw {
namespace {

using test::ScopedEnv;
using test::TempDir;

// The directory of the files when ETC names none.
const std::string kFixedEtc = NSW_SECURE_ETC;

struct PathCase {
  const char* label;
  std::optional<std::string> etc;
  const char* file;
  std::string expected;
};

TEST(Getos2path, JoinsTheDirectoryAndTheFile) {
  const std::string dir249(249, 'd');
  const std::string dir250(250, 'd');
  const std::string dir248(248, 'd');
  const std::string name300(300, 'n');
  const PathCase cases[] = {
      // Never the current directory: without ETC, or with one too long
      // for the buffer, the fixed directory.
      {"unset", std::nullopt, "hosts", kFixedEtc + "/hosts"},
      {"unset, a file with a leading slash", std::nullopt, "/hosts",
       kFixedEtc + "/hosts"},
      {"plain", "/etc/nsw", "hosts", "/etc/nsw/hosts"},
      {"drive letter", "D:\\ETC", "hosts", "D:\\ETC/hosts"},
      {"file with a leading slash", "/etc/nsw", "/hosts", "/etc/nsw/hosts"},
      {"empty value", "", "hosts", "/hosts"},
      {"value with a trailing slash", "/etc/", "hosts", "/etc//hosts"},
      {"249 + 5 makes 255 characters", dir249, "hosts", dir249 + "/hosts"},
      {"250 + 5 exceeds 254", dir250, "hosts", kFixedEtc + "/hosts"},
      {"248 + 6 with its own slash", dir248, "/hosts", dir248 + "/hosts"},
      {"249 + 6 exceeds 254", dir249, "/hosts", kFixedEtc + "/hosts"},
      // A name that fits in no directory names no file.
      {"too long even for the fixed directory", std::nullopt, name300.c_str(),
       ""},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.label);
    const ScopedEnv etc("ETC", c.etc);
    EXPECT_EQ(getos2path("ETC", c.file), c.expected);
  }
}

TEST(Getos2path, EveryCallSharesOneBuffer) {
  const ScopedEnv etc("ETC", "/etc/nsw");
  const char* hosts = getos2path("ETC", "hosts");
  const char* networks = getos2path("ETC", "networks");
  EXPECT_EQ(hosts, networks);
  // The first pointer now shows the second path, so a caller must copy a result it needs after
  // another call.
  EXPECT_STREQ(hosts, "/etc/nsw/networks");
}

TEST(Getos2path, ReadsTheVariableItIsGiven) {
  const ScopedEnv etc("ETC", "/etc/nsw");
  const ScopedEnv other("NSW_TEST_DIR", "/other");
  EXPECT_STREQ(getos2path("NSW_TEST_DIR", "hosts"), "/other/hosts");
}

// Where the file of the library's own name is missing, the host's file of
// the same format is read from the same directory; only a missing file
// gives way to it.
TEST(SystemFilePath, FallsBackToTheHostsNameInTheSameDirectory) {
  TempDir dir;
  const ScopedEnv etc("ETC", dir.path().string());
  const std::string at = dir.path().string() + "/";
  const struct {
    const char* label;
    std::vector<const char*> present;
    const char* file;
    std::string expected;
  } cases[] = {
      {"own name first", {"resolv2", "resolv.conf"}, "resolv2", at + "resolv2"},
      {"the host's name", {"resolv.conf"}, "resolv2", at + "resolv.conf"},
      {"neither", {}, "resolv2", at + "resolv2"},
      {"protocols", {"protocols"}, "protocol", at + "protocols"},
      {"no other name for hosts", {"hosts.conf"}, "hosts", at + "hosts"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    for (const char* name : {"resolv2", "resolv.conf", "protocols"}) {
      std::filesystem::remove(dir.path() / name);
    }
    for (const char* name : c.present) {
      dir.write(name, "");
    }
    EXPECT_EQ(system_file_path(c.file), c.expected);
  }
  // A resolv2 that is there but cannot be read is not passed over.
  std::filesystem::remove(dir.path() / "resolv.conf");
  std::filesystem::create_directory(dir.path() / "resolv2");
  dir.write("resolv.conf", "");
  EXPECT_EQ(system_file_path("resolv2"), at + "resolv2");
}

// With an ETC long enough for "resolv2" but not for "resolv.conf", the
// fallback is not looked for elsewhere.
TEST(SystemFilePath, NeverMixesTwoDirectories) {
  const std::string dir(245, 'd');  // 245 + 1 + 7 fits, 245 + 1 + 11 not
  const ScopedEnv etc("ETC", "/" + dir.substr(1));
  EXPECT_EQ(system_file_path("resolv2"), "/" + dir.substr(1) + "/resolv2");
}

}  // namespace
}  // namespace nsw
