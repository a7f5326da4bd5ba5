#include <nsw/platform/syspath.h>

#include <stdlib.h>
#include <sys/auxv.h>

#include <cstring>

namespace nsw {

namespace {

constexpr std::size_t kPathSize = 256;
// The value and the file name together; the separator and the terminator
// take the last two bytes.
constexpr std::size_t kMaxJoinedLength = kPathSize - 2;

}  // namespace

const char* getos2path(const char* env_name, const char* file) {
  static char path[kPathSize];
  // A set-user-ID program must not let its caller choose which files it
  // trusts for hosts, servers and the rest: there the variable is ignored,
  // and so is the caller's current directory, in favour of a directory
  // fixed when the library was built.
  const char* dir = secure_getenv(env_name);
  if (dir == nullptr) {
    if (getauxval(AT_SECURE) == 0) {
      return file;
    }
    dir = NSW_SECURE_ETC;
  }
  const std::size_t dir_length = std::strlen(dir);
  const std::size_t file_length = std::strlen(file);
  if (dir_length + file_length > kMaxJoinedLength) {
    return file;
  }
  char* end = path;
  std::memcpy(end, dir, dir_length);
  end += dir_length;
  if (file[0] != '/') {
    *end++ = '/';
  }
  std::memcpy(end, file, file_length + 1);
  return path;
}

}  // namespace nsw
