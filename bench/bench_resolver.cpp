// Building a query beside c-ares and libknot, and sequential queries per
// second against knotd on loopback: nsw's res_nquery (sockets kept open, as
// a long-running client sets "styopn", and without), c-ares asking the same
// question one query at a time with its stay-open flag, a raw send/receive
// of a prepared query to the same server (with and without a select before
// the receive), and the round trip of a minimal UDP echo pair as the limit.
// The ratios at the end are times (below 1: nsw takes less). Runs under
// scripts/bench, inside a private network namespace, as root: knotd binds
// 127.0.0.10 port 53. Client and server share the machine, so pin both
// (taskset) and compare medians of several runs.

#include <ares.h>
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#if NSW_BENCH_LIBKNOT
// libknot's headers declare C functions without extern "C" of their own.
extern "C" {
#include <libknot/libknot.h>
}
#endif

#include <nsw/addrtext/inet.h>
#include <nsw/dnswire/nameser.h>
#include <nsw/resolver/resolv.h>
#include "bench/cares_driver.h"
#include "bench/default_flags.h"
#include "bench/rate_reporter.h"
#include "tests/common/dns_packet.h"
#include "tests/common/knot_server.h"
#include "tests/common/test_util.h"

namespace {

constexpr const char* kServer = "127.0.0.10";
constexpr const char* kEchoAddress = "127.0.0.11";
constexpr const char* kName = "www.example.test";

sockaddr_in address_of(const char* text, unsigned port) {
  sockaddr_in sin{};
  sin.sin_family = AF_INET;
  sin.sin_port = htons(static_cast<std::uint16_t>(port));
  nsw::inet_pton(AF_INET, text, &sin.sin_addr);
  return sin;
}

// A resolver state initialised from a "resolv2" naming knotd.
class BenchState {
 public:
  explicit BenchState(bool stay_open)
      : etc_("ETC", dir_.path().string()),
        localdomain_("LOCALDOMAIN", std::nullopt),
        options_("RES_OPTIONS", std::nullopt) {
    dir_.write("resolv2", std::string("nameserver ") + kServer + "\n");
    nsw::res_ninit(&state_);
    if (stay_open) {
      state_.options |= nsw::RES_STAYOPEN;
    }
  }
  ~BenchState() { nsw::res_nclose(&state_); }
  nsw::res_state* get() { return &state_; }

