// c-ares driven as a blocking caller drives it: one request at a time, and
// select on its sockets until the request's callback has run. Shared by the
// benchmarks that measure nsw beside c-ares.
#pragma once

#include <ares.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/select.h>

#include <nsw/addrtext/inet.h>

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

// A channel that asks only `server` (dotted IPv4, port 53), with the other
// fields of `options` that `optmask` names; null when it cannot be made.
// The caller runs ares_library_init first and ares_destroy after.
inline ares_channel cares_channel_for(const char* server, ares_options options,
                                      int optmask) {
  in_addr address{};
  nsw::inet_pton(AF_INET, server, &address);
  options.servers = &address;
  options.nservers = 1;
  ares_channel channel = nullptr;
  if (ares_init_options(&channel, &options, optmask | ARES_OPT_SERVERS) !=
      ARES_SUCCESS) {
    return nullptr;
  }
  return channel;
}

// One request per iteration, each waited for before the next: `start(done)`
// issues it with a callback that sets `done` to 1 on success or -1. A
// failure stops the benchmark with `failure` as its error. Releases the
// channel and the library at the end.
template <typename Start>
void cares_one_at_a_time(benchmark::State& bench, ares_channel channel,
                         Start start, const char* failure) {
  if (channel == nullptr) {
    bench.SkipWithError("ares_init_options failed");
  } else {
    for (auto _ : bench) {
      int done = 0;
      start(done);
      cares_wait(channel, done);
      if (done < 0) {
        bench.SkipWithError(failure);
        break;
      }
    }
    bench.SetItemsProcessed(bench.iterations());
    ares_destroy(channel);
  }
  ares_library_cleanup();
}

}  // namespace nsw::bench
