// What the driver programs share about their standard output.
#pragma once

#include <csignal>
#include <cstdio>

namespace nsw::programs {

// A reader that goes away makes the output unwritable: the program then
// ends with status 1 (finish_output) rather than by a signal.
inline void keep_running_when_reader_leaves() { std::signal(SIGPIPE, SIG_IGN); }

// `status`, or 1 when what was printed could not all be written.
inline int finish_output(int status) {
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    return 1;
  }
  return status;
}

}  // namespace nsw::programs
