// getaddrinfo beside c-ares' ares_getaddrinfo, for a numeric host, a name
// in the hosts file and a name from the DNS (knotd on 127.0.0.90). Both
// libraries read the same hosts file first and then ask the same server:
// nsw through an irs.conf of "hosts local continue" and "hosts dns" in an
// ETC the benchmark writes, c-ares with the lookups "fb", the hosts file
// named by CARES_HOSTS and a resolv.conf of its own (never the host's).
// c-ares' sorting by connecting to each address is turned off
// (ARES_AI_NOSORT): nsw does not sort either. The service is the number
// 80, and c-ares is told it is numeric (ARES_AI_NUMERICSERV; nsw sees that
// itself), so neither reads a services database.
//
// The summary prints, per lookup, nsw's time over c-ares'. Runs under
// scripts/bench, inside a private network namespace, as root.

#include <ares.h>
#include <benchmark/benchmark.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <map>
#include <string>

#include <nsw/addrinfo/addrinfo.h>
#include "bench/addrinfo_workload.h"
#include "bench/rate_reporter.h"

namespace {

constexpr const char* kServer = "127.0.0.90";

// The host asked for by each lookup, and the family.
struct Lookup {
  const char* host;
  int family;
};
const std::map<std::string, Lookup> kLookups = {
    {"numeric", {"192.0.2.7", AF_INET}},
    {"hostsfile", {"files.bench.test", AF_INET}},
    {"dns", {"www.bench.test", AF_INET}},
    {"dnsunspec", {"www.bench.test", AF_UNSPEC}},
};

nsw::bench::AddrinfoWorkload& workload() {
  static nsw::bench::AddrinfoWorkload instance(
      kServer,
      "127.0.0.1 localhost\n"
      "192.0.2.20 files.bench.test files\n"
      "2001:db8::20 files.bench.test files\n",
      "www A 192.0.2.1\nwww AAAA 2001:db8::1\n");
  return instance;
}

const Lookup& lookup_of(benchmark::State& state, const char* name) {
  if (!workload().dns_ready() && std::string(name).rfind("dns", 0) == 0) {
    state.SkipWithError("knotd did not start");
  }
  return kLookups.at(name);
}

void nsw_getaddrinfo(benchmark::State& state, const char* name) {
  const Lookup& lookup = lookup_of(state, name);
  addrinfo hints{};
  hints.ai_family = lookup.family;
  hints.ai_socktype = SOCK_STREAM;
  for (auto _ : state) {
    addrinfo* list = nullptr;
    if (nsw::getaddrinfo(lookup.host, "80", &hints, &list) != 0) {
      state.SkipWithError("getaddrinfo failed");
      break;
    }
    nsw::freeaddrinfo(list);
  }
  state.SetItemsProcessed(state.iterations());
}

void cares_getaddrinfo(benchmark::State& state, const char* name) {
  const Lookup& lookup = lookup_of(state, name);
  nsw::bench::cares_getaddrinfo_loop(state, workload(), lookup.host,
                                     lookup.family);
}

#define BOTH(lookup)                                                  \
  BENCHMARK_CAPTURE(nsw_getaddrinfo, lookup, #lookup)->UseRealTime(); \
  BENCHMARK_CAPTURE(cares_getaddrinfo, lookup, #lookup)->UseRealTime()
BOTH(numeric);
BOTH(hostsfile);
BOTH(dns);
BOTH(dnsunspec);

void print_ratios(const nsw::bench::RateReporter& reporter) {
  std::printf("\n%-12s %14s %14s %12s\n", "lookup", "nsw/s", "c-ares/s",
              "nsw/c-ares");
  for (const auto& [lookup, unused] : kLookups) {
    const double nsw =
        reporter.rate("nsw_getaddrinfo/" + lookup + "/real_time");
    const double cares =
        reporter.rate("cares_getaddrinfo/" + lookup + "/real_time");
    if (nsw > 0 && cares > 0) {
      std::printf("%-12s %14.0f %14.0f %12.2f\n", lookup.c_str(), nsw, cares,
                  cares / nsw);
    }
  }
  std::printf(
      "(lookups per second; the ratio is nsw's time over c-ares', "
      "below 1 when nsw is faster)\n");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  ares_library_init(ARES_LIB_INIT_ALL);
  nsw::bench::RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  print_ratios(reporter);
  benchmark::Shutdown();
  ares_library_cleanup();
  return 0;
}
