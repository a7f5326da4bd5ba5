// The wire-format workloads done by ldns through its public API.
#include <benchmark/benchmark.h>
#include <ldns/ldns.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "workload.h"

namespace {

using nsw::bench::Bytes;

// The tree keeps untyped keys. Each is a name rdf that ldns put there while compressing, so the
// casts hold, and a result of zero is how a suffix already in the message is recognised.
int compare_names(const void* a, const void* b) {
  return ldns_dname_compare(static_cast<const ldns_rdf*>(a),
                            static_cast<const ldns_rdf*>(b));
}

// The compression tree owns a copy of each name it remembers.
void free_node(ldns_rbnode_t* node, void*) {
  // The node holds its key as const, hence the cast. ldns_rbtree_free releases just the tree
  // header, so both the cloned name and the node have to go here.
  ldns_rdf_deep_free(static_cast<ldns_rdf*>(const_cast<void*>(node->key)));
  std::free(node);
}

// A deep free releases the name's bytes along with the rdf that points to them. unique_ptr does
// not call it for null, so an empty Rdf costs nothing.
struct RdfFree {
  void operator()(ldns_rdf* rdf) const { ldns_rdf_deep_free(rdf); }
};
using Rdf = std::unique_ptr<ldns_rdf, RdfFree>;

// The caller owns the result, which is null when ldns cannot read the text as a name.
Rdf dname(const std::string& text) {
  return Rdf(ldns_dname_new_frm_str(text.c_str()));
}

// A message being built with ldns: a buffer and a compression tree,
// restarted for every message.
class Writer {
 public:
  Writer() : buf_(ldns_buffer_new(512)) {}
  ~Writer() {
    end_tree();
    ldns_buffer_free(buf_);
  }
  // Both members are raw owning pointers, so a copy would free the same buffer and tree twice.
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // Restarts the message after its header with the question `qname` A IN.
  bool start(const Rdf& qname) {
    // The tree maps names to offsets in the previous message. Kept across a restart, it would
    // yield pointers to names that the new message does not hold.
    end_tree();
    ldns_buffer_clear(buf_);
    tree_ = ldns_rbtree_create(compare_names);
    // Twelve zero bytes stand in for the DNS header. Compression offsets count from the start of
    // the message, so the space must be taken before the first name, which then lies at offset 12.
    const std::uint8_t header[12] = {};
    ldns_buffer_write(buf_, header, sizeof header);
    const bool ok = name(qname);
    ldns_buffer_write_u16(buf_, LDNS_RR_TYPE_A);
    ldns_buffer_write_u16(buf_, LDNS_RR_CLASS_IN);
    return ok;
  }
  bool name(const Rdf& rdf) {
    // Writes the longest suffix found in the tree as a two-byte pointer and the labels before it
    // in full, and remembers the new suffixes for later names.
    return ldns_dname2buffer_wire_compress(buf_, rdf.get(), tree_) ==
           LDNS_STATUS_OK;
  }
  ldns_buffer* buffer() const { return buf_; }

 private:
  void end_tree() {
    if (tree_ == nullptr) return;
    // Children are visited before their parent, so no freed node is read again. The nodes go
    // before the tree that leads to them, and the null afterwards keeps the destructor or the next
    // start from freeing them twice.
    ldns_traverse_postorder(tree_, free_node, nullptr);
    ldns_rbtree_free(tree_);
    tree_ = nullptr;
  }

