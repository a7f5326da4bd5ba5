// The debug lines of update submission and the zone search: on standard
// error, each a prefix, the text and a newline, printed only when the
// state's RES_DEBUG option is set. errno is kept.
#pragma once

#include <cstdarg>

#include <nsw/resolver/resolv.h>

namespace nsw::detail {

void update_vtrace(const res_state* state, const char* prefix,
                   const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));

}  // namespace nsw::detail
