// The TSIG workloads done by ldns through its public API: the message as an
// ldns packet, signed with ldns_pkt_tsig_sign and turned into wire form;
// the signed wire form parsed and checked with ldns_pkt_tsig_verify.
#include <benchmark/benchmark.h>
#include <ldns/ldns.h>

#include <cstdlib>

#include "workload.h"

namespace {

using nsw::bench::tsig::Bytes;

const char* algorithm(const benchmark::State& state) {
  return nsw::bench::tsig::kAlgorithmNames[state.range(0)];
}

// The message as a packet, parsed once.
ldns_pkt* message_packet() {
  const Bytes& message = nsw::bench::tsig::message();
  ldns_pkt* pkt = nullptr;
  if (ldns_wire2pkt(&pkt, message.data(), message.size()) != LDNS_STATUS_OK) {
    return nullptr;
  }
  return pkt;
}

// Signs the packet and writes it out; the wire form is the caller's. The
// record is taken off again, so the next signature starts from the same
// packet.
std::uint8_t* sign_packet(ldns_pkt* pkt, const char* alg, size_t* size) {
  if (ldns_pkt_tsig_sign(pkt, nsw::bench::tsig::kKeyName,
                         nsw::bench::tsig::kSecretBase64, 300, alg,
                         nullptr) != LDNS_STATUS_OK) {
    return nullptr;
  }
  std::uint8_t* wire = nullptr;
  const ldns_status status = ldns_pkt2wire(&wire, pkt, size);
  ldns_rr_free(ldns_pkt_tsig(pkt));
  ldns_pkt_set_tsig(pkt, nullptr);
  return status == LDNS_STATUS_OK ? wire : nullptr;
}

bool verify_wire(const std::uint8_t* wire, size_t size) {
  ldns_pkt* pkt = nullptr;
  if (ldns_wire2pkt(&pkt, wire, size) != LDNS_STATUS_OK) return false;
  const bool ok =
      ldns_pkt_tsig_verify(pkt, wire, size, nsw::bench::tsig::kKeyName,
                           nsw::bench::tsig::kSecretBase64, nullptr);
  ldns_pkt_free(pkt);
  return ok;
}

void sign_ldns(benchmark::State& state) {
  ldns_pkt* pkt = message_packet();
  for (auto _ : state) {
    size_t size = 0;
    std::uint8_t* wire = sign_packet(pkt, algorithm(state), &size);
    if (wire == nullptr) state.SkipWithError("ldns_pkt_tsig_sign failed");
    benchmark::DoNotOptimize(wire);
    std::free(wire);
  }
  ldns_pkt_free(pkt);
  state.SetItemsProcessed(state.iterations());
}

void verify_ldns(benchmark::State& state) {
  ldns_pkt* pkt = message_packet();
  size_t size = 0;
  std::uint8_t* wire = sign_packet(pkt, algorithm(state), &size);
  for (auto _ : state) {
    if (!verify_wire(wire, size)) state.SkipWithError("verify failed");
  }
  std::free(wire);
  ldns_pkt_free(pkt);
  state.SetItemsProcessed(state.iterations());
}

void both_ldns(benchmark::State& state) {
  ldns_pkt* pkt = message_packet();
  for (auto _ : state) {
    size_t size = 0;
    std::uint8_t* wire = sign_packet(pkt, algorithm(state), &size);
    if (wire == nullptr || !verify_wire(wire, size)) {
      state.SkipWithError("sign or verify failed");
    }
    std::free(wire);
  }
  ldns_pkt_free(pkt);
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(sign_ldns)->Arg(0)->Arg(1);
BENCHMARK(verify_ldns)->Arg(0)->Arg(1);
BENCHMARK(both_ldns)->Arg(0)->Arg(1);

}  // namespace
