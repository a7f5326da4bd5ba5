// c-ares driven as a blocking caller drives it: one request at a time, and
// select on its sockets until the request's callback has run. Shared by the
// benchmarks that measure nsw beside c-ares.
#pragma once

#include <ares.h>
#include <sys/select.h>

namespace nsw::bench {

// Processes `channel` until `done` (set by the request's callback) is
// nonzero.
inline void cares_wait(ares_channel channel, const int& done) {
  while (done == 0) {
    fd_set readers;
    fd_set writers;
    FD_ZERO(&readers);
    FD_ZERO(&writers);
    int nfds = ares_fds(channel, &readers, &writers);
    timeval wait{};
    timeval* tv = ares_timeout(channel, nullptr, &wait);
    select(nfds, &readers, &writers, nullptr, tv);
    ares_process(channel, &readers, &writers);
  }
}

}  // namespace nsw::bench
