#include <nsw/support/assertions.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace nsw {

namespace {

[[noreturn]] void default_assertion_failed(const char* file, int line, int type,
                                           const char* cond, int print_errno) {
  // Taken first: nothing below may report a different errno than the one
  // the failing check saw.
  const int saved_errno = errno;
  const char* kind = assertion_type_to_text(type);
  // A handler called directly with a code outside 0..3 still gets a line
  // rather than a null pointer handed to printf.
  std::fprintf(stderr, "%s:%d: %s(%s)%s%s failed.\n", file, line,
               kind != nullptr ? kind : "UNKNOWN", cond,
               print_errno != 0 ? ": " : "",
               print_errno != 0 ? std::strerror(saved_errno) : "");
  std::abort();
}

}  // namespace

constinit std::atomic<assertion_failure_callback> assertion_failed{
    default_assertion_failed};

void set_assertion_failure_callback(assertion_failure_callback handler) {
  assertion_failed = handler != nullptr ? handler : default_assertion_failed;
}

const char* assertion_type_to_text(int type) {
  static const char* const texts[] = {"REQUIRE", "ENSURE", "INSIST",
                                      "INVARIANT"};
  if (type < 0 || type > 3) {
    return nullptr;
  }
  return texts[type];
}

}  // namespace nsw
