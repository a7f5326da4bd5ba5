#include <nsw/resolver/detail/res_debug.h>

#include <cstdarg>
#include <cstdio>

#include <nsw/support/failure.h>

namespace nsw {

void res_trace(const char* format, ...) {
  ErrnoKeeper keep;
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
}

}  // namespace nsw
