// Building request messages.

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <nsw/dnswire/internal/wire_writer.h>
#include <nsw/dnswire/nameser.h>
#include <nsw/dnswire/ns_name.h>
#include <nsw/dnswire/ns_parse.h>
#include <nsw/dnswire/symbols.h>
#include <nsw/resolver/detail/res_random.h>
#include <nsw/resolver/resolv.h>
#include <nsw/support/internal/failure.h>

namespace nsw {

namespace {

constexpr int kCompressionEntries = 20;

// False with errno EIO when no random identifier can be had.
bool write_header(res_state* state, unsigned char* buf, int op) {
  // A fresh random identifier for every message, never the last one plus
  // one: only an unpredictable identifier keeps off-path forgers out, so
  // without one there is no message.
  std::uint16_t id = 0;
  if (!detail::next_query_id(id)) {
    return false;
  }
  state->id = id;
  std::memset(buf, 0, NS_HFIXEDSZ);
  dns_header::set_id(buf, state->id);
  dns_header::set_opcode(buf, static_cast<unsigned>(op) & 0xfu);
  dns_header::set_rd(buf, (state->options & RES_RECURSE) != 0);
  return true;
}

// Opcodes 0 and 4: the question, and for a notify with data a second name
// as an empty record of type NULL in the additional section.
bool write_question(detail::wire_writer& w, const char* dname, int rr_class,
                    int type, const unsigned char* data, int op) {
  w.name(dname, NS_QFIXEDSZ);
  w.u16(static_cast<unsigned>(type));
  w.u16(static_cast<unsigned>(rr_class));
  w.add_count(ns_s_qd);
  if (op == ns_o_query || data == nullptr) {
    return w.ok();
  }
  w.name(reinterpret_cast<const char*>(data), NS_RRFIXEDSZ);
  w.u16(ns_t_null);
  w.u16(static_cast<unsigned>(rr_class));
  w.u32(0);
  w.u16(0);
  w.add_count(ns_s_ar);
  return w.ok();
}

// Opcode 1: one answer record with the root as owner and the given data.
bool write_inverse(detail::wire_writer& w, int rr_class, int type,
                   const unsigned char* data, int datalen) {
  if (datalen < 0 || datalen > 0xffff || (data == nullptr && datalen > 0)) {
    return false;
  }
  w.u8(0);
  w.u16(static_cast<unsigned>(type));
  w.u16(static_cast<unsigned>(rr_class));
  w.u32(0);
  w.u16(static_cast<unsigned>(datalen));
  w.bytes(data, static_cast<std::size_t>(datalen));
  w.add_count(ns_s_an);
  return w.ok();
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
    return fail_int(EINVAL);
  }
  if (state->options & RES_DEBUG) {
    print_mkquery(op, dname, rr_class, type);
  }
  if (buf == nullptr || buflen < static_cast<int>(NS_HFIXEDSZ)) {
    return -1;
  }
  if (!write_header(state, buf, op)) {
    return -1;
  }
  // The table ends at its first null: the entries after it are never read.
  const unsigned char* dnptrs[kCompressionEntries];
  dnptrs[0] = buf;
  dnptrs[1] = nullptr;
  detail::wire_writer w(buf, static_cast<std::size_t>(buflen), dnptrs,
                        dnptrs + kCompressionEntries);
  w.skip(NS_HFIXEDSZ);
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
  return written ? static_cast<int>(w.length()) : -1;
}

}  // namespace nsw
