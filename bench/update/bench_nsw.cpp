// The update built by nsw: the records made with res_mkupdrec and the
// message with res_nmkupdate, which reads each record's data from its
// text; then the records are freed. Beside ldns doing the same (from the
// same texts to the wire form), with the ratio of their rates.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include <nsw/dnswire/nameser.h>
#include <nsw/dnswire/symbols.h>
#include <nsw/resolver/update/res_update.h>
#include "bench/workload_reporter.h"
#include "workload.h"

namespace {

using nsw::bench::update::kRecordCount;
using nsw::bench::update::kRecords;

int number_of(const nsw::sym_entry* table, const char* name) {
  return nsw::sym_ston(table, name, nullptr);
}

// One update message into `buf`; its length, or a negative build result.
int build_nsw(nsw::res_state& state, unsigned char* buf, int size) {
  nsw::upd_record* zone = nsw::res_mkupdrec(
      nsw::ns_s_zn, nsw::bench::update::kZone, nsw::ns_c_in, nsw::ns_t_soa, 0);
  nsw::upd_record* last = zone;
  for (const auto& r : kRecords) {
    nsw::upd_record* rec = nsw::res_mkupdrec(
        nsw::ns_s_ud, r.owner,
        static_cast<unsigned>(number_of(nsw::p_class_syms, r.rr_class)),
        static_cast<unsigned>(number_of(nsw::p_type_syms, r.type)), r.ttl);
    rec->operation =
        std::strcmp(r.rr_class, "IN") == 0 ? nsw::upd_add : nsw::upd_delete;
    rec->data = reinterpret_cast<const unsigned char*>(r.data);
    rec->data_size = static_cast<unsigned>(std::strlen(r.data));
    last->group_link.next = rec;
    last = rec;
  }
  last->group_link.next = nullptr;
  const int n = nsw::res_nmkupdate(&state, zone, buf, size);
  for (nsw::upd_record* r = zone; r != nullptr;) {
    nsw::upd_record* next = r->group_link.next;
    nsw::res_freeupdrec(r);
    r = next;
  }
  return n;
}

void update_nsw(benchmark::State& state) {
  nsw::res_state res{};
  res.options = nsw::RES_DEFAULT | nsw::RES_INIT;
  unsigned char buf[1024];
  if (build_nsw(res, buf, sizeof buf) <= 0) {
    state.SkipWithError("nsw cannot build the update");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(build_nsw(res, buf, sizeof buf));
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(update_nsw);

// Messages per second side by side, and nsw's rate over ldns'.
class SummaryReporter : public nsw::bench::WorkloadReporter {
 public:
  void print_summary() const {
    std::printf("\n%-24s %14s %14s %10s\n", "workload", "nsw/s", "ldns/s",
                "nsw/ldns");
    for (const auto& [workload, by_library] : rates_) {
      const double ours = rate(by_library, "nsw");
      const double theirs = rate(by_library, "ldns");
      std::printf("%-24s %14.0f %14.0f",
                  (workload + " (" + std::to_string(kRecordCount) + " records)")
                      .c_str(),
                  ours, theirs);
      if (ours > 0 && theirs > 0) std::printf(" %10.2f", ours / theirs);
      std::printf("\n");
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  // ldns writes each packet through a 64 KiB buffer; freed at the top of
  // the heap, it would make glibc give the memory back to the system and
  // take it again for every message, which is the allocator's cost, not
  // the library's. Keep freed memory in the process for both.
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  return nsw::bench::run_with_summary<SummaryReporter>(argc, argv);
}
