// The resolver's ";; " trace lines on standard output.
#pragma once

#include <nsw/resolver/resolv.h>

namespace nsw {

// Prints a trace line; errno is kept. Called through the macros below.
void res_trace(const char* format, ...) __attribute__((format(printf, 1, 2)))
__attribute__((cold));

// Dumps a message with res_pquery on standard output; errno is kept.
// Called through the macro below.
void res_dump(const res_state* state, const unsigned char* msg, int length)
    __attribute__((cold));

// Whether a line is printed: RES_DEBUG is set, or every bit of
// `print_flags` is set in state->print_flags.
inline bool res_tracing(const res_state* state, unsigned long print_flags) {
  return (state->options & RES_DEBUG) ||
         (state->print_flags & print_flags) == print_flags;
}

}  // namespace nsw

// Prints when RES_DEBUG is set. The arguments are evaluated only then, so
// with debug off a trace line costs one test and no call.
#define NSW_TRACE(state, ...)                                            \
  (((state)->options & ::nsw::RES_DEBUG) ? ::nsw::res_trace(__VA_ARGS__) \
                                         : void())

// Prints when RES_DEBUG is set or every bit of `flags` is set in the
// state's print flags.
#define NSW_TRACE_FLAGS(state, flags, ...)                              \
  (::nsw::res_tracing((state), (flags)) ? ::nsw::res_trace(__VA_ARGS__) \
                                        : void())

// Dumps the message under the condition of NSW_TRACE_FLAGS.
#define NSW_DUMP_FLAGS(state, flags, msg, length)  \
  (::nsw::res_tracing((state), (flags))            \
       ? ::nsw::res_dump((state), (msg), (length)) \
       : void())

// Dumps the message when RES_DEBUG is set.
#define NSW_DUMP(state, msg, length)               \
  (((state)->options & ::nsw::RES_DEBUG)           \
       ? ::nsw::res_dump((state), (msg), (length)) \
       : void())
