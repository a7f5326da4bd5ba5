// The resolver's ";; " trace lines on standard output.
#pragma once

#include "resolver/resolv.h"

namespace nsw {

// Prints when RES_DEBUG is set. errno is kept.
void res_debug(const res_state* state, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Prints when RES_DEBUG is set or every bit of `print_flags` is set in
// state->print_flags. errno is kept.
void res_debug_flags(const res_state* state, unsigned long print_flags,
                     const char* format, ...)
    __attribute__((format(printf, 3, 4)));

}  // namespace nsw
