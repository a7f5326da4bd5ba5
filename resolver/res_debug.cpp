#include "resolver/res_debug.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include "support/failure.h"

namespace nsw {

namespace {

__attribute__((format(printf, 1, 0))) void print_kept_errno(const char* format,
                                                            va_list args) {
  ErrnoKeeper keep;
  std::vprintf(format, args);
}

}  // namespace

void res_debug(const res_state* state, const char* format, ...) {
  if (state->options & RES_DEBUG) {
    va_list args;
    va_start(args, format);
    print_kept_errno(format, args);
    va_end(args);
  }
}

void res_debug_flags(const res_state* state, unsigned long print_flags,
                     const char* format, ...) {
  if ((state->options & RES_DEBUG) ||
      (state->print_flags & print_flags) == print_flags) {
    va_list args;
    va_start(args, format);
    print_kept_errno(format, args);
    va_end(args);
  }
}

}  // namespace nsw
