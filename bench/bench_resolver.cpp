// Sequential queries per second against knotd on loopback: nsw's
// res_nquery (sockets kept open, as a long-running client sets "styopn",
// and without), c-ares asking the same question one query at a time, a raw
// send/receive of a prepared query to the same server (with and without a
// select before the receive), and the round trip of a minimal UDP echo pair
// as the limit. Runs under scripts/bench, inside
// a private network namespace, as root: knotd binds 127.0.0.10 port 53.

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

#include "addrtext/inet.h"
#include "bench/cares_driver.h"
#include "bench/rate_reporter.h"
#include "resolver/resolv.h"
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
  in_addr server{};
  nsw::inet_pton(AF_INET, kServer, &server);
  ares_options options{};
  options.servers = &server;
  options.nservers = 1;
  options.flags = ARES_FLAG_STAYOPEN;
  ares_channel channel = nullptr;
  if (ares_init_options(&channel, &options,
                        ARES_OPT_SERVERS | ARES_OPT_FLAGS) != ARES_SUCCESS) {
    bench.SkipWithError("ares_init_options failed");
    return;
  }
  for (auto _ : bench) {
    int done = 0;
    ares_query(channel, kName, 1, 1, ares_answered, &done);
    nsw::bench::cares_wait(channel, done);
    if (done < 0) {
      bench.SkipWithError("c-ares query failed");
      break;
    }
  }
  bench.SetItemsProcessed(bench.iterations());
  ares_destroy(channel);
  ares_library_cleanup();
}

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
    double nsw = rate("BM_nsw_res_nquery_stayopen/real_time");
    double reopen = rate("BM_nsw_res_nquery_reopen/real_time");
    double cares = rate("BM_cares_query/real_time");
    double raw = rate("BM_raw_knot_roundtrip/real_time");
    double raw_select = rate("BM_raw_knot_select_roundtrip/real_time");
    double echo = rate("BM_udp_echo_roundtrip/real_time");
    if (nsw <= 0 || cares <= 0 || raw <= 0 || raw_select <= 0 || echo <= 0) {
      return;
    }
    std::printf("\nnsw (styopn) / c-ares:          %.2f\n", nsw / cares);
    std::printf("nsw (reopen) / c-ares:          %.2f\n", reopen / cares);
    std::printf("nsw (styopn) / raw knotd query: %.2f\n", nsw / raw);
    std::printf("nsw (styopn) / raw with select: %.2f\n", nsw / raw_select);
    std::printf("nsw (styopn) / UDP echo limit:  %.2f\n", nsw / echo);
    std::printf("raw knotd query / UDP echo:     %.2f\n", raw / echo);
    std::printf(
        "per query: nsw %.1f us, raw %.1f us, raw with select %.1f us, "
        "echo %.1f us\n",
        1e6 / nsw, 1e6 / raw, 1e6 / raw_select, 1e6 / echo);
    std::printf(
        "gap to the echo limit: the server's own work (raw knotd query / "
        "echo),\nand per query one system call more than a raw exchange "
        "(the receive's time\nlimit), building the query and checking the "
        "answer.\n");
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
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
