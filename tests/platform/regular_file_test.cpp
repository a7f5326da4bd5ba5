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

#include <nsw/platform/detail/regular_file.h>
#include "tests/common/open_counter.h"
#include "tests/common/test_util.h"

namespace nsw {
namespace {

using test::OpenCounter;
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

// Opening a pipe or a device can have effects of its own (a writer waiting
// on the pipe is let through, a device acts), so it is refused without
// being opened at all.
TEST(RegularFile, NeverOpensWhatIsNotARegularFile) {
  TempDir dir;
  const std::filesystem::path pipe = dir.path() / "pipe";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  OpenCounter opens(pipe);
  EXPECT_EQ(open_regular_file(pipe.c_str()), -1);
  EXPECT_EQ(fopen_regular_file(pipe.c_str()), nullptr);
  EXPECT_EQ(opens.take(), 0);
}

// What swapping_open puts in place of the path just before opening it.
const char* swap_in = nullptr;

int swapping_open(const char* path, int flags) {
  if (std::rename(swap_in, path) != 0) {
    return -1;
  }
  return ::open(path, flags);
}

// The path may be replaced between its check and the open: the descriptor
// is kept only when it is the file that was checked, and still regular.
TEST(RegularFile, RefusesAFileSwappedInAfterTheCheck) {
  const struct {
    const char* label;
    bool pipe;  // else another regular file
  } cases[] = {{"pipe", true}, {"other file", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const std::string file = dir.write("hosts", "127.0.0.1 a\n").string();
    const std::string other = (dir.path() / "other").string();
    if (c.pipe) {
      ASSERT_EQ(mkfifo(other.c_str(), 0600), 0);
    } else {
      dir.write("other", "192.0.2.1 b\n");
    }
    swap_in = other.c_str();
    const int before = test::open_descriptor_count();
    errno = 0;
    const int fd = open_regular_file_with(file.c_str(), swapping_open);
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(test::open_descriptor_count(), before);
    if (fd >= 0) close(fd);
    EXPECT_FALSE(std::filesystem::exists(other));  // the swap took place
  }
}

}  // namespace
}  // namespace nsw
