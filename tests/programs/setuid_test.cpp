// A set-user-ID program must not read its files from where its caller
// stands: with ETC ignored, the files come from the build's fixed
// directory, not from the current directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/common/test_util.h"

namespace {

// Runs `program` with `args` as the user `runner`, in `dir`, with ETC
// naming `dir` too; returns what it printed.
std::string run_as(const passwd& runner, const std::string& dir,
                   const std::string& program, const char* arg1,
                   const char* arg2) {
  int out[2];
  if (pipe(out) != 0) {
    return "pipe failed";
  }
  const pid_t child = fork();
  if (child == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    if (chdir(dir.c_str()) != 0 || setenv("ETC", dir.c_str(), 1) != 0 ||
        setgid(runner.pw_gid) != 0 || setuid(runner.pw_uid) != 0) {
      _exit(126);
    }
    execl(program.c_str(), program.c_str(), arg1, arg2, nullptr);
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char buffer[512];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0) {
    text.append(buffer, static_cast<std::size_t>(n));
  }
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return text;
}

TEST(SetUserIdProgram, IgnoresTheCallersDirectoryAndEtc) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' runtime does not run set-user-ID";
#endif
  const passwd* nobody = getpwnam("nobody");
  if (geteuid() != 0 || nobody == nullptr) {
    GTEST_SKIP() << "needs root and the user nobody";
  }
  nsw::test::TempDir dir;
  struct statvfs fs;
  ASSERT_EQ(statvfs(dir.path().c_str(), &fs), 0);
  if (fs.f_flag & ST_NOSUID) {
    GTEST_SKIP() << "the temporary directory is mounted nosuid";
  }
  std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));
  // The caller's own files would answer the lookup if they were read.
  dir.write("irs.conf", "hosts local\n");
  dir.write("hosts", "192.0.2.99 planted\n");
  // Copies the user can run wherever the build tree lies.
  const std::string plain = (dir.path() / "lookupprobe").string();
  const std::string program = (dir.path() / "lookupprobe-setuid").string();
  std::filesystem::copy_file(NSW_LOOKUPPROBE_PATH, plain);
  std::filesystem::copy_file(NSW_LOOKUPPROBE_PATH, program);
  ASSERT_EQ(chmod(plain.c_str(), 0755), 0);
  ASSERT_EQ(chown(program.c_str(), 0, 0), 0);
  ASSERT_EQ(chmod(program.c_str(), 04755), 0);

  // The same program, not set-user-ID, reads them: the setup is sound.
  EXPECT_EQ(
      run_as(*nobody, dir.path().string(), plain, "-h", "planted").substr(0, 4),
      "++++");
  EXPECT_EQ(run_as(*nobody, dir.path().string(), program, "-h", "planted"),
            "planted -- NONE\n");
}

}  // namespace
