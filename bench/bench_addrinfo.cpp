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
#include <memory>
#include <string>
#include <vector>

#include <nsw/addrinfo/addrinfo.h>
#include <nsw/addrtext/inet.h>
#include <nsw/resolver/resolv.h>
#include <nsw/switch/irs.h>
#include "bench/cares_driver.h"
#include "bench/rate_reporter.h"
#include "tests/common/knot_server.h"
#include "tests/common/test_util.h"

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

// The files, the environment and the name server every run shares.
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
               "192.0.2.20 files.bench.test files\n"
               "2001:db8::20 files.bench.test files\n");
    dir_.write("irs.conf", "hosts local continue\nhosts dns\n");
    const std::string resolver = std::string("nameserver ") + kServer + "\n";
    dir_.write("resolv2", resolver);
    dir_.write("resolv.conf", resolver);
    try {
      server_ = std::make_unique<nsw::test::KnotServer>(
          kServer, std::vector<nsw::test::KnotZone>{
                       {"bench.test",
                        "$TTL 300\n@ SOA ns1 hostmaster 1 3600 600 86400 300\n"
                        "@ NS ns1\nns1 A 127.0.0.90\n"
                        "www A 192.0.2.1\nwww AAAA 2001:db8::1\n"}});
    } catch (const std::exception& error) {
      std::fprintf(stderr, "knotd: %s\n", error.what());
    }
    nsw::irs_destroy();
    nsw::res_nclose(&nsw::_res);
    nsw::_res = nsw::res_state{};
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

Workload& workload() {
  static Workload instance;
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

// A c-ares channel on the benchmark's files and server.
class CaresChannel {
 public:
  CaresChannel() {
    ares_library_init(ARES_LIB_INIT_ALL);
    in_addr server{};
    nsw::inet_pton(AF_INET, kServer, &server);
    const std::string resolv_conf = workload().resolv_conf();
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
    ares_library_cleanup();
  }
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

void cares_getaddrinfo(benchmark::State& state, const char* name) {
  const Lookup& lookup = lookup_of(state, name);
  CaresChannel channel;
  if (!channel.ok()) {
    state.SkipWithError("ares_init_options failed");
    return;
  }
  ares_addrinfo_hints hints{};
  hints.ai_flags = ARES_AI_NOSORT | ARES_AI_ENVHOSTS | ARES_AI_NUMERICSERV;
  hints.ai_family = lookup.family;
  hints.ai_socktype = SOCK_STREAM;
  for (auto _ : state) {
    if (channel.resolve(lookup.host, hints) != ARES_SUCCESS) {
      state.SkipWithError("ares_getaddrinfo failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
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
  nsw::bench::RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  print_ratios(reporter);
  benchmark::Shutdown();
  return 0;
}
