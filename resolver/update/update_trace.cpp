/*
 * Writes one trace line, prefix first and newline last, to standard error, but only when the
 * resolver state's options include RES_DEBUG.
 */
#include <nsw/resolver/update/detail/update_trace.h>

#include <cstdarg>
#include <cstdio>

#include <nsw/support/internal/failure.h>

namespace nsw::detail {

void update_vtrace(const res_state* state, const char* prefix,
                   const char* format, va_list args) {
  if (!(state->options & RES_DEBUG)) return;
  const errno_keeper keep;
  std::fputs(prefix, stderr);
  std::vfprintf(stderr, format, args);
  std::fputc('\n', stderr);
}

}  // namespace nsw::detail
