// Update records and the update message built from a list of them.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <nsw/dnswire/internal/wire_writer.h>
#include <nsw/dnswire/nameser.h>
#include <nsw/dnswire/ns_name.h>
#include <nsw/resolver/internal/res_shared.h>
#include <nsw/resolver/update/detail/update_data.h>
#include <nsw/resolver/update/res_update.h>

namespace nsw {

namespace {

using detail::text_error;

// Turns a list of update records, joined through their group links, into one DNS update message,
// and creates and frees such records. The build writes the header first, then hands the records in
// list order to a builder, which checks each one's section, lets section and operation settle
// class, type, TTL and data, and appends the result through a wire writer shared by the steps.
// Section counts gather on the way and go into the header last. An error ends the build with a
// negative code and can leave the buffer partly written.
constexpr int kCompressionEntries = 20;
constexpr std::size_t kMaxMessage = 65535;

// The build's result codes.
constexpr int kBadRecord = -1;
constexpr int kNoRoom = -2;
constexpr int kBadSections = -3;
constexpr int kNoRecords = -5;

// What one record is written as, once its section and operation have had
// their say.
struct written_as {
  unsigned rr_class;
  unsigned type;
  std::uint32_t ttl;
  bool with_data;
};

// The class, type, TTL and data a prerequisite or update record is
// written with; false for an operation its section does not know.
bool apply_operation(const upd_record& r, written_as& out) {
  const bool has_data = r.data_size > 0;
  // Starts from the record's own values; the branches below change just what their operation
  // demands, so an add goes out as given.
  out = {static_cast<unsigned>(r.rr_class), static_cast<unsigned>(r.type),
         r.ttl, has_data};
  if (r.section == ns_s_pr) {
    out.ttl = 0;
    switch (r.operation) {
      case upd_yxdomain:
      case upd_nxdomain:
        // Class ANY requires the name to be in use, NONE requires that it is not; type ANY makes
        // the test about the name, not about one record set.
        out.rr_class = r.operation == upd_yxdomain ? ns_c_any : ns_c_none;
        out.type = ns_t_any;
        out.with_data = false;
        return true;
      case upd_nxrrset:
        out.rr_class = ns_c_none;
        out.with_data = false;
        return true;
      case upd_yxrrset:
        // With data the record keeps its own class and the set is compared by value; without data,
        // class ANY tests mere existence.
        if (!has_data) out.rr_class = ns_c_any;
        return true;
      default:
        return false;
    }
  }
  if (r.section == ns_s_ud) {
    switch (r.operation) {
      case upd_delete:
        // A delete carries no TTL (RFC 2136, 2.5.2 to 2.5.4).
        out.rr_class = has_data ? ns_c_none : ns_c_any;
        out.ttl = 0;
        return true;
      case upd_add:
        return true;
      default:
        return false;
    }
  }
  return true;  // the additional section: as given
}

void print_bad_operation(int operation) {
  std::fprintf(stderr, "res_mkupdate: incorrect opcode: %d\n", operation);
  std::fflush(stderr);
}

// The owner: text that is no name is a bad record, a name that does not
// fit is no room.
int write_owner(detail::wire_writer& w, const char* owner,
                std::size_t reserve) {
  unsigned char packed[NS_MAXCDNAME];
  if (owner == nullptr || ns_name_pton(owner, packed, sizeof packed) < 0) {
    return kBadRecord;
  }
  w.wire_name(packed, reserve);
  return w.ok() ? 0 : kNoRoom;
}

// Expects a real error: text_error::none would come out as -1 too, so the caller tests for it
// first.
int to_code(text_error e) {
  return e == text_error::room ? kNoRoom : kBadRecord;
}

// TTL, data length and data of a resource record.
int write_rest(detail::wire_writer& w, const upd_record& r,
               const written_as& as) {
  w.u32(as.ttl);
  // The length is known once the data is written, since names in it may be compressed, so a zero
  // holds its place and is patched afterwards. With length_at 40 and four data bytes the writer
  // ends at 46, and 46 - 40 - 2 gives 4. Without data the zero stays.
  const std::size_t length_at = w.length();
  w.u16(0);
  if (!w.ok()) return kNoRoom;
  if (!as.with_data) return 0;
  // Passes the record's own TTL, not the written one, which may have been set to 0: SIG text that
  // leaves out its signed TTL takes it from here.
  const text_error e = detail::write_update_data(w, as.type, r.ttl, r.owner,
                                                 r.data, r.data_size);
  if (e != text_error::none) return to_code(e);
  const std::size_t length = w.length() - length_at - NS_INT16SZ;
  if (length > 0xffff) return kNoRoom;
  ns_put16(static_cast<unsigned>(length), w.data() + length_at);
  return 0;
}

// Walks the records in group order, checking sections and writing each.
struct update_builder {
  detail::wire_writer& w;
  // Indexed by section and kept from one record to the next, so a builder serves a single message.
  unsigned counts[ns_s_max] = {};