  ldns_buffer* buf_;
  ldns_rbtree_t* tree_ = nullptr;
};

// A record carries either raw address bytes or a server name. A null `server` selects the address.
struct RdfRecord {
  Rdf owner;
  unsigned type;
  std::uint32_t ttl;
  nsw::bench::Bytes address;
  Rdf server;
};

// The realistic response, built name by name into a growing buffer.
void pack_ldns(benchmark::State& state) {
  // Text is turned into rdfs before the loop, so the timing covers packing and not the parsing of
  // names.
  const Rdf question = dname(nsw::bench::kQuestion);
  std::vector<RdfRecord> records;
  for (const auto& rr : nsw::bench::response_records()) {
    records.push_back({dname(rr.owner), rr.type, rr.ttl, rr.address,
                       rr.server.empty() ? nullptr : dname(rr.server)});
  }
  // One Writer serves all iterations: its buffer is allocated once, while the compression tree is
  // built and freed again for every message.
  Writer w;
  for (auto _ : state) {
    bool ok = w.start(question);
    ldns_buffer* buf = w.buffer();
    for (const RdfRecord& rr : records) {
      ok &= w.name(rr.owner);
      ldns_buffer_write_u16(buf, static_cast<std::uint16_t>(rr.type));
      ldns_buffer_write_u16(buf, LDNS_RR_CLASS_IN);
      ldns_buffer_write_u32(buf, rr.ttl);
      // The data length is unknown until the data is written, because a server name may shrink.
      // For ns1.example.org, the label takes 4 bytes and the pointer to example.org 2, so the
      // position ends at length_at + 8 and 8 - 2 = 6 is stored.
      const std::size_t length_at = ldns_buffer_position(buf);
      ldns_buffer_write_u16(buf, 0);
      if (rr.server) {
        ok &= w.name(rr.server);
      } else {
        ldns_buffer_write(buf, rr.address.data(), rr.address.size());
      }
      ldns_buffer_write_u16_at(buf, length_at,
                               static_cast<std::uint16_t>(
                                   ldns_buffer_position(buf) - length_at - 2));
    }
    if (!ok) state.SkipWithError("compress failed");
    benchmark::DoNotOptimize(ldns_buffer_begin(buf));
  }
  // The size of the last message, to be compared with the other libraries' counters: equal sizes
  // show that they compressed equally well. With each repeated suffix turned into a pointer it is
  // 165.
  state.counters["bytes"] =
      static_cast<double>(ldns_buffer_position(w.buffer()));
  state.SetItemsProcessed(state.iterations() * nsw::bench::kResponseNames);
}
BENCHMARK(pack_ldns);

// Sixteen A records whose owners share suffixes: a longer table to search.
void packmany_ldns(benchmark::State& state) {
  std::vector<Rdf> names;
  for (const std::string& text : nsw::bench::many_names()) {
    names.push_back(dname(text));
  }
  const Rdf question = dname(nsw::bench::kManyQuestion);
  Writer w;
  for (auto _ : state) {
    bool ok = w.start(question);
    ldns_buffer* buf = w.buffer();
    for (const Rdf& name : names) {
      ok &= w.name(name);
      ldns_buffer_write_u16(buf, LDNS_RR_TYPE_A);
      ldns_buffer_write_u16(buf, LDNS_RR_CLASS_IN);
      ldns_buffer_write_u32(buf, 3600);
      ldns_buffer_write_u16(buf, 4);
      ldns_buffer_write_u32(buf, 0xc0000201);
    }
    if (!ok) state.SkipWithError("compress failed");
    benchmark::DoNotOptimize(ldns_buffer_begin(buf));
  }
  state.counters["bytes"] =
      static_cast<double>(ldns_buffer_position(w.buffer()));
  // The 16 owners plus the question name: 17 names per message.
  state.SetItemsProcessed(state.iterations() *
                          static_cast<long>(names.size() + 1));
}
BENCHMARK(packmany_ldns);

void unpack_ldns(benchmark::State& state) {
  const Bytes& msg = nsw::bench::unpack_message();
  for (auto _ : state) {
    // ldns_wire2dname moves `pos` past the name it read, so the offset must be set again in each
    // iteration.
    std::size_t pos = nsw::bench::unpack_offset();
    ldns_rdf* name = nullptr;
    if (ldns_wire2dname(&name, msg.data(), msg.size(), &pos) !=
        LDNS_STATUS_OK) {
      state.SkipWithError("wire2dname failed");
      break;
    }
    benchmark::DoNotOptimize(ldns_rdf_data(name));
    // Each call allocates a new rdf, so allocation and release are part of the measured time.
    ldns_rdf_deep_free(name);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(unpack_ldns);

// Reads a few fields of each record so that the parsed result is used. The sum has no meaning and
// may wrap; it differs from parse_nsw's, since it adds the number of data fields and the owner's
// first length byte.
unsigned sum_section(const ldns_rr_list* list) {
  unsigned sum = 0;
  for (std::size_t i = 0; i < ldns_rr_list_rr_count(list); ++i) {
    const ldns_rr* rr = ldns_rr_list_rr(list, i);
    sum += static_cast<unsigned>(ldns_rr_get_type(rr)) +
           static_cast<unsigned>(ldns_rr_get_class(rr)) + ldns_rr_ttl(rr) +
           static_cast<unsigned>(ldns_rr_rd_count(rr)) +
           ldns_rdf_data(ldns_rr_owner(rr))[0];
  }
  return sum;
}

void parse_ldns(benchmark::State& state) {
  const Bytes& msg = nsw::bench::response_message();
  for (auto _ : state) {
    ldns_pkt* pkt = nullptr;
    if (ldns_wire2pkt(&pkt, msg.data(), msg.size()) != LDNS_STATUS_OK) {
      state.SkipWithError("wire2pkt failed");
      break;
    }
    // The section lists belong to `pkt`, so they must be read before ldns_pkt_free. Together they
    // hold 1 + 4 + 2 + 2 = 9 entries.
    unsigned sum = sum_section(ldns_pkt_question(pkt)) +
                   sum_section(ldns_pkt_answer(pkt)) +
                   sum_section(ldns_pkt_authority(pkt)) +
                   sum_section(ldns_pkt_additional(pkt));
    benchmark::DoNotOptimize(sum);
    ldns_pkt_free(pkt);
  }
  state.SetItemsProcessed(state.iterations() * nsw::bench::kResponseRecords);
}
BENCHMARK(parse_ldns);

// ldns_rr2str of the same records as sprintrr-*_nsw, parsed once before
// the loop; each text is a fresh allocation that the loop frees.
void sprintrr_ldns(benchmark::State& state, int index) {
  const Bytes& msg = nsw::bench::text_message();
  ldns_pkt* pkt = nullptr;
  if (ldns_wire2pkt(&pkt, msg.data(), msg.size()) != LDNS_STATUS_OK) {
    state.SkipWithError("wire2pkt failed");
    return;
  }
  // `rr` is borrowed from the packet, which therefore has to outlive the loop and is freed last.
  const ldns_rr* rr =
      ldns_rr_list_rr(ldns_pkt_answer(pkt), static_cast<std::size_t>(index));
  for (auto _ : state) {
    char* text = ldns_rr2str(rr);
    if (text == nullptr) state.SkipWithError("rr2str failed");
    benchmark::DoNotOptimize(text);
    std::free(text);
  }
  state.SetItemsProcessed(state.iterations());
  ldns_pkt_free(pkt);
}

// Registers during static initialization, before main runs the benchmarks. The position of a type
// in kTextRecordNames is used as the answer index, so that list must keep the record order of
// text_message.
[[maybe_unused]] const bool sprintrr_registered = [] {
  int index = 0;
  for (const char* type : nsw::bench::kTextRecordNames) {
    benchmark::RegisterBenchmark(
        ("sprintrr-" + std::string(type) + "_ldns").c_str(), sprintrr_ldns,
        index++);
  }
  return true;
}();

}  // namespace
