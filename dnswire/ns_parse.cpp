// Record-by-record parsing of DNS messages.
#include <nsw/dnswire/ns_parse.h>

#include <cerrno>
#include <climits>
#include <functional>

#include <nsw/dnswire/detail/ns_name_internal.h>
#include <nsw/dnswire/internal/wire_reader.h>
#include <nsw/dnswire/ns_name.h>
#include <nsw/support/internal/failure.h>

namespace nsw {

const ns_flagdata _ns_flagdata[16] = {
    {0x8000, 15}, {0x7800, 11}, {0x0400, 10}, {0x0200, 9},
    {0x0100, 8},  {0x0080, 7},  {0x0040, 6},  {0x0020, 5},
    {0x0010, 4},  {0x000f, 0},  {0, 0},       {0, 0},
    {0, 0},       {0, 0},       {0, 0},       {0, 0},
};

const char* const _res_opcodes[16] = {
    "QUERY", "IQUERY", "CQUERYM",  "CQUERYU", "NOTIFY", "UPDATE",
    "6",     "7",      "8",        "9",       "10",     "11",
    "12",    "13",     "ZONEINIT", "ZONEREF",
};

namespace {

using detail::wire_bytes;
using detail::wire_reader;

// Steps over `count` records of `section`, checking what the message can
// hold: names must be well formed, and the fixed fields and data must lie
// inside it. False leaves `reader` failed.
bool skip_records(wire_reader& reader, int section, long count) {
  for (; count > 0; --count) {
    if (!detail::skip_name(reader)) return false;
    reader.skip(NS_QFIXEDSZ);  // type and class
    if (section != ns_s_qd) {
      reader.skip(NS_INT32SZ);  // ttl
      reader.skip(reader.u16());
    }
    if (!reader.ok()) return false;
  }
  return true;
}

wire_bytes message_of(const ns_msg& handle) {
  return detail::bytes_between(handle.msg, handle.eom);
}

std::size_t offset_of(const ns_msg& handle, const unsigned char* p) {
  return static_cast<std::size_t>(p - handle.msg);
}

// Reads the header's id, flags and counts into the handle.
bool read_header(wire_reader& reader, ns_msg& handle) {
  handle.id = reader.u16();
  handle.flags = reader.u16();
  for (auto& count : handle.counts) count = reader.u16();
  return reader.ok();
}

// Finds where each section starts; the records must end exactly at the end
// of the message.
bool find_sections(wire_reader& reader, ns_msg& handle) {
  for (int section = 0; section < ns_s_max; ++section) {
    if (handle.counts[section] == 0) {
      handle.sections[section] = nullptr;
      continue;
    }
    handle.sections[section] = handle.msg + reader.pos();
    if (!skip_records(reader, section, handle.counts[section])) return false;
  }
  return reader.remaining() == 0;
}

void set_section(ns_msg& handle, int section) {
  handle.sect = section;
  if (section == ns_s_max) {
    handle.rrnum = -1;
    handle.ptr = nullptr;
  } else {
    handle.rrnum = 0;
    handle.ptr = handle.sections[section];
  }
}

// Moves the handle's read position to record `rrnum` of its section.
bool seek_record(ns_msg& handle, int rrnum) {
  if (rrnum < handle.rrnum) set_section(handle, handle.sect);
  if (rrnum == handle.rrnum) return true;
  wire_reader reader(message_of(handle), offset_of(handle, handle.ptr));
  if (!skip_records(reader, handle.sect, rrnum - handle.rrnum)) return false;
  handle.ptr = handle.msg + reader.pos();
  handle.rrnum = rrnum;
  return true;
}

// Parses the record at the read position into `rr`; the handle moves past
// it only when the whole record is there.
int read_record(ns_msg& handle, ns_record& rr) {
  int n = dn_expand(handle.msg, handle.eom, handle.ptr, rr.name,
                    static_cast<int>(sizeof rr.name));
  if (n < 0) return -1;
  wire_reader reader(message_of(handle), offset_of(handle, handle.ptr) +
                                             static_cast<std::size_t>(n));
  rr.type = reader.u16();
  rr.rr_class = reader.u16();
  if (handle.sect == ns_s_qd) {
    rr.ttl = 0;
    rr.rdlength = 0;
    rr.rdata = nullptr;
  } else {
    rr.ttl = reader.u32();
    rr.rdlength = reader.u16();
    rr.rdata = reader.span(rr.rdlength).data();
  }
  if (!reader.ok()) return fail_msgsize();
  handle.ptr = handle.msg + reader.pos();
  ++handle.rrnum;
  return 0;
}

}  // namespace

int ns_skiprr(const unsigned char* ptr, const unsigned char* eom,
              ns_sect section, int count) {
  if (std::less<const unsigned char*>{}(eom, ptr)) return fail_msgsize();
  wire_reader reader(detail::bytes_between(ptr, eom));
  if (!skip_records(reader, section, count)) return fail_msgsize();
  if (reader.pos() > INT_MAX) return fail_msgsize();
  return static_cast<int>(reader.pos());
}

int ns_initparse(const unsigned char* msg, int msglen, ns_msg* handle) {
  *handle = ns_msg{};
  if (msg == nullptr || msglen < 0) return fail_msgsize();
  handle->msg = msg;
  handle->eom = msg + msglen;
  wire_reader reader(message_of(*handle));
  if (!read_header(reader, *handle) || !find_sections(reader, *handle)) {
    return fail_msgsize();
  }
  set_section(*handle, ns_s_max);
  return 0;
}

int ns_parserr(ns_msg* handle, ns_sect section, int rrnum, ns_record* rr) {
  if (section < ns_s_qd || section >= ns_s_max) return fail_int(ENODEV);
  if (section != handle->sect) set_section(*handle, section);
  if (rrnum == -1) rrnum = handle->rrnum;
  if (rrnum < 0 || rrnum >= handle->counts[section]) return fail_int(ENODEV);
  if (!seek_record(*handle, rrnum)) return fail_msgsize();
  return read_record(*handle, *rr);
}

int ns_msg_getflag(ns_msg handle, int flag) {
  // Flag numbers outside the table have no bits.
  if (flag < 0 || flag >= 16) return 0;
  return (handle.flags & _ns_flagdata[flag].mask) >> _ns_flagdata[flag].shift;
}

}  // namespace nsw