 private:
  nsw::test::TempDir dir_;
  nsw::test::ScopedEnv etc_;
  nsw::test::ScopedEnv localdomain_;
  nsw::test::ScopedEnv options_;
  nsw::res_state state_{};
};

void nsw_query(benchmark::State& bench, bool stay_open) {
  BenchState state(stay_open);
  unsigned char answer[1024];
  for (auto _ : bench) {
    int n = nsw::res_nquery(state.get(), kName, 1, 1, answer, sizeof answer);
    if (n <= 0) {
      bench.SkipWithError("res_nquery failed");
      break;
    }
  }
  bench.SetItemsProcessed(bench.iterations());
}

void BM_nsw_res_nquery_stayopen(benchmark::State& bench) {
  nsw_query(bench, true);
}
void BM_nsw_res_nquery_reopen(benchmark::State& bench) {
  nsw_query(bench, false);
}

// c-ares: one query at a time, driven by select like a blocking caller.
void ares_answered(void* arg, int status, int, unsigned char*, int) {
  *static_cast<int*>(arg) = status == ARES_SUCCESS ? 1 : -1;
}

void BM_cares_query(benchmark::State& bench) {
  ares_library_init(ARES_LIB_INIT_ALL);
  ares_options options{};
  options.flags = ARES_FLAG_STAYOPEN;
  ares_channel channel =
      nsw::bench::cares_channel_for(kServer, options, ARES_OPT_FLAGS);
  nsw::bench::cares_one_at_a_time(
      bench, channel,
      [&](int& done) {
        ares_query(channel, kName, 1, 1, ares_answered, &done);
      },
      "c-ares query failed");
}

// Building the query for kName, type A, class IN, recursion desired, into
// a caller's buffer: nsw with res_nmkquery (which also draws a random
// identifier), c-ares with ares_create_query (which allocates the message),
// libknot with knot_dname_from_str and knot_pkt_put_question on a packet
// over the caller's buffer. The peers are given their identifier.
void BM_nsw_mkquery(benchmark::State& bench) {
  nsw::res_state state{};
  state.options = nsw::RES_DEFAULT | nsw::RES_INIT;
  unsigned char buf[nsw::NS_PACKETSZ];
  for (auto _ : bench) {
    int n = nsw::res_nmkquery(&state, 0, kName, 1, 1, nullptr, 0, nullptr, buf,
                              sizeof buf);
    if (n != 34) {
      bench.SkipWithError("res_nmkquery failed");
      break;
    }
    benchmark::DoNotOptimize(buf);
    benchmark::ClobberMemory();
  }
  bench.SetItemsProcessed(bench.iterations());
}

void BM_cares_mkquery(benchmark::State& bench) {
  unsigned short id = 0;
  for (auto _ : bench) {
    unsigned char* buf = nullptr;
    int length = 0;
    if (ares_create_query(kName, 1, 1, ++id, 1, &buf, &length, 0) !=
            ARES_SUCCESS ||
        length != 34) {
      bench.SkipWithError("ares_create_query failed");
      break;
    }
    benchmark::DoNotOptimize(buf);
    ares_free_string(buf);
  }
  bench.SetItemsProcessed(bench.iterations());
}

#if NSW_BENCH_LIBKNOT
void BM_knot_mkquery(benchmark::State& bench) {
  std::uint8_t buf[nsw::NS_PACKETSZ];
  knot_pkt_t* pkt = knot_pkt_new(buf, sizeof buf, nullptr);
  std::uint16_t id = 0;
  for (auto _ : bench) {
    std::uint8_t qname[KNOT_DNAME_MAXLEN];
    knot_pkt_clear(pkt);
    knot_wire_set_id(pkt->wire, ++id);
    knot_wire_set_rd(pkt->wire);
    if (knot_dname_from_str(qname, kName, sizeof qname) == nullptr ||
        knot_pkt_put_question(pkt, qname, KNOT_CLASS_IN, KNOT_RRTYPE_A) !=
            KNOT_EOK ||
        pkt->size != 34) {
      bench.SkipWithError("libknot query failed");
      break;
    }
    benchmark::DoNotOptimize(buf);
    benchmark::ClobberMemory();
  }
  bench.SetItemsProcessed(bench.iterations());
  knot_pkt_free(pkt);
}
BENCHMARK(BM_knot_mkquery);
#endif

BENCHMARK(BM_nsw_mkquery);
BENCHMARK(BM_cares_mkquery);

// A prepared query sent on a connected socket and its answer received:
// the server's share of a query, without any resolver. With `bounded`, a
// select comes before each receive, as for a caller that bounds its wait.
void raw_roundtrip(benchmark::State& bench, bool bounded) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in server = address_of(kServer, 53);
  connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server);
  nsw::test::Bytes query = nsw::test::make_query(0x2a2a, kName, 1);
  unsigned char answer[1024];
  for (auto _ : bench) {
    send(fd, query.data(), query.size(), 0);
    fd_set readers;
    FD_ZERO(&readers);
    FD_SET(fd, &readers);
    timeval wait = {5, 0};
    if ((bounded && select(fd + 1, &readers, nullptr, nullptr, &wait) != 1) ||
        recv(fd, answer, sizeof answer, 0) < 12) {
      bench.SkipWithError("no answer");
      break;
    }
  }
  bench.SetItemsProcessed(bench.iterations());
  close(fd);
}

void BM_raw_knot_roundtrip(benchmark::State& bench) {
  raw_roundtrip(bench, false);
}
void BM_raw_knot_select_roundtrip(benchmark::State& bench) {
  raw_roundtrip(bench, true);
}

