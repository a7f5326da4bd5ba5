// A set-user-ID program keeps its keys in the directory fixed when the
// library was built: neither DSTKEYPATH nor its caller's current directory
// chooses which keys it trusts or where it writes them.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include <nsw/dst/dst.h>
#include "tests/common/setuid_run.h"
#include "tests/common/test_util.h"
#include "tests/dst/dst_test_util.h"

namespace nsw::test {
namespace {

// mount(2)'s flag that mounts a directory in place of another.
constexpr unsigned long kBindMount = 4096;

namespace fs = std::filesystem;
using key_ptr = std::unique_ptr<dst_key_rec, key_deleter>;
constexpr int kBoth = DST_PUBLIC | DST_PRIVATE;

key_ptr hmac_key(const char* name, const std::string& secret) {
  const bytes data = from_text(secret);
  return key_ptr(dst_buffer_to_key(name, KEY_HMAC_MD5, 0x0200, 3, data.data(),
                                   static_cast<int>(data.size())));
}

std::string file_of(const dst_key_rec* key, const char* suffix) {
  char out[256];
  EXPECT_EQ(
      dst_s_build_filename(out, key->name, key->id, key->alg, suffix, 256), 0);
  return out;
}

// Writes the key's files into `dir`, owned by `owner`.
void place_key(const dst_key_rec* key, const fs::path& dir, uid_t owner) {
  ASSERT_GT(dst_write_key(key, kBoth), 0);
  for (const char* suffix : {"key", "private"}) {
    const fs::path to = dir / file_of(key, suffix);
    fs::rename(key_dir() / file_of(key, suffix), to);
    ASSERT_EQ(chown(to.c_str(), owner, static_cast<gid_t>(-1)), 0);
  }
}

std::string mac_of(dst_key_rec* key) {
  unsigned char mac[16];
  void* ctx = nullptr;
  const bytes data = from_text("probe");
  EXPECT_EQ(dst_sign_data(SIG_MODE_ALL, key, &ctx, data.data(),
                          static_cast<int>(data.size()), mac, sizeof mac),
            16);
  return to_hex(mac, sizeof mac) + "\n";
}

bool written_into(const fs::path& dir, const char* name, const char* secret) {
  const key_ptr key = hmac_key(name, secret);
  return fs::exists(dir / file_of(key.get(), "key")) &&
         fs::exists(dir / file_of(key.get(), "private"));
}

TEST(SetUserIdKeys, ComeFromTheFixedDirectoryOnly) {
  TempDir caller_dir;  // the caller's current directory and DSTKEYPATH
  if (const std::string why = setuid_unavailable(caller_dir.path());
      !why.empty()) {
    GTEST_SKIP() << why;
  }
  if (!fs::is_directory(NSW_SECURE_KEY_DIR)) {
    GTEST_SKIP() << NSW_SECURE_KEY_DIR << " does not exist here";
  }
  const program_copies copies =
      copy_program(caller_dir.path(), NSW_KEY_PROBE_PATH);
  ASSERT_FALSE(copies.setuid.empty());
  const uid_t nobody = getpwnam("nobody")->pw_uid;
  ASSERT_EQ(chown(caller_dir.path().c_str(), nobody, static_cast<gid_t>(-1)),
            0);
  // Stands in for the fixed directory, mounted over it in each run's own
  // mount namespace, so the test never touches the real one.
  TempDir fixed;
  const std::string fixed_path = fixed.path().string();
  const caller from{caller_dir.path().string(),
                    {{"DSTKEYPATH", caller_dir.path().string()}},
                    [&fixed_path] {
                      return unshare(CLONE_NEWNS) == 0 &&
                             mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE,
                                   nullptr) == 0 &&
                             mount(fixed_path.c_str(), NSW_SECURE_KEY_DIR,
                                   nullptr, kBindMount, nullptr) == 0;
                    }};

  // Two keys of one name: one the caller planted, one in the fixed
  // directory.
  const key_ptr planted = hmac_key("probe.example.", "the caller's key");
  const key_ptr trusted = hmac_key("probe.example.", "the fixed key");
  ASSERT_NE(planted, nullptr);
  ASSERT_NE(trusted, nullptr);
  ASSERT_NE(planted->id, trusted->id);
  place_key(planted.get(), caller_dir.path(), nobody);
  place_key(trusted.get(), fixed.path(), 0);
  const std::string planted_id = std::to_string(planted->id);
  const std::string trusted_id = std::to_string(trusted->id);
  const struct {
    const std::string& program;
    const std::string& id;
    std::string expected;
  } reads[] = {
      // Not set-user-ID, the copy reads the caller's keys: the setup is sound.
      {copies.plain, planted_id, mac_of(planted.get())},
      {copies.plain, trusted_id, "none\n"},
      {copies.setuid, planted_id, "none\n"},
      {copies.setuid, trusted_id, mac_of(trusted.get())},
  };
  for (const auto& r : reads) {
    SCOPED_TRACE(r.program + " " + r.id);
    EXPECT_EQ(run_as_nobody(from, r.program, {"read", "probe.example.", r.id}),
              r.expected);
  }

  EXPECT_EQ(run_as_nobody(from, copies.plain,
                          {"write", "plain.example.", "plain secret"}),
            "written\n");
  EXPECT_TRUE(
      written_into(caller_dir.path(), "plain.example.", "plain secret"));
  EXPECT_EQ(run_as_nobody(from, copies.setuid,
                          {"write", "setuid.example.", "setuid secret"}),
            "written\n");
  EXPECT_TRUE(written_into(fixed.path(), "setuid.example.", "setuid secret"));
  EXPECT_FALSE(
      written_into(caller_dir.path(), "setuid.example.", "setuid secret"));
}

}  // namespace
}  // namespace nsw::test
