// Building request messages.

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "dnswire/nameser.h"
#include "dnswire/ns_name.h"
#include "dnswire/ns_parse.h"
#include "dnswire/symbols.h"
#include "resolver/resolv.h"

namespace nsw {

namespace {

constexpr int kCompressionEntries = 20;

// Where the message is being written and how much room is left; `room` may
// go negative, which the writers check before writing.
struct query_writer {
  unsigned char* buf;
  unsigned char* cp;
  int room;
  const unsigned char* dnptrs[kCompressionEntries];
  const unsigned char** lastdnptr;

  query_writer(unsigned char* start, int size)
      : buf(start), cp(start), room(size), dnptrs{}, lastdnptr(nullptr) {
    dnptrs[0] = start;
    dnptrs[1] = nullptr;
    lastdnptr = dnptrs + kCompressionEntries;
  }

  bool name(const char* dname) {
    if (room < 0) {
      return false;
    }
    int n = dn_comp(dname, cp, room, dnptrs, lastdnptr);
    if (n < 0) {
      return false;
    }
    cp += n;
    room -= n;
    return true;
  }
  void u16(unsigned value) {
    ns_put16(value, cp);
    cp += NS_INT16SZ;
  }
  void u32(std::uint32_t value) {
    ns_put32(value, cp);
    cp += NS_INT32SZ;
  }
  int length() const { return static_cast<int>(cp - buf); }
};

void write_header(res_state* state, unsigned char* buf, int op) {
  std::memset(buf, 0, NS_HFIXEDSZ);
  // A fresh random identifier for every message, never the last one plus
  // one: only an unpredictable identifier keeps off-path forgers out.
  state->id = static_cast<std::uint16_t>(res_randomid());
  dns_header::set_id(buf, state->id);
  dns_header::set_opcode(buf, static_cast<unsigned>(op) & 0xfu);
  dns_header::set_rd(buf, (state->options & RES_RECURSE) != 0);
}

// Opcodes 0 and 4: the question, and for a notify with data a second name
// as an empty record of type NULL in the additional section.
bool write_question(query_writer& w, const char* dname, int rr_class, int type,
                    const unsigned char* data, int op) {
  w.cp += NS_HFIXEDSZ;
  w.room -= static_cast<int>(NS_HFIXEDSZ + NS_QFIXEDSZ);
  if (!w.name(dname)) {
    return false;
  }
  w.u16(static_cast<unsigned>(type));
  w.u16(static_cast<unsigned>(rr_class));
  dns_header::set_count(w.buf, ns_s_qd, 1);
  if (op == ns_o_query || data == nullptr) {
    return true;
  }
  w.room -= static_cast<int>(NS_RRFIXEDSZ);
  if (!w.name(reinterpret_cast<const char*>(data))) {
    return false;
  }
  w.u16(ns_t_null);
  w.u16(static_cast<unsigned>(rr_class));
  w.u32(0);
  w.u16(0);
  dns_header::set_count(w.buf, ns_s_ar, 1);
  return true;
}

// Opcode 1: one answer record with the root as owner and the given data.
bool write_inverse(query_writer& w, int rr_class, int type,
                   const unsigned char* data, int datalen) {
  w.cp += NS_HFIXEDSZ;
  w.room -= static_cast<int>(NS_HFIXEDSZ);
  if (datalen < 0 || datalen > 0xffff || (data == nullptr && datalen > 0) ||
      w.room < 1 + static_cast<int>(NS_RRFIXEDSZ) + datalen) {
    return false;
  }
  *w.cp++ = 0;
  w.u16(static_cast<unsigned>(type));
  w.u16(static_cast<unsigned>(rr_class));
  w.u32(0);
  w.u16(static_cast<unsigned>(datalen));
  if (datalen > 0) {
    std::memcpy(w.cp, data, static_cast<std::size_t>(datalen));
    w.cp += datalen;
  }
  dns_header::set_count(w.buf, ns_s_an, 1);
  return true;
}

void print_mkquery(int op, const char* dname, int rr_class, int type) {
  // The two printers may share one static buffer for unknown numbers.
  char class_name[32];
  std::snprintf(class_name, sizeof class_name, "%s", p_class(rr_class));
  std::printf(";; res_nmkquery(%s, %s, %s, %s)\n", _res_opcodes[op & 0xf],
              dname, class_name, p_type(type));
}

}  // namespace

int res_nmkquery(res_state* state, int op, const char* dname, int rr_class,
                 int type, const unsigned char* data, int datalen,
                 const unsigned char* /*newrr*/, unsigned char* buf,
                 int buflen) {
  if (dname == nullptr) {
    errno = EINVAL;
    return -1;
  }
  if (state->options & RES_DEBUG) {
    print_mkquery(op, dname, rr_class, type);
  }
  if (buf == nullptr || buflen < static_cast<int>(NS_HFIXEDSZ)) {
    return -1;
  }
  write_header(state, buf, op);
  query_writer w(buf, buflen);
  bool written = false;
  switch (op) {
    case ns_o_query:
    case ns_o_notify:
      written = write_question(w, dname, rr_class, type, data, op);
      break;
    case ns_o_iquery:
      written = write_inverse(w, rr_class, type, data, datalen);
      break;
    default:
      break;
  }
  return written ? w.length() : -1;
}

}  // namespace nsw
