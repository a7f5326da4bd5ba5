// TSIG signing and verifying per message: nsw's ns_sign and ns_verify
// beside ldns' ldns_pkt_tsig_sign and ldns_pkt_tsig_verify (bench_ldns.cpp)
// on the same message, key and algorithms; the summary prints the ratios.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nsw/dst/dst.h>
#include <nsw/dst/tsig.h>
#include "bench/workload_reporter.h"
#include "workload.h"

namespace {

using nsw::bench::tsig::Bytes;

constexpr int kAlgorithms[] = {nsw::KEY_HMAC_MD5, nsw::KEY_HMAC_SHA256};

struct KeyFree {
  void operator()(nsw::dst_key_rec* key) const { nsw::dst_free_key(key); }
};

// The key of the benchmark's algorithm argument.
std::unique_ptr<nsw::dst_key_rec, KeyFree> key_for(const benchmark::State& s) {
  const std::string secret = nsw::bench::tsig::kSecret;
  return std::unique_ptr<nsw::dst_key_rec, KeyFree>(nsw::dst_buffer_to_key(
      nsw::bench::tsig::kKeyName, kAlgorithms[s.range(0)], 0x4000, 255,
      reinterpret_cast<const unsigned char*>(secret.data()),
      static_cast<int>(secret.size())));
}

// The message with room for its record.
struct Buffer {
  Bytes bytes = Bytes(nsw::bench::tsig::message().size() + 512);
  int length = 0;

  void reset(const Bytes& from) {
    std::memcpy(bytes.data(), from.data(), from.size());
    length = static_cast<int>(from.size());
  }
  bool sign(nsw::dst_key_rec* key) {
    unsigned char mac[64];
    int maclen = sizeof mac;
    return nsw::ns_sign(bytes.data(), &length, static_cast<int>(bytes.size()),
                        0, key, nullptr, 0, mac, &maclen, 0) == 0;
  }
  bool verify(nsw::dst_key_rec* key) {
    return nsw::ns_verify(bytes.data(), &length, key, nullptr, 0, nullptr,
                          nullptr, nullptr, 0) == 0;
  }
};

// Signs the message: its copy in the buffer gets a TSIG record.
void sign_nsw(benchmark::State& state) {
  const auto key = key_for(state);
  const Bytes& message = nsw::bench::tsig::message();
  Buffer buffer;
  for (auto _ : state) {
    buffer.reset(message);
    if (!buffer.sign(key.get())) state.SkipWithError("ns_sign failed");
    benchmark::DoNotOptimize(buffer.bytes.data());
  }
  state.SetItemsProcessed(state.iterations());
}

// Verifies the signed message and removes its record.
void verify_nsw(benchmark::State& state) {
  const auto key = key_for(state);
  Buffer signer;
  signer.reset(nsw::bench::tsig::message());
  signer.sign(key.get());
  const Bytes signed_message(signer.bytes.begin(),
                             signer.bytes.begin() + signer.length);
  Buffer buffer;
  for (auto _ : state) {
    buffer.reset(signed_message);
    if (!buffer.verify(key.get())) state.SkipWithError("ns_verify failed");
    benchmark::DoNotOptimize(buffer.length);
  }
  state.SetItemsProcessed(state.iterations());
}

// Both, as a signed exchange costs one signer and one verifier.
void both_nsw(benchmark::State& state) {
  const auto key = key_for(state);
  const Bytes& message = nsw::bench::tsig::message();
  Buffer buffer;
  for (auto _ : state) {
    buffer.reset(message);
    if (!buffer.sign(key.get()) || !buffer.verify(key.get())) {
      state.SkipWithError("sign or verify failed");
    }
    benchmark::DoNotOptimize(buffer.length);
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(sign_nsw)->Arg(0)->Arg(1);
BENCHMARK(verify_nsw)->Arg(0)->Arg(1);
BENCHMARK(both_nsw)->Arg(0)->Arg(1);

// Messages per second side by side, and nsw's rate over ldns'.
class SummaryReporter : public nsw::bench::WorkloadReporter {
 public:
  void print_summary() const {
    std::printf("\n%-10s %-12s %14s %14s %10s\n", "workload", "algorithm",
                "nsw/s", "ldns/s", "nsw/ldns");
    for (const auto& [workload, by_library] : rates_) {
      const auto slash = workload.find('/');
      const std::string name = workload.substr(0, slash);
      const int arg = slash == std::string::npos
                          ? 0
                          : std::stoi(workload.substr(slash + 1));
      std::printf("%-10s %-12s", name.c_str(),
                  arg == 0 ? "hmac-md5" : "hmac-sha256");
      const double ours = rate(by_library, "nsw");
      const double theirs = rate(by_library, "ldns");
      print_rate(ours);
      print_rate(theirs);
      if (ours > 0 && theirs > 0) {
        std::printf(" %10.2f", ours / theirs);
      }
      std::printf("\n");
    }
  }

 private:
  static void print_rate(double value) {
    if (value > 0) {
      std::printf(" %14.0f", value);
    } else {
      std::printf(" %14s", "-");
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  return nsw::bench::run_with_summary<SummaryReporter>(argc, argv);
}
