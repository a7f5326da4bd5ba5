// The wire-format workloads done by libknot through its public API.
#include <benchmark/benchmark.h>

// libknot's headers declare C functions without extern "C" of their own.
extern "C" {
#include <libknot/libknot.h>
}

#include <memory>
#include <vector>

#include "workload.h"

namespace {

using nsw::bench::Bytes;
using nsw::bench::wire_of;

// Releases the record set together with the owner and rdata it holds. The null memory context
// matches the one that make_rrset and add_rdata pass, so the same allocator takes the memory back.
struct RrsetFree {
  void operator()(knot_rrset_t* rrset) const {
    knot_rrset_free(rrset, nullptr);
  }
};
using Rrset = std::unique_ptr<knot_rrset_t, RrsetFree>;

// Frees the wire buffer too when knot_pkt_new allocated it; a buffer handed in, as in parse_knot,
// stays with its owner.
struct PktFree {
  void operator()(knot_pkt_t* pkt) const { knot_pkt_free(pkt); }
};
using Pkt = std::unique_ptr<knot_pkt_t, PktFree>;

// knot_rrset_new copies the owner, so a temporary from wire_of may be passed. The set starts
// without rdata.
Rrset make_rrset(const Bytes& owner, unsigned type, std::uint32_t ttl) {
  return Rrset(knot_rrset_new(owner.data(), static_cast<std::uint16_t>(type),
                              KNOT_CLASS_IN, ttl, nullptr));
}

// Copies the bytes into the set, which libknot keeps sorted and free of duplicates.
void add_rdata(const Rrset& rrset, const Bytes& rdata) {
  knot_rrset_add_rdata(rrset.get(), rdata.data(),
                       static_cast<std::uint16_t>(rdata.size()), nullptr);
}

// The RRsets of the realistic response, one per owner and type in each
// section, in the order of the records.
struct Section {
  knot_section_t id;
  std::vector<Rrset> rrsets;
};

// Groups only neighbouring records: two with the same owner and type that are separated by another
// record end up in two sets. A set takes its TTL from the first of its records.
std::vector<Section> response_sections() {
  std::vector<Section> sections;
  const nsw::bench::Record* previous = nullptr;
  for (const auto& rr : nsw::bench::response_records()) {
    // Records count the answer section as 1, while KNOT_ANSWER is 0, hence the subtraction.
    const auto id = static_cast<knot_section_t>(rr.section - 1);
    if (sections.empty() || sections.back().id != id) {
      sections.push_back({id, {}});
      // Forces a new set for the first record of a section, even if it repeats the owner and type
      // that ended the section before. Without this, rrsets.back() below could be called on an
      // empty vector.
      previous = nullptr;
    }
    auto& rrsets = sections.back().rrsets;
    if (previous == nullptr || previous->owner != rr.owner ||
        previous->type != rr.type) {
      rrsets.push_back(make_rrset(wire_of(rr.owner), rr.type, rr.ttl));
    }
    // A record with a server name gets that name in wire form as rdata; the others get their
    // address bytes.
    add_rdata(rrsets.back(),
              rr.server.empty() ? rr.address : wire_of(rr.server));
    previous = &rr;
  }
  return sections;
}

// The realistic response, built into a growing packet.
void pack_knot(benchmark::State& state) {
  const Bytes question = wire_of(nsw::bench::kQuestion);
  const std::vector<Section> sections = response_sections();
  // With a null wire pointer the library allocates the 512 bytes itself. The packet is made once
  // and cleared for each message, so its allocation is not timed.
  Pkt pkt(knot_pkt_new(nullptr, 512, nullptr));
  for (auto _ : state) {
    knot_pkt_clear(pkt.get());
    // KNOT_EOK is 0 and errors are negative, so OR-ing the results leaves ret nonzero if any step
    // failed, and one test after the loops is enough. The question has to go in before the
    // sections, and those in ascending order.
    int ret = knot_pkt_put_question(pkt.get(), question.data(), KNOT_CLASS_IN,
                                    KNOT_RRTYPE_A);
    for (const Section& section : sections) {
      ret |= knot_pkt_begin(pkt.get(), section.id);
      for (const Rrset& rrset : section.rrsets) {
        // Answers are owned by the question's name, as in a server.
        const std::uint16_t hint = section.id == KNOT_ANSWER
                                       ? KNOT_COMPR_HINT_QNAME
                                       : KNOT_COMPR_HINT_NONE;
        ret |= knot_pkt_put(pkt.get(), hint, rrset.get(), 0);
      }
    }
    if (ret != KNOT_EOK) state.SkipWithError("put failed");
    benchmark::DoNotOptimize(pkt->wire);
    benchmark::ClobberMemory();
  }
  // The size of the last message built, to compare how well the libraries compress the same names.
  state.counters["bytes"] = static_cast<double>(pkt->size);
  state.SetItemsProcessed(state.iterations() * nsw::bench::kResponseNames);
}
BENCHMARK(pack_knot);

// Sixteen A records whose owners share suffixes, one RRset each.
void packmany_knot(benchmark::State& state) {
  const Bytes question = wire_of(nsw::bench::kManyQuestion);
  std::vector<Rrset> rrsets;
  for (const auto& name : nsw::bench::many_names()) {
    rrsets.push_back(make_rrset(wire_of(name), KNOT_RRTYPE_A, 3600));
    add_rdata(rrsets.back(), {192, 0, 2, 1});
  }
  Pkt pkt(knot_pkt_new(nullptr, 512, nullptr));
  for (auto _ : state) {
    knot_pkt_clear(pkt.get());
    int ret = knot_pkt_put_question(pkt.get(), question.data(), KNOT_CLASS_IN,
                                    KNOT_RRTYPE_A);
    ret |= knot_pkt_begin(pkt.get(), KNOT_ANSWER);
    for (const Rrset& rrset : rrsets) {
      ret |= knot_pkt_put(pkt.get(), KNOT_COMPR_HINT_NONE, rrset.get(), 0);
    }
    if (ret != KNOT_EOK) state.SkipWithError("put failed");
    benchmark::DoNotOptimize(pkt->wire);
    benchmark::ClobberMemory();
  }
  state.counters["bytes"] = static_cast<double>(pkt->size);
  // The added one is the question name: sixteen owners make 17 names per message.
  state.SetItemsProcessed(state.iterations() *
                          static_cast<long>(rrsets.size() + 1));
}
BENCHMARK(packmany_knot);

// Checking the name against the message, then expanding it.
void unpack_knot(benchmark::State& state) {
  const Bytes& msg = nsw::bench::unpack_message();
  const std::uint8_t* src = msg.data() + nsw::bench::unpack_offset();
  std::uint8_t name[KNOT_DNAME_MAXLEN];
  for (auto _ : state) {
    // knot_dname_unpack relies on a name that has been checked, so the check belongs to the
    // measured work. The message start is passed to both calls because compression pointers are
    // offsets from it.
    int n = knot_dname_wire_check(src, msg.data() + msg.size(), msg.data());
    if (n > 0) n = knot_dname_unpack(name, src, sizeof name, msg.data());
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(name);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(unpack_knot);

void parse_knot(benchmark::State& state) {
  // A copy of its own, since knot_pkt_new takes a writable buffer and the packet works in it
  // directly. It must outlive the packets made in the loop.
  Bytes msg = nsw::bench::response_message();
  for (auto _ : state) {
    Pkt pkt(knot_pkt_new(msg.data(), static_cast<std::uint16_t>(msg.size()),
                         nullptr));
    if (knot_pkt_parse(pkt.get(), 0) != KNOT_EOK) {
      state.SkipWithError("parse failed");
      break;
    }
    // Summing fields from the question and from each record forces the parsed results to be read,
    // so the compiler cannot drop that work.
    unsigned sum = knot_pkt_qtype(pkt.get()) + knot_pkt_qclass(pkt.get()) +
                   knot_pkt_qname(pkt.get())[0];
    for (auto id : {KNOT_ANSWER, KNOT_AUTHORITY, KNOT_ADDITIONAL}) {
      const knot_pktsection_t* section = knot_pkt_section(pkt.get(), id);
      for (std::uint16_t i = 0; i < section->count; ++i) {
        const knot_rrset_t* rr = knot_pkt_rr(section, i);
        sum +=
            rr->type + rr->rclass + rr->ttl + rr->rrs.rdata->len + rr->owner[0];
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * nsw::bench::kResponseRecords);
}
BENCHMARK(parse_knot);

// Text to wire, the work of dn_comp without compression.
void comp_knot(benchmark::State& state) {
  std::uint8_t name[KNOT_DNAME_MAXLEN];
  for (auto _ : state) {
    // Given a buffer, the function writes there instead of allocating, and returns null if the
    // text is not a valid name or does not fit.
    if (knot_dname_from_str(name, nsw::bench::kQuestion, sizeof name) ==
        nullptr) {
      state.SkipWithError("knot_dname_from_str failed");
    }
    benchmark::DoNotOptimize(name);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(comp_knot);

}  // namespace
