// The wire-format workloads done by nsw, and the program's main, which
// prints nsw's rate beside the peers' rates at the end of the run.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <nsw/dnswire/nameser.h>
#include <nsw/dnswire/ns_name.h>
#include <nsw/dnswire/ns_parse.h>
#include <nsw/dnswire/ns_print.h>
#include "bench/workload_reporter.h"
#include "workload.h"

namespace {

using nsw::bench::Bytes;

// A message being built with nsw: a 512-byte buffer and its compression
// table, restarted for every message.
class Writer {
 public:
  // Restarts the message after its header with the question `qname` A IN.
  bool start(const Bytes& qname) {
    // The table starts with the message's address, from which pointer offsets are counted, and
    // ends at the first null. Setting these two entries is enough to forget all names of the
    // previous message.
    table_[0] = buf_;
    table_[1] = nullptr;
    // The 12 header bytes are skipped and stay zero from the initializer, since every later write
    // lands at or after this position.
    pos_ = nsw::NS_HFIXEDSZ;
    const bool ok = name(qname);
    u16(nsw::ns_t_a);
    u16(nsw::ns_c_in);
    return ok;
  }
  bool name(const Bytes& wire) {
    // The limit is the room left in the buffer, and the last argument is the table's end, so
    // neither can be overrun. The result is the number of bytes written, or negative on failure,
    // in which case the position stays where it was.
    int n = nsw::ns_name_pack(wire.data(), buf_ + pos_,
                              static_cast<int>(sizeof buf_ - pos_), table_,
                              table_ + kTable);
    if (n < 0) return false;
    pos_ += static_cast<std::size_t>(n);
    return true;
  }
  // Unlike `name`, the fixed-size writers do not check the room left. The caller must keep the
  // message within 512 bytes; the realistic response takes 165.
  void u16(unsigned value) {
    nsw::ns_put16(value, buf_ + pos_);
    pos_ += 2;
  }
  void u32(std::uint32_t value) {
    nsw::ns_put32(value, buf_ + pos_);
    pos_ += 4;
  }
  void bytes(const Bytes& data) {
    for (std::uint8_t byte : data) buf_[pos_++] = byte;
  }
  std::size_t pos() const { return pos_; }
  // Overwrites two bytes already passed and leaves the position alone, for lengths known only
  // after the data.
  void set16(std::size_t at, unsigned value) {
    nsw::ns_put16(value, buf_ + at);
  }
  const unsigned char* data() const { return buf_; }

