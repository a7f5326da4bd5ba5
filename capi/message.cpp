// The DNS message parser with C linkage.
//
// The C handle and record are mirrors of nsw::ns_msg and nsw::ns_record
// rather than opaque handles: C code keeps them on its stack, as it would
// the classic parser's, with no allocation to fail and nothing to free.
// The wrappers convert with std::bit_cast, and the checks below stop the
// build when the two layouts part.
#include <nsw/nsw.h>

#include <bit>
#include <cstddef>
#include <type_traits>

#include <nsw/capi/detail/no_throw.h>
#include <nsw/dnswire/nameser.h>
#include <nsw/dnswire/ns_name.h>
#include <nsw/dnswire/ns_parse.h>

namespace {

// Compares offset and size, since either alone can miss a change: a last field that grows keeps
// its offset, and two swapped fields of equal size keep their sizes. The types themselves are not
// compared.
#define NSW_SAME_FIELD(c_type, cpp_type, c_field, cpp_field)                  \
  static_assert(offsetof(c_type, c_field) == offsetof(cpp_type, cpp_field) && \
                    sizeof(c_type::c_field) == sizeof(cpp_type::cpp_field),   \
                #c_type "." #c_field " differs from the C++ field")

// std::bit_cast needs equal sizes. This check can also catch a field added to one struct that has
// no line in the list below.
static_assert(sizeof(nsw_ns_msg) == sizeof(nsw::ns_msg) &&
              alignof(nsw_ns_msg) == alignof(nsw::ns_msg));
// Also a condition of std::bit_cast: a member with its own copy constructor or destructor would
// stop the build here.
static_assert(std::is_trivially_copyable_v<nsw::ns_msg>);
// The C constants are an anonymous enum; compared as int.
constexpr int c_value(int value) { return value; }
// Section numbers cross the boundary as plain integers, by a cast in nsw_ns_parserr, so both sides
// must number the sections alike.
static_assert(c_value(NSW_NS_S_QD) == nsw::ns_s_qd &&
              c_value(NSW_NS_S_AN) == nsw::ns_s_an &&
              c_value(NSW_NS_S_NS) == nsw::ns_s_ns &&
              c_value(NSW_NS_S_AR) == nsw::ns_s_ar &&
              c_value(NSW_NS_S_MAX) == nsw::ns_s_max);
// A field added to both structs needs a line here too. Swapping id and flags, for example, leaves
// the struct's size as it was, and only these offset checks would notice.
NSW_SAME_FIELD(nsw_ns_msg, nsw::ns_msg, msg, msg);
NSW_SAME_FIELD(nsw_ns_msg, nsw::ns_msg, eom, eom);
NSW_SAME_FIELD(nsw_ns_msg, nsw::ns_msg, id, id);
NSW_SAME_FIELD(nsw_ns_msg, nsw::ns_msg, flags, flags);
NSW_SAME_FIELD(nsw_ns_msg, nsw::ns_msg, counts, counts);
NSW_SAME_FIELD(nsw_ns_msg, nsw::ns_msg, sections, sections);
NSW_SAME_FIELD(nsw_ns_msg, nsw::ns_msg, sect, sect);
NSW_SAME_FIELD(nsw_ns_msg, nsw::ns_msg, rrnum, rrnum);
NSW_SAME_FIELD(nsw_ns_msg, nsw::ns_msg, ptr, ptr);

static_assert(sizeof(nsw_ns_rr) == sizeof(nsw::ns_record) &&
              alignof(nsw_ns_rr) == alignof(nsw::ns_record));
static_assert(std::is_trivially_copyable_v<nsw::ns_record>);
static_assert(c_value(NSW_NS_MAXDNAME) == nsw::NS_MAXDNAME);
NSW_SAME_FIELD(nsw_ns_rr, nsw::ns_record, name, name);
NSW_SAME_FIELD(nsw_ns_rr, nsw::ns_record, type, type);
NSW_SAME_FIELD(nsw_ns_rr, nsw::ns_record, rr_class, rr_class);
NSW_SAME_FIELD(nsw_ns_rr, nsw::ns_record, ttl, ttl);
NSW_SAME_FIELD(nsw_ns_rr, nsw::ns_record, rdlength, rdlength);
NSW_SAME_FIELD(nsw_ns_rr, nsw::ns_record, rdata, rdata);

#undef NSW_SAME_FIELD

using nsw::detail::no_throw;

// Returns a copy, so the functions that read through it cannot change the caller's handle. The
// pointers inside still refer to the caller's message, which has to stay in place while the handle
// is used.
nsw::ns_msg to_cpp(const nsw_ns_msg& handle) {
  return std::bit_cast<nsw::ns_msg>(handle);
}

}  // namespace

extern "C" {

int nsw_ns_initparse(const unsigned char* msg, int msglen,
                     nsw_ns_msg* handle) noexcept {
  return no_throw(-1, [&] {
    // Parsing goes into a zeroed local that is copied out whatever the result, so after a returned
    // -1 the handle holds what the parser left. If the call throws, the copy is skipped and the
    // handle keeps its old contents.
    nsw::ns_msg parsed{};
    const int result = nsw::ns_initparse(msg, msglen, &parsed);
    *handle = std::bit_cast<nsw_ns_msg>(parsed);
    return result;
  });
}

int nsw_ns_parserr(nsw_ns_msg* handle, int section, int rrnum,
                   nsw_ns_rr* rr) noexcept {
  return no_throw(-1, [&] {
    // The parser works on a copy of the handle that is written back afterwards, even on failure.
    // The write-back carries the position from call to call; without it, rrnum -1 would ask for
    // the same record each time.
    nsw::ns_msg parsing = to_cpp(*handle);
    nsw::ns_record record{};
    const int result = nsw::ns_parserr(
        &parsing, static_cast<nsw::ns_sect>(section), rrnum, &record);
    *handle = std::bit_cast<nsw_ns_msg>(parsing);
    // The caller's record is overwritten only on success, so a failed call leaves the previous one
    // intact.
    if (result == 0) {
      *rr = std::bit_cast<nsw_ns_rr>(record);
    }
    return result;
  });
}

int nsw_ns_name_uncompress(const unsigned char* msg, const unsigned char* eom,
                           const unsigned char* src, char* dst,
                           size_t dstsiz) noexcept {
  return no_throw(
      -1, [&] { return nsw::ns_name_uncompress(msg, eom, src, dst, dstsiz); });
}

unsigned nsw_ns_msg_id(const nsw_ns_msg* handle) noexcept {
  return nsw::ns_msg_id(to_cpp(*handle));
}

unsigned nsw_ns_msg_count(const nsw_ns_msg* handle, int section) noexcept {
  // Only 0 to 3 index the four counts; -1 and 4 both end here, before the number reaches the C++
  // call.
  if (section < 0 || section >= NSW_NS_S_MAX) {
    return 0;
  }
  return nsw::ns_msg_count(to_cpp(*handle), section);
}

const unsigned char* nsw_ns_msg_base(const nsw_ns_msg* handle) noexcept {
  return nsw::ns_msg_base(to_cpp(*handle));
}

const unsigned char* nsw_ns_msg_end(const nsw_ns_msg* handle) noexcept {
  return nsw::ns_msg_end(to_cpp(*handle));
}

long nsw_ns_msg_size(const nsw_ns_msg* handle) noexcept {
  return nsw::ns_msg_size(to_cpp(*handle));
}

const char* nsw_ns_rr_name(const nsw_ns_rr* rr) noexcept { return rr->name; }

unsigned nsw_ns_rr_type(const nsw_ns_rr* rr) noexcept { return rr->type; }

// The field is rr_class because class is a keyword in C++, where the same header is used.
unsigned nsw_ns_rr_class(const nsw_ns_rr* rr) noexcept { return rr->rr_class; }

uint32_t nsw_ns_rr_ttl(const nsw_ns_rr* rr) noexcept { return rr->ttl; }

unsigned nsw_ns_rr_rdlen(const nsw_ns_rr* rr) noexcept { return rr->rdlength; }

// The record stores a pointer and no copy of the data, so the bytes must outlive the record.
const unsigned char* nsw_ns_rr_rdata(const nsw_ns_rr* rr) noexcept {
  return rr->rdata;
}

}  // extern "C"
