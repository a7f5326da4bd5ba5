/*
 * Reports the version macros as compiled into the library, not the caller's.
 */
#include <nsw/version.h>

namespace nsw {

const char* version() noexcept { return NSW_VERSION_STRING; }

int version_number() noexcept { return NSW_VERSION_NUMBER; }

}  // namespace nsw
