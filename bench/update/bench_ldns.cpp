// The update built by ldns through its public API: each record from its
// text (ldns_rr_new_frm_str), the packet from the lists
// (ldns_update_pkt_new) and its wire form (ldns_pkt2wire).
#include <benchmark/benchmark.h>
#include <ldns/ldns.h>

#include <cstdlib>
#include <string>

#include "workload.h"

namespace {

using nsw::bench::update::kRecords;

// One record from its text. A record without data (the deletion of a
// record set) is read in the question form, which takes none, and then
// made a record of its section.
ldns_rr* record_of(const nsw::bench::update::record_text& r) {
  ldns_rr* rr = nullptr;
  if (r.data[0] == '\0') {
    const std::string text =
        std::string(r.owner) + " " + r.rr_class + " " + r.type;
    if (ldns_rr_new_question_frm_str(&rr, text.c_str(), nullptr, nullptr) !=
        LDNS_STATUS_OK) {
      return nullptr;
    }
    ldns_rr_set_question(rr, false);
    ldns_rr_set_ttl(rr, r.ttl);
    return rr;
  }
  const std::string text = std::string(r.owner) + " " + std::to_string(r.ttl) +
                           " " + r.rr_class + " " + r.type + " " + r.data;
  if (ldns_rr_new_frm_str(&rr, text.c_str(), 0, nullptr, nullptr) !=
      LDNS_STATUS_OK) {
    return nullptr;
  }
  return rr;
}

// One update message in wire form; its length, or 0 on a failure.
std::size_t build_ldns() {
  ldns_rr_list* updates = ldns_rr_list_new();
  bool ok = true;
  for (const auto& r : kRecords) {
    ldns_rr* rr = record_of(r);
    if (rr == nullptr) {
      ok = false;
      break;
    }
    ldns_rr_list_push_rr(updates, rr);
  }
  std::size_t length = 0;
  ldns_pkt* pkt = nullptr;
  if (ok) {
    pkt = ldns_update_pkt_new(ldns_dname_new_frm_str(nsw::bench::update::kZone),
                              LDNS_RR_CLASS_IN, nullptr, updates, nullptr);
  }
  uint8_t* wire = nullptr;
  if (pkt != nullptr && ldns_pkt2wire(&wire, pkt, &length) != LDNS_STATUS_OK) {
    length = 0;
  }
  std::free(wire);
  ldns_pkt_free(pkt);
  ldns_rr_list_deep_free(updates);
  return length;
}

void update_ldns(benchmark::State& state) {
  if (build_ldns() == 0) {
    state.SkipWithError("ldns cannot build the update");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(build_ldns());
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(update_ldns);

}  // namespace