  int record(const upd_record& r, bool first);
};

int update_builder::record(const upd_record& r, bool first) {
  if (r.section < ns_s_zn || r.section > ns_s_ar) return kBadRecord;
  ++counts[r.section];
  // A record may not follow one of a later section: a prerequisite (1) after an update (2) finds
  // counts[2] nonzero and gives -3. Repeats of the same section pass.
  for (int later = r.section + 1; later < ns_s_max; ++later) {
    if (counts[later] != 0) return kBadSections;
  }
  // With the caller's check that the list starts in the zone section, this leaves exactly one zone
  // record, at the front.
  if (r.section == ns_s_zn) {
    if (!first || r.type != ns_t_soa) return kBadSections;
  }
  written_as as{};
  if (!apply_operation(r, as)) {
    print_bad_operation(r.operation);
    return kBadRecord;
  }
  if (r.section == ns_s_ud && !as.with_data && as.rr_class != ns_c_any) {
    return kBadRecord;  // only a delete may go without data
  }
  // The fixed part after the name: a zone record is written as a question, with type and class (4
  // bytes); other records add TTL and data length (10).
  const std::size_t fixed = r.section == ns_s_zn ? NS_QFIXEDSZ : NS_RRFIXEDSZ;
  if (const int e = write_owner(w, r.owner, fixed); e < 0) return e;
  w.u16(as.type);
  w.u16(as.rr_class);
  if (!w.ok()) return kNoRoom;
  return r.section == ns_s_zn ? 0 : write_rest(w, r, as);
}

}  // namespace

// Null cannot be the mark because it already ends a list: the first record of a zone list has a
// null previous pointer and must still count as linked.
upd_record* upd_unlinked() noexcept {
  return reinterpret_cast<upd_record*>(~std::uintptr_t{0});
}

upd_record* res_mkupdrec(int section, const char* owner, unsigned rr_class,
                         unsigned type, unsigned long ttl) noexcept {
  if (owner == nullptr) return nullptr;
  auto* record = new (std::nothrow) upd_record{};
  if (record == nullptr) return nullptr;
  // strdup pairs with std::free in res_freeupdrec; the record itself comes from new and goes with
  // delete.
  record->owner = strdup(owner);
  if (record->owner == nullptr) {
    delete record;
    return nullptr;
  }
  record->link = {upd_unlinked(), upd_unlinked()};
  record->group_link = {upd_unlinked(), upd_unlinked()};
  record->section = section;
  // Class and type have 16 bits on the wire; higher bits are dropped, so 0x10001 becomes 1.
  record->rr_class = static_cast<int>(rr_class & 0xffff);
  record->type = static_cast<int>(type & 0xffff);
  record->ttl = static_cast<std::uint32_t>(ttl);
  return record;
}

void res_freeupdrec(upd_record* record) noexcept {
  if (record == nullptr) return;
  std::free(record->owner);
  delete record;
}

int res_nmkupdate(res_state* state, upd_record* first, unsigned char* buf,
                  int buflen) noexcept {
  if (buf == nullptr || buflen < static_cast<int>(NS_HFIXEDSZ)) {
    return kBadRecord;
  }
  const std::size_t size =
      std::min(static_cast<std::size_t>(buflen), kMaxMessage);
  std::uint16_t id = 0;
  if (!detail::next_query_id(id)) return kBadRecord;
  // The id and header are set before the list is looked at, so an empty list returns -5 with both
  // already written.
  state->id = id;
  std::memset(buf, 0, NS_HFIXEDSZ);
  dns_header::set_id(buf, id);
  dns_header::set_opcode(buf, ns_o_update);
  if (first == nullptr) return kNoRecords;
  if (first->section != ns_s_zn) return kBadSections;
  const unsigned char* dnptrs[kCompressionEntries] = {buf, nullptr};
  detail::wire_writer w(buf, size, dnptrs, dnptrs + kCompressionEntries);
  w.skip(NS_HFIXEDSZ);
  update_builder builder{w};
  // Two ends are accepted: null, as on a zone list, and the unlinked mark, which lets a fresh
  // record from res_mkupdrec stand as a list of one.
  for (const upd_record* r = first; r != nullptr && r != upd_unlinked();
       r = r->group_link.next) {
    if (const int e = builder.record(*r, r == first); e < 0) return e;
  }
  // The header's four counts are 16-bit and follow the section order, so the section number serves
  // as the index.
  for (int s = 0; s < ns_s_max; ++s) {
    if (builder.counts[s] > 0xffff) return kNoRoom;
    dns_header::set_count(buf, s, builder.counts[s]);
  }
  return static_cast<int>(w.length());
}

int res_mkupdate(upd_record* first, unsigned char* buf, int buflen) noexcept {
  return res_nmkupdate(&detail::classic_state_ready(), first, buf, buflen);
}

}  // namespace nsw
