// inet_pton and inet_ntop of nsw beside the host C library's, for both
// families, over a few addresses of the shapes met in practice.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <sys/socket.h>

#include <array>
#include <cstddef>
#include <vector>

#include "addrtext/inet.h"

namespace {

const std::array<const char*, 4> ipv4_texts = {
    "127.0.0.1", "10.5.4.1", "192.168.100.254", "255.255.255.255"};
const std::array<const char*, 5> ipv6_texts = {
    "::1", "2001:db8::ff00:42:8329", "fe80::1ff:fe23:4567:890a",
    "2001:db8:85a3:8d3:1319:8a2e:370:7348", "::ffff:192.0.2.128"};

using Pton = int (*)(int, const char*, void*);
using Ntop = const char* (*)(int, const void*, char*, socklen_t);

const char* nsw_ntop(int af, const void* src, char* dst, socklen_t size) {
  return nsw::inet_ntop(af, src, dst, size);
}
const char* host_ntop(int af, const void* src, char* dst, socklen_t size) {
  return ::inet_ntop(af, src, dst, size);
}
int nsw_pton(int af, const char* src, void* dst) {
  return nsw::inet_pton(af, src, dst);
}
int host_pton(int af, const char* src, void* dst) {
  return ::inet_pton(af, src, dst);
}

template <std::size_t N>
void run_pton(benchmark::State& state, Pton pton, int af,
              const std::array<const char*, N>& texts) {
  unsigned char out[16];
  for (auto _ : state) {
    for (const char* text : texts) {
      benchmark::DoNotOptimize(pton(af, text, out));
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * N));
}

// The binary forms of `texts`, parsed once by the host.
template <std::size_t N>
std::vector<std::array<unsigned char, 16>> binaries(
    int af, const std::array<const char*, N>& texts) {
  std::vector<std::array<unsigned char, 16>> out(N);
  for (std::size_t i = 0; i < N; ++i) {
    ::inet_pton(af, texts[i], out[i].data());
  }
  return out;
}

template <std::size_t N>
void run_ntop(benchmark::State& state, Ntop ntop, int af,
              const std::array<const char*, N>& texts) {
  const auto addresses = binaries(af, texts);
  char text[INET6_ADDRSTRLEN];
  for (auto _ : state) {
    for (const auto& address : addresses) {
      benchmark::DoNotOptimize(ntop(af, address.data(), text, sizeof text));
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * N));
}

void BM_pton4_nsw(benchmark::State& s) {
  run_pton(s, nsw_pton, AF_INET, ipv4_texts);
}
void BM_pton4_host(benchmark::State& s) {
  run_pton(s, host_pton, AF_INET, ipv4_texts);
}
void BM_pton6_nsw(benchmark::State& s) {
  run_pton(s, nsw_pton, AF_INET6, ipv6_texts);
}
void BM_pton6_host(benchmark::State& s) {
  run_pton(s, host_pton, AF_INET6, ipv6_texts);
}
void BM_ntop4_nsw(benchmark::State& s) {
  run_ntop(s, nsw_ntop, AF_INET, ipv4_texts);
}
void BM_ntop4_host(benchmark::State& s) {
  run_ntop(s, host_ntop, AF_INET, ipv4_texts);
}
void BM_ntop6_nsw(benchmark::State& s) {
  run_ntop(s, nsw_ntop, AF_INET6, ipv6_texts);
}
void BM_ntop6_host(benchmark::State& s) {
  run_ntop(s, host_ntop, AF_INET6, ipv6_texts);
}

BENCHMARK(BM_pton4_nsw);
BENCHMARK(BM_pton4_host);
BENCHMARK(BM_pton6_nsw);
BENCHMARK(BM_pton6_host);
BENCHMARK(BM_ntop4_nsw);
BENCHMARK(BM_ntop4_host);
BENCHMARK(BM_ntop6_nsw);
BENCHMARK(BM_ntop6_host);

}  // namespace

BENCHMARK_MAIN();
