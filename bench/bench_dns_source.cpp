// The DNS source of the switch beside c-ares. Sequential lookups of one
// name against knotd on loopback (one worker, as in bench_resolver): nsw's
// gethostbyname with the default rules (the DNS first), sockets kept open
// ("styopn") and reopened per query, against ares_gethostbyname with its
// socket kept open and the DNS only. Then the parse of one large answer (a
// CNAME chain to a name with 34 addresses, as knotd sent it):
// parse_host_answer against ares_parse_a_reply. Runs under scripts/bench,
// inside a private network namespace, as root: knotd binds 127.0.0.10.

#include <ares.h>
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netdb.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <nsw/addrtext/inet.h>
#include <nsw/dnswire/nameser.h>
#include <nsw/resolver/resolv.h>
#include <nsw/switch/dns/detail/dns_host_answer.h>
#include <nsw/switch/irs.h>
#include <nsw/switch/netdb.h>
#include "bench/cares_driver.h"
#include "bench/rate_reporter.h"
#include "tests/common/knot_server.h"
#include "tests/common/test_util.h"

namespace {

constexpr const char* kServer = "127.0.0.10";
constexpr const char* kName = "www.example.test";
constexpr const char* kLargeName = "alias.large.test";

std::vector<nsw::test::KnotZone> zones() {
  std::vector<nsw::test::KnotZone> all =
      nsw::test::standard_test_zones(kServer);
  std::string large =
      "$TTL 300\n"
      "@ SOA ns1 hostmaster 1 3600 600 86400 300\n"
      "@ NS ns1\n"
      "ns1 A 127.0.0.10\n"
      "alias CNAME mid\n"
      "mid CNAME many\n";
  for (int i = 1; i <= 34; ++i) {
    large += "many A 10.0.5." + std::to_string(i) + "\n";
  }
  all.push_back({"large.test", large});
  return all;
}

// ETC with a "resolv2" naming knotd and no irs.conf: the default rules.
class BenchEtc {
 public:
  BenchEtc()
      : etc_("ETC", dir_.path().string()),
        localdomain_("LOCALDOMAIN", std::nullopt),
        options_("RES_OPTIONS", std::nullopt) {
    dir_.write("resolv2", std::string("nameserver ") + kServer + "\n");
    dir_.write("hosts", "127.0.0.1 localhost\n");
  }

