/*
 * Backs the event benchmarks with pipes that one written byte makes readable and one read byte
 * clears, aborting when creating, writing or reading a pipe fails.
 */
#include "bench/events/workload.h"

#include <fcntl.h>

#include <cstdlib>

namespace nsw::bench {

Pipes::Pipes(int count) {
  for (int i = 0; i < count; i++) {
    int fds[2];
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) < 0) {
      std::abort();
    }
    readEnds_.push_back(fds[0]);
    writeEnds_.push_back(fds[1]);
  }
}

Pipes::~Pipes() {
  for (std::size_t i = 0; i < readEnds_.size(); i++) {
    close(readEnds_[i]);
    close(writeEnds_[i]);
  }
}

void Pipes::make_ready(int i) const {
  const char byte = 'x';
  if (write(writeEnds_[static_cast<unsigned>(i)], &byte, 1) != 1) {
    std::abort();
  }
}

void consume(int fd) {
  char byte;
  // The read end is non-blocking, so a call on an empty pipe aborts instead of hanging.
  if (read(fd, &byte, 1) != 1) {
    std::abort();
  }
}

}  // namespace nsw::bench
