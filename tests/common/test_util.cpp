/*
 * Gives tests temporary directories, scoped environment changes, descriptor counts and whole reads
 * and writes. TempDir and ScopedEnv make their change in the constructor and undo it in the
 * destructor, so the change lasts as long as the object. The free functions keep no state and
 * report failure through what they return, while TempDir throws when it cannot make its directory.
 */
#include "tests/common/test_util.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

namespace nsw::test {

TempDir::TempDir() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "nsw-test-XXXXXX").string();
  // mkdtemp writes the chosen name over the six X's in place, so `pattern` holds the real path
  // afterwards.
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp");
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The overload with an error code keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempDir::write(std::string_view name,
                                     std::string_view contents) const {
  std::filesystem::path file = path_ / name;
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  return file;
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value)
    : name_(std::move(name)) {
  // Copied at once, since the setenv below may invalidate the pointer. A variable that was not set
  // leaves `saved_` without a value, and the destructor then unsets it.
  if (const char* old = getenv(name_.c_str())) {
    saved_ = old;
  }
  if (value) {
    setenv(name_.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

ScopedEnv::~ScopedEnv() {
  if (saved_) {
    setenv(name_.c_str(), saved_->c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

namespace {

// The entries of a /proc descriptor directory; -1 when it cannot be read.
int entries_of(const std::string& fd_dir) {
  DIR* dir = opendir(fd_dir.c_str());
  if (dir == nullptr) {
    return -1;
  }
  int count = 0;
  while (const dirent* entry = readdir(dir)) {
    // Skips "." and ".."; the descriptors themselves are named by their numbers.
    if (entry->d_name[0] != '.') {
      ++count;
    }
  }
  closedir(dir);
  return count;
}

}  // namespace

int open_descriptor_count() {
  const int count = entries_of("/proc/self/fd");
  return count < 0 ? -1 : count - 1;  // the directory stream itself
}

int open_descriptor_count(pid_t pid) {
  // Nothing is subtracted here: the directory stream is a descriptor of the calling process, not
  // of another process `pid`.
  return entries_of("/proc/" + std::to_string(pid) + "/fd");
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // A send may take only part of the bytes; the loop goes on with the rest.
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) {
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string read_to_end(int fd) {
  std::string text;
  char buffer[512];
  // On a pipe, read gives 0 once every writing end is closed. An error ends the loop as well, and
  // what came before it is kept.
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

}  // namespace nsw::test