// The limit: a datagram of a query's size bounced off a thread that sends
// it straight back.
void BM_udp_echo_roundtrip(benchmark::State& bench) {
  int server_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in echo = address_of(kEchoAddress, 7);
  bind(server_fd, reinterpret_cast<sockaddr*>(&echo), sizeof echo);
  std::atomic<bool> stop = false;
  std::thread echoer([&] {
    unsigned char buf[1024];
    while (!stop) {
      sockaddr_in peer{};
      socklen_t length = sizeof peer;
      ssize_t n = recvfrom(server_fd, buf, sizeof buf, 0,
                           reinterpret_cast<sockaddr*>(&peer), &length);
      if (n > 0) {
        sendto(server_fd, buf, static_cast<std::size_t>(n), 0,
               reinterpret_cast<sockaddr*>(&peer), length);
      }
    }
  });
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  connect(fd, reinterpret_cast<sockaddr*>(&echo), sizeof echo);
  nsw::test::Bytes query = nsw::test::make_query(0x2a2a, kName, 1);
  unsigned char answer[1024];
  for (auto _ : bench) {
    send(fd, query.data(), query.size(), 0);
    recv(fd, answer, sizeof answer, 0);
  }
  bench.SetItemsProcessed(bench.iterations());
  stop = true;
  send(fd, query.data(), query.size(), 0);  // wakes the echo thread
  echoer.join();
  close(fd);
  close(server_fd);
}

BENCHMARK(BM_nsw_res_nquery_stayopen)->UseRealTime();
BENCHMARK(BM_nsw_res_nquery_reopen)->UseRealTime();
BENCHMARK(BM_cares_query)->UseRealTime();
BENCHMARK(BM_raw_knot_roundtrip)->UseRealTime();
BENCHMARK(BM_raw_knot_select_roundtrip)->UseRealTime();
BENCHMARK(BM_udp_echo_roundtrip)->UseRealTime();

// Prints the usual table, then the ratios of the rates.
class RatioReporter : public nsw::bench::RateReporter {
 public:
  void print_ratios() const {
    print_mkquery_ratios();
    double nsw = rate("BM_nsw_res_nquery_stayopen/real_time");
    double reopen = rate("BM_nsw_res_nquery_reopen/real_time");
    double cares = rate("BM_cares_query/real_time");
    double raw = rate("BM_raw_knot_roundtrip/real_time");
    double raw_select = rate("BM_raw_knot_select_roundtrip/real_time");
    double echo = rate("BM_udp_echo_roundtrip/real_time");
    if (nsw <= 0) {
      return;
    }
    // Times, not rates: below 1 nsw takes less time than the other.
    std::printf("\nsequential query (nsw with styopn %.1f us), time ratios:\n",
                1e6 / nsw);
    const std::pair<const char*, double> others[] = {
        {"nsw without styopn", reopen},
        {"c-ares (stay open)", cares},
        {"raw knotd query", raw},
        {"raw knotd query with select", raw_select},
        {"UDP echo limit", echo},
    };
    for (const auto& [name, other] : others) {
      if (other > 0) {
        std::printf("  nsw / %-28s %.2f  (%.1f us)\n", name, other / nsw,
                    1e6 / other);
      }
    }
  }

  // Query building as times beside each peer and the best of them.
  void print_mkquery_ratios() const {
    double nsw = rate("BM_nsw_mkquery");
    double cares = rate("BM_cares_mkquery");
    double knot = rate("BM_knot_mkquery");
    if (nsw <= 0) {
      return;
    }
    std::printf("\nbuilding a query: nsw %.1f ns", 1e9 / nsw);
    double best = 0;
    for (auto [name, peer] : {std::pair{"c-ares", cares}, {"libknot", knot}}) {
      if (peer > 0) {
        std::printf(", %s %.1f ns (ratio %.2f)", name, 1e9 / peer, peer / nsw);
        best = std::max(best, peer);
      }
    }
    if (best > 0) {
      std::printf("; nsw / best peer: %.2f", best / nsw);
    }
    std::printf("\n");
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (!nsw::bench::initialize_with_default_flags(argc, argv)) return 1;
  std::unique_ptr<nsw::test::KnotServer> knot;
  try {
    knot = std::make_unique<nsw::test::KnotServer>(
        kServer, nsw::test::standard_test_zones(kServer));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_resolver: %s\n", e.what());
    return 1;
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratios();
  benchmark::Shutdown();
  return 0;
}
