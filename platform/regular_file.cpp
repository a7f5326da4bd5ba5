#include <nsw/platform/regular_file.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <nsw/platform/detail/regular_file.h>
#include <nsw/support/internal/failure.h>

namespace nsw {

namespace {

int system_open(const char* path, int flags) {
  int fd;
  do {
    fd = ::open(path, flags);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// True when the descriptor is still the regular file that the path named
// when it was checked: the path may have been replaced in between.
bool same_regular_file(int fd, const struct stat& checked) {
  struct stat opened;
  return fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
         opened.st_dev == checked.st_dev && opened.st_ino == checked.st_ino;
}

}  // namespace

int open_regular_file_with(const char* path, open_call call) noexcept {
  // Opening a device, a pipe or a socket can itself have effects (a tape
  // rewinds, a writer waiting on a pipe wakes up), so only a path that names
  // a regular file is opened at all.
  struct stat checked;
  if (::stat(path, &checked) != 0) {
    return -1;
  }
  if (!S_ISREG(checked.st_mode)) {
    return fail_int(EINVAL);
  }
  // Non-blocking still, so a pipe put in the file's place before the open
  // cannot block it; the identity check below then refuses it.
  const int fd = call(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    return -1;
  }
  if (!same_regular_file(fd, checked)) {
    ::close(fd);
    return fail_int(EINVAL);
  }
  return fd;
}

int open_regular_file(const char* path) noexcept {
  return open_regular_file_with(path, system_open);
}

std::FILE* fopen_regular_file(const char* path) noexcept {
  const int fd = open_regular_file(path);
  if (fd < 0) {
    return nullptr;
  }
  std::FILE* stream = ::fdopen(fd, "r");
  if (stream == nullptr) {
    const errno_keeper keep;
    ::close(fd);
  }
  return stream;
}

}  // namespace nsw
