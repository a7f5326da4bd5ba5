// Small helpers shared by the test programs: temporary directories, scoped
// environment changes, descriptor counting, and reading and writing whole
// files, pipes and sockets.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace nsw::test {

// A fresh directory under the system temporary directory, removed with
// everything in it when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Writes `contents` to `name` inside the directory and returns its path.
  std::filesystem::path write(std::string_view name,
                              std::string_view contents) const;

 private:
  std::filesystem::path path_;
};

// Sets (or, with nullopt, unsets) an environment variable for the lifetime of
// the object and restores the previous value afterwards.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

// Number of descriptors the process has open, read from /proc/self/fd.
int open_descriptor_count();
// Number of descriptors process `pid` has open, read from /proc/<pid>/fd;
// -1 when they cannot be read.
int open_descriptor_count(pid_t pid);

// Reads a whole file; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

// Reads descriptor `fd` (a pipe's reading end) until its end or an error;
// what came.
std::string read_to_end(int fd);

// Sends all of `bytes` on the socket `fd`, without SIGPIPE; false when a
// send fails or sends nothing (the peer is gone).
bool send_all(int fd, std::string_view bytes);

}  // namespace nsw::test
