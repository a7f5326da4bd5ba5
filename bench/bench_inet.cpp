// inet_pton and inet_ntop for both families, over a few addresses of the
// shapes met in practice.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cstddef>
#include <vector>

#include <nsw/addrtext/inet.h>

namespace {

const std::array<const char*, 4> ipv4_texts = {
    "127.0.0.1", "10.5.4.1", "192.168.100.254", "255.255.255.255"};
// Covers a leading `::`, a `::` in the middle, eight full groups with nothing compressed, and a
// dotted IPv4 tail.
const std::array<const char*, 5> ipv6_texts = {
    "::1", "2001:db8::ff00:42:8329", "fe80::1ff:fe23:4567:890a",
    "2001:db8:85a3:8d3:1319:8a2e:370:7348", "::ffff:192.0.2.128"};

template <std::size_t N>
void run_pton(benchmark::State& state, int af,
              const std::array<const char*, N>& texts) {
  // Sized for an IPv6 address; an AF_INET parse fills only the first 4 bytes.
  unsigned char out[16];
  for (auto _ : state) {
    for (const char* text : texts) {
      benchmark::DoNotOptimize(nsw::inet_pton(af, text, out));
      // Makes the compiler assume the output buffer is read, so the stores into it are not
      // dropped.
      benchmark::ClobberMemory();
    }
  }
  // One iteration parses all N texts, so the rate is per address: 1,000 iterations over the 4 IPv4
  // texts count as 4,000 items.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * N));
}

// The binary forms of `texts`, parsed once.
template <std::size_t N>
std::vector<std::array<unsigned char, 16>> binaries(
    int af, const std::array<const char*, N>& texts) {
  std::vector<std::array<unsigned char, 16>> out(N);
  for (std::size_t i = 0; i < N; ++i) {
    nsw::inet_pton(af, texts[i], out[i].data());
  }
  return out;
}

template <std::size_t N>
void run_ntop(benchmark::State& state, int af,
              const std::array<const char*, N>& texts) {
  // Parsed before the timed loop, so that only formatting is measured.
  const auto addresses = binaries(af, texts);
  // INET6_ADDRSTRLEN counts the terminating null and also covers the shorter IPv4 text.
  char text[INET6_ADDRSTRLEN];
  for (auto _ : state) {
    for (const auto& address : addresses) {
      benchmark::DoNotOptimize(
          nsw::inet_ntop(af, address.data(), text, sizeof text));
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * N));
}

// N is deduced from the array, and the run is reported as run_pton/ipv4.
BENCHMARK_CAPTURE(run_pton, ipv4, AF_INET, ipv4_texts);
BENCHMARK_CAPTURE(run_pton, ipv6, AF_INET6, ipv6_texts);
BENCHMARK_CAPTURE(run_ntop, ipv4, AF_INET, ipv4_texts);
BENCHMARK_CAPTURE(run_ntop, ipv6, AF_INET6, ipv6_texts);

}  // namespace

BENCHMARK_MAIN();
