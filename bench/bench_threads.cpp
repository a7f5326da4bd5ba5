// Lookups per second from 1, 4 and 16 threads at once: nsw's getaddrinfo,
// each thread on its own lookup state, beside c-ares' ares_getaddrinfo
// with one channel per thread, for a name in the hosts file and a name from
// the DNS (knotd on 127.0.0.52). As in bench_addrinfo, both read the same
// hosts file first and then ask the same server: nsw through an irs.conf
// of "hosts local continue" and "hosts dns", c-ares with the lookups "fb",
// the hosts file named by CARES_HOSTS and a resolv.conf of its own (never
// the host's). Both keep their sockets open between lookups (RES_STAYOPEN
// in each thread's _res, ARES_FLAG_STAYOPEN), sort nothing and are given a
// numeric service.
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
#include <memory>
#include <string>
#include <vector>

#include <nsw/addrinfo/addrinfo.h>
#include <nsw/addrtext/inet.h>
#include <nsw/resolver/resolv.h>
#include <nsw/switch/irs.h>
#include "bench/cares_driver.h"
#include "bench/default_flags.h"
#include "bench/rate_reporter.h"
#include "tests/common/knot_server.h"
#include "tests/common/test_util.h"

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

// The files, the environment and the name server every run shares; made
// before any benchmark thread starts, since the environment is changed.
class Workload {
 public:
  Workload()
      : etc_("ETC", dir_.path().string()),
        hosts_("CARES_HOSTS", (dir_.path() / "hosts").string()),
        localdomain_("LOCALDOMAIN", std::nullopt),
        options_("RES_OPTIONS", std::nullopt),
        net_order_("NET_ORDER", std::nullopt) {
    dir_.write("hosts",
               "127.0.0.1 localhost\n"
               "192.0.2.20 files.bench.test files\n");
    dir_.write("irs.conf", "hosts local continue\nhosts dns\n");
    const std::string resolver = std::string("nameserver ") + kServer + "\n";
    dir_.write("resolv2", resolver);
    dir_.write("resolv.conf", resolver);
    try {
      server_ = std::make_unique<nsw::test::KnotServer>(
          kServer, std::vector<nsw::test::KnotZone>{
                       {"bench.test",
                        "$TTL 300\n@ SOA ns1 hostmaster 1 3600 600 86400 300\n"
                        "@ NS ns1\nns1 A 127.0.0.52\nwww A 192.0.2.1\n"}});
    } catch (const std::exception& error) {
      std::fprintf(stderr, "knotd: %s\n", error.what());
    }
  }
  bool dns_ready() const { return server_ != nullptr; }
  std::string resolv_conf() const {
    return (dir_.path() / "resolv.conf").string();
  }

 private:
  nsw::test::TempDir dir_;
  nsw::test::ScopedEnv etc_;
  nsw::test::ScopedEnv hosts_;
  nsw::test::ScopedEnv localdomain_;
  nsw::test::ScopedEnv options_;
  nsw::test::ScopedEnv net_order_;
  std::unique_ptr<nsw::test::KnotServer> server_;
};

Workload* workload = nullptr;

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

// The calling thread's c-ares channel on the benchmark's files and server.
class CaresChannel {
 public:
  CaresChannel() {
    in_addr server{};
    nsw::inet_pton(AF_INET, kServer, &server);
    const std::string resolv_conf = workload->resolv_conf();
    ares_options options{};
    options.servers = &server;
    options.nservers = 1;
    options.lookups = const_cast<char*>("fb");
    options.ndomains = 0;
    options.resolvconf_path = const_cast<char*>(resolv_conf.c_str());
    options.flags = ARES_FLAG_STAYOPEN;
    ok_ = ares_init_options(&channel_, &options,
                            ARES_OPT_SERVERS | ARES_OPT_LOOKUPS |
                                ARES_OPT_DOMAINS | ARES_OPT_RESOLVCONF |
                                ARES_OPT_FLAGS) == ARES_SUCCESS;
  }
  ~CaresChannel() {
    if (ok_) ares_destroy(channel_);
  }
  CaresChannel(const CaresChannel&) = delete;
  CaresChannel& operator=(const CaresChannel&) = delete;
  bool ok() const { return ok_; }

  // One lookup, driven as a blocking caller drives it; ARES_SUCCESS or
  // the failure.
  int resolve(const char* host, const ares_addrinfo_hints& hints) {
    struct outcome {
      int done = 0;
      int status = ARES_SUCCESS;
    } result;
    ares_getaddrinfo(
        channel_, host, "80", &hints,
        [](void* arg, int status, int, ares_addrinfo* info) {
          auto* out = static_cast<outcome*>(arg);
          out->status = status;
          out->done = 1;
          ares_freeaddrinfo(info);
        },
        &result);
    nsw::bench::cares_wait(channel_, result.done);
    return result.status;
  }

 private:
  ares_channel channel_{};
  bool ok_ = false;
};

void cares_getaddrinfo(benchmark::State& state, const Lookup& lookup) {
  CaresChannel channel;
  if (!channel.ok()) {
    state.SkipWithError("ares_init_options failed");
    return;
  }
  ares_addrinfo_hints hints{};
  hints.ai_flags = ARES_AI_NOSORT | ARES_AI_ENVHOSTS | ARES_AI_NUMERICSERV;
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  for (auto _ : state) {
    if (channel.resolve(lookup.host, hints) != ARES_SUCCESS) {
      state.SkipWithError("ares_getaddrinfo failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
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
  std::vector<char*> args = nsw::bench::with_default_flags(argc, argv);
  argc = static_cast<int>(args.size()) - 1;
  argv = args.data();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Workload shared;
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
