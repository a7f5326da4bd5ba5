// The opener of the files the library reads: only regular files, never
// blocking at the open, never inherited across exec.
#include <nsw/platform/regular_file.h>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/common/test_util.h"

namespace nsw {
namespace {

using test::TempDir;

TEST(RegularFile, OpensOnlyRegularFiles) {
  TempDir dir;
  const std::string file = dir.write("hosts", "127.0.0.1 localhost\n").string();
  const std::string pipe = (dir.path() / "pipe").string();
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const std::string missing = (dir.path() / "missing").string();
  const std::string directory = dir.path().string();
  const int before = test::open_descriptor_count();

  const int fd = open_regular_file(file.c_str());
  ASSERT_GE(fd, 0);
  EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_EQ(fcntl(fd, F_GETFL) & O_ACCMODE, O_RDONLY);
  close(fd);

  std::FILE* stream = fopen_regular_file(file.c_str());
  ASSERT_NE(stream, nullptr);
  char line[64] = {};
  EXPECT_NE(std::fgets(line, sizeof line, stream), nullptr);
  EXPECT_STREQ(line, "127.0.0.1 localhost\n");
  EXPECT_NE(fcntl(fileno(stream), F_GETFD) & FD_CLOEXEC, 0);
  std::fclose(stream);

  // A pipe with no writer would block a plain open; here it is refused at
  // once, like a directory.
  const struct {
    const char* label;
    const std::string& path;
    int error;
  } refused[] = {
      {"missing", missing, ENOENT},
      {"directory", directory, EINVAL},
      {"pipe", pipe, EINVAL},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.label);
    errno = 0;
    EXPECT_EQ(open_regular_file(c.path.c_str()), -1);
    EXPECT_EQ(errno, c.error);
    errno = 0;
    EXPECT_EQ(fopen_regular_file(c.path.c_str()), nullptr);
    EXPECT_EQ(errno, c.error);
  }
  EXPECT_EQ(test::open_descriptor_count(), before);
}

}  // namespace
}  // namespace nsw
