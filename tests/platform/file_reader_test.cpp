/*
 * Checks how db_file splits a file into lines and which paths it agrees to open. Line cases are
 * written to a temporary file and read twice, through the growing std::string reader and through
 * the fixed char buffer reader, so one table states the rules for both. The tests for refusal and
 * reopening compare the process's count of open descriptors before and after, which shows a
 * descriptor left behind.
 */
#include <nsw/platform/internal/file_reader.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "tests/common/test_util.h"

namespace nsw {
namespace {

using test::TempDir;
using Lines = std::vector<std::string>;

Lines read_growing(const std::string& path) {
  db_file file;
  EXPECT_TRUE(file.open(path.c_str()));
  Lines lines;
  std::string line;
  while (file.read_line(line)) {
    lines.push_back(line);
  }
  return lines;
}

// The loop ends at the first read that returns false, so an empty line has to count as a
// successful read. size must be at least 1, because buffer[0] is examined at the end.
Lines read_fixed(const std::string& path, std::size_t size) {
  db_file file;
  EXPECT_TRUE(file.open(path.c_str()));
  Lines lines;
  // With an empty file no read succeeds, so the check after the loop passes only if the failing
  // read itself replaces this 'x' with a NUL.
  std::vector<char> buffer(size, 'x');
  while (file.read_line(buffer.data(), size)) {
    lines.emplace_back(buffer.data());
  }
  EXPECT_EQ(buffer[0], '\0');  // the failed read leaves an empty text
  return lines;
}

struct LineCase {
  const char* name;
  std::string contents;
  Lines growing;  // what the growing reader gives
  Lines fixed8;   // what the fixed reader with an 8-byte buffer gives
};

// The explicit lengths keep the bytes after the embedded NUL, where construction from the bare
// literal would stop.
const std::string kNul("a\0b\n", 4);
// Only the CR right before the newline is dropped. The text then ends at the NUL, so the CR in
// front of the NUL stays and the line is "ab\r".
const std::string kNulCr("ab\r\0\r\nc", 7);

class LineRules : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineRules, BothReadersFollowTheSameRules) {
  const LineCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.write("file", c.contents).string();
  EXPECT_EQ(read_growing(path), c.growing);
  EXPECT_EQ(read_fixed(path, 8), c.fixed8);
}

// Eight bytes hold seven characters and the NUL, so 0123456789abc is cut to 0123456 and the next
// read gives "next", not the remainder. In SevenCharactersAndCr the text already fills the buffer,
// and the CR must neither cost a character nor appear as a line of its own.
INSTANTIATE_TEST_SUITE_P(
    Table, LineRules,
    ::testing::Values(
        LineCase{"Empty", "", {}, {}},
        LineCase{"EmptyLines", "\n\n", {"", ""}, {"", ""}},
        LineCase{"NoFinalNewline", "one\ntwo", {"one", "two"}, {"one", "two"}},
        LineCase{"CrLf", "gw\r\nx\r\n", {"gw", "x"}, {"gw", "x"}},
        LineCase{"CrAtEndOfFile", "gw\r", {"gw"}, {"gw"}},
        LineCase{"OnlyOneCrDropped", "a\r\r\n", {"a\r"}, {"a\r"}},
        LineCase{"InnerCrKept", "a\rb\n", {"a\rb"}, {"a\rb"}},
        LineCase{"NulEndsTheText", kNul + "c\n", {"a", "c"}, {"a", "c"}},
        LineCase{"NulBeforeCrLf", kNulCr, {"ab\r", "c"}, {"ab\r", "c"}},
        LineCase{"LongLineCutInFixed",
                 "0123456789abc\nnext\n",
                 {"0123456789abc", "next"},
                 {"0123456", "next"}},
        LineCase{"SevenCharactersAndCr",
                 "0123456\r\nz",
                 {"0123456", "z"},
                 {"0123456", "z"}},
        LineCase{"SixCharactersAndCr", "012345\r\n", {"012345"}, {"012345"}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(DbFile, LongLinesReadWholeAndCappedAtOneMebibyte) {
  TempDir dir;
  const std::string long_line(20000, 'h');
  const std::string huge_line(db_file::max_line + 5000, 'g');
  const std::string path =
      dir.write("hosts", long_line + "\n" + huge_line + "\r\nafter\n").string();
  const Lines lines = read_growing(path);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], long_line);
  EXPECT_EQ(lines[1], huge_line.substr(0, db_file::max_line));
  EXPECT_EQ(lines[2], "after");  // the tail was skipped, not read as lines
}

TEST(DbFile, OnlyRegularFilesOpen) {
  TempDir dir;
  const std::string fifo = (dir.path() / "fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string socket_path = (dir.path() / "sock").string();
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // string::copy adds no terminator. The copy stops one byte short of sun_path and address starts
  // zeroed, so the path ends in a NUL.
  socket_path.copy(address.sun_path, sizeof address.sun_path - 1);
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address),
            0);
  // Counted after the socket is created, since sock stays open until the end and belongs to the
  // baseline.
  const int before = test::open_descriptor_count();
  struct Refused {
    std::string path;
    int error;
  };
  for (const Refused& r :
       {Refused{fifo, EINVAL}, Refused{dir.path().string(), EINVAL},
        Refused{socket_path, EINVAL}, Refused{"/dev/null", EINVAL},
        Refused{(dir.path() / "absent").string(), ENOENT}}) {
    db_file file;
    errno = 0;
    EXPECT_FALSE(file.open(r.path.c_str())) << r.path;
    EXPECT_EQ(errno, r.error) << r.path;
    EXPECT_FALSE(file.is_open());
    std::string line;
    EXPECT_FALSE(file.read_line(line));
  }
  EXPECT_EQ(test::open_descriptor_count(), before);
  close(sock);
}

TEST(DbFile, CloseOnExecRewindAndReopen) {
  TempDir dir;
  const std::string path = dir.write("services", "a\nb\n").string();
  const int before = test::open_descriptor_count();
  db_file file;
  ASSERT_TRUE(file.open(path.c_str()));
  EXPECT_EQ(test::open_descriptor_count(), before + 1);
  std::string line;
  ASSERT_TRUE(file.read_line(line));
  ASSERT_TRUE(file.read_line(line));
  EXPECT_EQ(line, "b");
  EXPECT_FALSE(file.read_line(line));
  // The read before this hit the end of the file, so rewind has to undo that state as well as the
  // position.
  ASSERT_TRUE(file.rewind());
  ASSERT_TRUE(file.read_line(line));
  EXPECT_EQ(line, "a");
  ASSERT_TRUE(file.open(path.c_str()));  // reopening closes the old one
  EXPECT_EQ(test::open_descriptor_count(), before + 1);
  file.close();
  EXPECT_EQ(test::open_descriptor_count(), before);
  errno = 0;
  EXPECT_FALSE(file.rewind());
  EXPECT_EQ(errno, EBADF);
}

TEST(DbFile, DescriptorIsCloseOnExec) {
  TempDir dir;
  const std::string path = dir.write("hosts", "x\n").string();
  const int before = test::open_descriptor_count();
  db_file file;
  ASSERT_TRUE(file.open(path.c_str()));
  // The newest descriptor is the lowest free one; find it by its flags.
  bool found = false;
  // F_GETFL gives -1 for a number not in use, and the margin of 8 allows for gaps in the
  // numbering. The match needs db_file to keep O_NONBLOCK set after opening.
  for (int fd = 0; fd < before + 8; ++fd) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK) && (flags & O_ACCMODE) == O_RDONLY) {
      EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
      found = true;
    }
  }
  // Without this the test would pass when no descriptor matched and the flag was never looked at.
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace nsw
