#include <nsw/platform/syspath.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include <nsw/support/internal/failure.h>

namespace nsw {

namespace {

constexpr std::size_t kPathSize = 256;
// The value and the file name together; the separator and the terminator
// take the last two bytes.
constexpr std::size_t kMaxJoinedLength = kPathSize - 2;

// The directory of the files when ETC does not name one, fixed when the
// library was built. A relative one would again be the current directory.
constexpr std::string_view kFixedEtc = NSW_SECURE_ETC;
static_assert(kFixedEtc.starts_with('/') && kFixedEtc.size() <= 200,
              "NSW_SECURE_ETC must be an absolute path of at most 200 "
              "characters");

// The host's names for files whose format the library reads under a name
// of its own.
struct host_name {
  std::string_view file;
  const char* host_file;
};
constexpr host_name kHostNames[] = {
    {"resolv2", "resolv.conf"},
    {"protocol", "protocols"},
};

// The one buffer of every path built here, one per thread.
thread_local char path_buffer[kPathSize];

bool fits(std::string_view dir, const char* file) {
  return dir.size() + std::strlen(file) <= kMaxJoinedLength;
}

// The directory that holds `file`: the variable's value, or the fixed one
// when it is unset or too long to be joined with `file`. A set-user-ID
// program must not let its caller choose which files it trusts for hosts,
// servers and the rest: secure_getenv hides the variable from it.
std::string_view directory_of(const char* env_name, const char* file) {
  const char* value = secure_getenv(env_name);
  if (value != nullptr && fits(value, file)) {
    return value;
  }
  return kFixedEtc;
}

// `dir`, "/" unless `file` begins with one, and `file`; the empty path
// when they do not fit.
const char* join(std::string_view dir, const char* file) {
  if (!fits(dir, file)) {
    return "";
  }
  char* end = path_buffer;
  end = std::copy(dir.begin(), dir.end(), end);
  if (file[0] != '/') {
    *end++ = '/';
  }
  std::memcpy(end, file, std::strlen(file) + 1);
  return path_buffer;
}

bool is_absent(const char* path) {
  const errno_keeper keep;
  struct stat status;
  return ::stat(path, &status) != 0 && errno == ENOENT;
}

const char* host_file_name(std::string_view file) {
  for (const host_name& name : kHostNames) {
    if (name.file == file) {
      return name.host_file;
    }
  }
  return nullptr;
}

}  // namespace

const char* getos2path(const char* env_name, const char* file) {
  return join(directory_of(env_name, file), file);
}

const char* system_file_path(const char* file) {
  const std::string_view dir = directory_of("ETC", file);
  const char* host_file = host_file_name(file);
  // The host's name is looked for in the same directory only, so one
  // setting of ETC never mixes two directories; when neither file is
  // there, the library's own name is the one to report.
  if (host_file != nullptr && fits(dir, host_file) &&
      is_absent(join(dir, file)) && !is_absent(join(dir, host_file))) {
    return path_buffer;
  }
  return join(dir, file);
}

}  // namespace nsw