 private:
  // Room for the message's address, the closing null and 62 names, well above the 17 names of the
  // longest message built here.
  static constexpr std::size_t kTable = 64;
  unsigned char buf_[nsw::NS_PACKETSZ] = {};
  std::size_t pos_ = 0;
  const unsigned char* table_[kTable] = {};
};

// Names are kept as uncompressed wire bytes, the form ns_name_pack takes. An empty `server` means
// that the data is `address`.
struct WireRecord {
  Bytes owner;
  unsigned type;
  std::uint32_t ttl;
  Bytes address;
  Bytes server;
};

// The realistic response, built name by name into a growing message.
void pack_nsw(benchmark::State& state) {
  // The conversion from text happens once, outside the timing, as it does for ldns.
  const Bytes question = nsw::bench::wire_of(nsw::bench::kQuestion);
  std::vector<WireRecord> records;
  for (const auto& rr : nsw::bench::response_records()) {
    records.push_back(
        {nsw::bench::wire_of(rr.owner), rr.type, rr.ttl, rr.address,
         rr.server.empty() ? Bytes{} : nsw::bench::wire_of(rr.server)});
  }
  Writer w;
  for (auto _ : state) {
    bool ok = w.start(question);
    for (const WireRecord& rr : records) {
      ok &= w.name(rr.owner);
      w.u16(rr.type);
      w.u16(nsw::ns_c_in);
      w.u32(rr.ttl);
      // Remembers where the length goes and writes a zero to hold its place. An A record ends at
      // length_at + 6, which gives 4; an NS record with "ns1" and a pointer ends at length_at + 8,
      // which gives 6.
      const std::size_t length_at = w.pos();
      w.u16(0);
      if (rr.server.empty()) {
        w.bytes(rr.address);
      } else {
        ok &= w.name(rr.server);
      }
      w.set16(length_at, static_cast<unsigned>(w.pos() - length_at - 2));
    }
    if (!ok) state.SkipWithError("pack failed");
    // Handing out the buffer's address and then clobbering memory makes the compiler carry out
    // every store, although nothing here reads the message.
    benchmark::DoNotOptimize(w.data());
    benchmark::ClobberMemory();
  }
  state.counters["bytes"] = static_cast<double>(w.pos());
  state.SetItemsProcessed(state.iterations() * nsw::bench::kResponseNames);
}
BENCHMARK(pack_nsw);

// Sixteen A records whose owners share suffixes: a longer table to search.
void packmany_nsw(benchmark::State& state) {
  const Bytes question = nsw::bench::wire_of(nsw::bench::kManyQuestion);
  std::vector<Bytes> names;
  for (const auto& name : nsw::bench::many_names()) {
    names.push_back(nsw::bench::wire_of(name));
  }
  // The same address that packmany_ldns writes as a single 32-bit word.
  const Bytes address{192, 0, 2, 1};
  Writer w;
  for (auto _ : state) {
    bool ok = w.start(question);
    for (const Bytes& name : names) {
      ok &= w.name(name);
      w.u16(nsw::ns_t_a);
      w.u16(nsw::ns_c_in);
      w.u32(3600);
      // The length is fixed at 4, so this loop measures name compression with no length to patch.
      w.u16(4);
      w.bytes(address);
    }
    if (!ok) state.SkipWithError("pack failed");
    benchmark::DoNotOptimize(w.data());
    benchmark::ClobberMemory();
  }
  state.counters["bytes"] = static_cast<double>(w.pos());
  // Counts names, not messages: 16 owners and the question.
  state.SetItemsProcessed(state.iterations() *
                          static_cast<long>(names.size() + 1));
}
BENCHMARK(packmany_nsw);

void unpack_nsw(benchmark::State& state) {
  const Bytes& msg = nsw::bench::unpack_message();
  const unsigned char* src = msg.data() + nsw::bench::unpack_offset();
  unsigned char name[nsw::NS_MAXCDNAME];
  for (auto _ : state) {
    int n = nsw::ns_name_unpack(msg.data(), msg.data() + msg.size(), src, name,
                                sizeof name);
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(name);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(unpack_nsw);

void parse_nsw(benchmark::State& state) {
  const Bytes& msg = nsw::bench::response_message();
  for (auto _ : state) {
    // The handle remembers how far parsing has come, so each iteration starts with a new one.
    nsw::ns_msg handle;
    if (nsw::ns_initparse(msg.data(), static_cast<int>(msg.size()), &handle) !=
        0) {
      state.SkipWithError("initparse failed");
      break;
    }
    unsigned sum = 0;
    for (int s = 0; s < nsw::ns_s_max; ++s) {
      const auto section = static_cast<nsw::ns_sect>(s);
      for (unsigned i = 0; i < nsw::ns_msg_count(handle, section); ++i) {
        nsw::ns_record rr;
        // Index -1 asks for the record after the last one parsed, so the message is walked once
        // from front to back without searching a section again for each index.
        if (nsw::ns_parserr(&handle, section, -1, &rr) != 0) {
          state.SkipWithError("parserr failed");
        }
        // Uses the fields so that the parse is not optimized away. The cast keeps a name byte
        // above 127 from being sign-extended.
        sum += rr.type + rr.rr_class + rr.ttl + rr.rdlength +
               static_cast<unsigned char>(rr.name[0]);
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * nsw::bench::kResponseRecords);
}
BENCHMARK(parse_nsw);

// dn_comp of the question name from text: "comp" into a message with
// nothing written yet to compress against, "compptr" after "example.org"
// was written, so the name ends in a pointer to it.
void comp_nsw(benchmark::State& state) {
  unsigned char buf[nsw::NS_PACKETSZ];
  const unsigned char* table[8];
  for (auto _ : state) {
    // Without this reset the table would still list the name from the previous iteration, and
    // dn_comp would write a pointer in place of the full name.
    table[0] = buf;
    table[1] = nullptr;
    int n = nsw::dn_comp(nsw::bench::kQuestion, buf + nsw::NS_HFIXEDSZ,
                         static_cast<int>(sizeof buf - nsw::NS_HFIXEDSZ), table,
                         table + 8);
    if (n != 17) state.SkipWithError("dn_comp failed");
    benchmark::DoNotOptimize(buf);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(comp_nsw);

void compptr_nsw(benchmark::State& state) {
  unsigned char buf[nsw::NS_PACKETSZ];
  const unsigned char* table[8] = {buf, nullptr};
  unsigned char* at = buf + nsw::NS_HFIXEDSZ;
  // Done once, before the timing: writes the 13 bytes of example.org at offset 12 and enters it in
  // table[1]. `at` then stands at 25, where every iteration writes its name.
  at += nsw::dn_comp(nsw::bench::kManyQuestion, at, 100, table, table + 8);
  for (auto _ : state) {
    // Drops the entry the previous iteration added but keeps table[0] and table[1]. Otherwise the
    // whole name would match and come out as a bare pointer.
    table[2] = nullptr;
    int n =
        nsw::dn_comp(nsw::bench::kQuestion, at,
                     static_cast<int>(buf + sizeof buf - at), table, table + 8);
    // "www" with its length byte takes 4 bytes, and the pointer to example.org 2.
    if (n != 6) state.SkipWithError("dn_comp failed");
    benchmark::DoNotOptimize(buf);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(compptr_nsw);

// One record of the text message as ns_sprintrr prints it, parsed once
// before the loop: sprintrr-A, -MX, -SOA, -TXT and -KEY.
void sprintrr_nsw(benchmark::State& state, int index) {
  const Bytes& msg = nsw::bench::text_message();
  nsw::ns_msg handle;
  nsw::ns_record rr;
  // The record is parsed only if the message was, since ns_parserr depends on the handle that
  // ns_initparse fills. `rr` refers to bytes of `msg`, which is static and outlives the loop.
  if (nsw::ns_initparse(msg.data(), static_cast<int>(msg.size()), &handle) !=
          0 ||
      nsw::ns_parserr(&handle, nsw::ns_s_an, index, &rr) != 0) {
    state.SkipWithError("parse failed");
    return;
  }
  // Large enough for the longest record, the KEY, whose 252 key bytes alone become 336 base64
  // characters.
  char text[4096];
  for (auto _ : state) {
    // With null for both the previous name and the origin, the owner is printed in full each time
    // and no name is shortened.
    if (nsw::ns_sprintrr(&handle, &rr, nullptr, nullptr, text, sizeof text) <
        0) {
      state.SkipWithError("sprintrr failed");
    }
    benchmark::DoNotOptimize(text);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}

// Runs before main. Indexes are given out in the order of kTextRecordNames, which has to match the
// order of answers in text_message.
[[maybe_unused]] const bool sprintrr_registered = [] {
  int index = 0;
  for (const char* type : nsw::bench::kTextRecordNames) {
    benchmark::RegisterBenchmark(
        ("sprintrr-" + std::string(type) + "_nsw").c_str(), sprintrr_nsw,
        index++);
  }
  return true;
}();

// The summary of every workload, side by side.
class SummaryReporter : public nsw::bench::WorkloadReporter {
 public:
  void print_summary() const {
    std::printf("\n%-14s %14s %14s %14s %12s\n", "workload", "nsw/s", "ldns/s",
                "knot/s", "nsw/best");
    // One row per workload. A library without a rate gets a dash, which keeps the columns aligned.
    // The last column divides nsw's rate by the faster peer's: 1000000 against 500000 and 800000
    // prints 1.25, so above 1 nsw is faster.
    for (const auto& [workload, by_library] : rates_) {
      std::printf("%-14s", workload.c_str());
      double best_peer = 0;
      for (const char* library : {"nsw", "ldns", "knot"}) {
        auto it = by_library.find(library);
        if (it == by_library.end()) {
          std::printf(" %14s", "-");
          continue;
        }
        std::printf(" %14.0f", it->second);
        if (std::string(library) != "nsw" && it->second > best_peer) {
          best_peer = it->second;
        }
      }
      auto ours = by_library.find("nsw");
      // A workload that no peer ran has no ratio. The test also keeps the division from having a
      // zero divisor.
      if (ours != by_library.end() && best_peer > 0) {
        std::printf(" %12.2f", ours->second / best_peer);
      }
      std::printf("\n");
    }
    print_compress_ratios();
  }

 private:
  // Returns 0 for a workload or library that was not run, for instance when a filter left it out;
  // callers take 0 as "no figure".
  double rate(const std::string& workload, const std::string& library) const {
    auto w = rates_.find(workload);
    if (w == rates_.end()) return 0;
    auto l = w->second.find(library);
    return l == w->second.end() ? 0 : l->second;
  }

  // dn_comp from text beside libknot's conversion of the same text to
  // wire form, as times (below 1: nsw is faster).
  void print_compress_ratios() const {
    // libknot's one "comp" figure is the yardstick for both rows. Without it the whole block,
    // heading included, is left out.
    const double knot = rate("comp", "knot");
    if (knot <= 0) return;
    std::printf("\ndn_comp time / libknot text to wire:\n");
    for (const char* workload : {"comp", "compptr"}) {
      const double ours = rate(workload, "nsw");
      if (ours > 0) {
        // Time is the inverse of rate, so the rates are divided the other way round: knot at 4
        // million and nsw at 5 million per second give 0.80.
        std::printf("  %-8s %.2f\n", workload, knot / ours);
      }
    }
  }
};

}  // namespace

// The benchmarks have registered themselves by the time this runs, through BENCHMARK and the
// static initializers.
int main(int argc, char** argv) {
  return nsw::bench::run_with_summary<SummaryReporter>(argc, argv);
}
