// Lookups per second from 1, 4 and 16 threads at once: nsw's getaddrinfo,
// each thread on its own lookup state, beside c-ares' ares_getaddrinfo
// with one channel per thread, for a name in the hosts file and a name from
// the DNS (knotd on 127.0.0.52), on the files and server of
// bench/addrinfo_workload.h. Both keep their sockets open between lookups
// (RES_STAYOPEN in each thread's _res, ARES_FLAG_STAYOPEN), sort nothing
// and are given a numeric service.
//
// The summary prints lookups per second over all threads, and nsw's time
// over c-ares'. Runs under scripts/bench, inside a private network
// namespace, as root.

#include <ares.h>
#include <benchmark/benchmark.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <string>
#include <vector>

#include <nsw/addrinfo/addrinfo.h>
#include <nsw/resolver/resolv.h>
#include "bench/addrinfo_workload.h"
#include "bench/default_flags.h"
#include "bench/rate_reporter.h"

namespace {

constexpr const char* kServer = "127.0.0.52";
constexpr int kThreadCounts[] = {1, 4, 16};

struct Lookup {
  const char* label;
  const char* host;
};
constexpr Lookup kLookups[] = {
    {"hostsfile", "files.bench.test"},
    {"dns", "www.bench.test"},
};

nsw::bench::AddrinfoWorkload* workload = nullptr;

addrinfo inet_stream_hints() {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  return hints;
}

void nsw_getaddrinfo(benchmark::State& state, const Lookup& lookup) {
  const addrinfo hints = inet_stream_hints();
  // The thread's first lookup builds its state (not timed); then its
  // sockets stay open, as c-ares' do.
  addrinfo* list = nullptr;
  if (nsw::getaddrinfo(lookup.host, "80", &hints, &list) != 0) {
    state.SkipWithError("getaddrinfo failed");
    return;
  }
  nsw::freeaddrinfo(list);
  nsw::_res.options |= nsw::RES_STAYOPEN;
  for (auto _ : state) {
    if (nsw::getaddrinfo(lookup.host, "80", &hints, &list) != 0) {
      state.SkipWithError("getaddrinfo failed");
      break;
    }
    nsw::freeaddrinfo(list);
  }
  state.SetItemsProcessed(state.iterations());
}

// One channel per thread.
void cares_getaddrinfo(benchmark::State& state, const Lookup& lookup) {
  nsw::bench::cares_getaddrinfo_loop(state, *workload, lookup.host, AF_INET);
}

std::string run_name(const char* library, const Lookup& lookup, int threads) {
  return std::string(library) + "/" + lookup.label +
         "/real_time/threads:" + std::to_string(threads);
}

void register_benchmarks() {
  for (const Lookup& lookup : kLookups) {
    if (std::string(lookup.label) == "dns" && !workload->dns_ready()) {
      continue;
    }
    auto* ours = benchmark::RegisterBenchmark(
        ("nsw/" + std::string(lookup.label)).c_str(),
        [&lookup](benchmark::State& state) { nsw_getaddrinfo(state, lookup); });
    auto* theirs = benchmark::RegisterBenchmark(
        ("cares/" + std::string(lookup.label)).c_str(),
        [&lookup](benchmark::State& state) {
          cares_getaddrinfo(state, lookup);
        });
    for (int threads : kThreadCounts) {
      ours->Threads(threads)->UseRealTime();
      theirs->Threads(threads)->UseRealTime();
    }
  }
}

void print_summary(const nsw::bench::RateReporter& reporter) {
  std::printf("\n%-10s %8s %14s %14s %12s\n", "lookup", "threads", "nsw/s",
              "c-ares/s", "nsw/c-ares");
  for (const Lookup& lookup : kLookups) {
    for (int threads : kThreadCounts) {
      const double ours = reporter.rate(run_name("nsw", lookup, threads));
      const double theirs = reporter.rate(run_name("cares", lookup, threads));
      if (ours > 0 && theirs > 0) {
        std::printf("%-10s %8d %14.0f %14.0f %12.2f\n", lookup.label, threads,
                    ours, theirs, theirs / ours);
      }
    }
  }
  std::printf(
      "(lookups per second over all threads; the ratio is nsw's time over "
      "c-ares', below 1 when nsw is faster)\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (!nsw::bench::initialize_with_default_flags(argc, argv)) return 1;
  nsw::bench::AddrinfoWorkload shared(
      kServer, "127.0.0.1 localhost\n192.0.2.20 files.bench.test files\n",
      "www A 192.0.2.1\n");
  workload = &shared;
  ares_library_init(ARES_LIB_INIT_ALL);
  register_benchmarks();
  nsw::bench::RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  print_summary(reporter);
  benchmark::Shutdown();
  ares_library_cleanup();
  return 0;
}
