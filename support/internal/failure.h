// Reporting failures through errno: the helpers that store a code and
// return the failure value, and the keeper that leaves errno as it was.
// Shared by the library's folders; not installed.
#pragma once

#include <cerrno>
#include <cstddef>

namespace nsw {

// Stores `code` in errno and returns -1.
inline int fail_int(int code) {
  errno = code;
  return -1;
}

// Stores `code` in errno and returns null.
inline std::nullptr_t fail_null(int code) {
  errno = code;
  return nullptr;
}

// Stores `code` in errno and returns false.
inline bool fail_false(int code) {
  errno = code;
  return false;
}

// -1 with EMSGSIZE: a name, message or buffer limit was hit, or the
// encoding is malformed.
inline int fail_msgsize() { return fail_int(EMSGSIZE); }

// Restores errno when it goes out of scope, so a trace line or a cleanup
// that makes system calls does not change the errno a caller reports.
class errno_keeper {
 public:
  errno_keeper() : saved_(errno) {}
  ~errno_keeper() { errno = saved_; }
  errno_keeper(const errno_keeper&) = delete;
  errno_keeper& operator=(const errno_keeper&) = delete;

  // errno as it was when the keeper was made.
  int saved() const { return saved_; }

 private:
  int saved_;
};

}  // namespace nsw