 private:
  nsw::test::TempDir dir_;
  nsw::test::ScopedEnv etc_;
  nsw::test::ScopedEnv localdomain_;
  nsw::test::ScopedEnv options_;
};

void nsw_gethostbyname(benchmark::State& bench, bool stay_open) {
  BenchEtc etc;
  nsw::irs_destroy();
  if (nsw::gethostbyname(kName) == nullptr) {  // builds the lookup state
    bench.SkipWithError("gethostbyname failed");
    return;
  }
  if (stay_open) {
    nsw::_res.options |= nsw::RES_STAYOPEN;
  } else {
    nsw::_res.options &= ~nsw::RES_STAYOPEN;
  }
  for (auto _ : bench) {
    hostent* host = nsw::gethostbyname(kName);
    if (host == nullptr) {
      bench.SkipWithError("gethostbyname failed");
      break;
    }
    benchmark::DoNotOptimize(host->h_addr_list[0]);
  }
  bench.SetItemsProcessed(bench.iterations());
  nsw::_res.options &= ~nsw::RES_STAYOPEN;
  nsw::irs_destroy();
}

void BM_nsw_gethostbyname_stayopen(benchmark::State& bench) {
  nsw_gethostbyname(bench, true);
}
void BM_nsw_gethostbyname_reopen(benchmark::State& bench) {
  nsw_gethostbyname(bench, false);
}

void host_answered(void* arg, int status, int, hostent* host) {
  *static_cast<int*>(arg) =
      status == ARES_SUCCESS && host != nullptr && host->h_addr_list[0] ? 1
                                                                        : -1;
}

// c-ares asking the DNS only ("b"), one lookup at a time, driven by select
// like a blocking caller.
void BM_cares_gethostbyname(benchmark::State& bench) {
  ares_library_init(ARES_LIB_INIT_ALL);
  ares_options options{};
  options.flags = ARES_FLAG_STAYOPEN | ARES_FLAG_NOSEARCH;
  options.lookups = const_cast<char*>("b");
  options.ndomains = 0;
  ares_channel channel = nsw::bench::cares_channel_for(
      kServer, options, ARES_OPT_FLAGS | ARES_OPT_LOOKUPS | ARES_OPT_DOMAINS);
  nsw::bench::cares_one_at_a_time(
      bench, channel,
      [&](int& done) {
        ares_gethostbyname(channel, kName, AF_INET, host_answered, &done);
      },
      "c-ares lookup failed");
}

// The large answer as knotd sends it (names compressed).
std::vector<unsigned char> large_answer() {
  BenchEtc etc;
  nsw::res_state state{};
  nsw::res_ninit(&state);
  std::vector<unsigned char> answer(1024);
  int n = nsw::res_nquery(&state, kLargeName, nsw::ns_c_in, nsw::ns_t_a,
                          answer.data(), static_cast<int>(answer.size()));
  nsw::res_nclose(&state);
  answer.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return answer;
}

void BM_nsw_parse_host_answer(benchmark::State& bench) {
  std::vector<unsigned char> answer = large_answer();
  nsw::res_state state{};
  auto result = std::make_unique<nsw::dns_host_result>();
  for (auto _ : bench) {
    hostent* host = nsw::parse_host_answer(
        &state, result.get(), answer.data(), static_cast<int>(answer.size()),
        answer.size(), kLargeName, nsw::ns_t_a, AF_INET, 4);
    if (host == nullptr || host->h_addr_list[33] == nullptr) {
      bench.SkipWithError("parse_host_answer failed");
      break;
    }
    benchmark::DoNotOptimize(host);
  }
  bench.SetItemsProcessed(bench.iterations());
  bench.SetBytesProcessed(bench.iterations() *
                          static_cast<std::int64_t>(answer.size()));
}

void BM_cares_parse_a_reply(benchmark::State& bench) {
  std::vector<unsigned char> answer = large_answer();
  for (auto _ : bench) {
    hostent* host = nullptr;
    if (ares_parse_a_reply(answer.data(), static_cast<int>(answer.size()),
                           &host, nullptr, nullptr) != ARES_SUCCESS ||
        host->h_addr_list[33] == nullptr) {
      bench.SkipWithError("ares_parse_a_reply failed");
      ares_free_hostent(host);
      break;
    }
    ares_free_hostent(host);
  }
  bench.SetItemsProcessed(bench.iterations());
  bench.SetBytesProcessed(bench.iterations() *
                          static_cast<std::int64_t>(answer.size()));
}

BENCHMARK(BM_nsw_gethostbyname_stayopen)->UseRealTime();
BENCHMARK(BM_nsw_gethostbyname_reopen)->UseRealTime();
BENCHMARK(BM_cares_gethostbyname)->UseRealTime();
BENCHMARK(BM_nsw_parse_host_answer);
BENCHMARK(BM_cares_parse_a_reply);

// Prints the usual table, then the ratios of the rates.
class RatioReporter : public nsw::bench::RateReporter {
 public:
  void print_ratios() const {
    double stay = rate("BM_nsw_gethostbyname_stayopen/real_time");
    double reopen = rate("BM_nsw_gethostbyname_reopen/real_time");
    double cares = rate("BM_cares_gethostbyname/real_time");
    double parse = rate("BM_nsw_parse_host_answer");
    double cares_parse = rate("BM_cares_parse_a_reply");
    if (stay > 0 && reopen > 0 && cares > 0) {
      std::printf("\ngethostbyname (styopn) / c-ares:  %.2f\n", stay / cares);
      std::printf("gethostbyname (reopen) / c-ares:  %.2f\n", reopen / cares);
      std::printf("per lookup: nsw %.1f us, c-ares %.1f us\n", 1e6 / stay,
                  1e6 / cares);
    }
    if (parse > 0 && cares_parse > 0) {
      std::printf("parse_host_answer / ares_parse_a_reply: %.2f\n",
                  parse / cares_parse);
      std::printf("per answer: nsw %.2f us, c-ares %.2f us\n", 1e6 / parse,
                  1e6 / cares_parse);
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::unique_ptr<nsw::test::KnotServer> knot;
  try {
    knot = std::make_unique<nsw::test::KnotServer>(kServer, zones());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_dns_source: %s\n", e.what());
    return 1;
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratios();
  benchmark::Shutdown();
  return 0;
}
