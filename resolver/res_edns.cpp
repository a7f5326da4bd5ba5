// EDNS0: the OPT record a query carries under RES_USE_EDNS0, and the retry
// without it when a server answers as one that does not know the record.

#include <nsw/resolver/detail/res_edns.h>

#include <algorithm>
#include <cstring>
#include <new>

#include <nsw/dnswire/nameser.h>
#include <nsw/dnswire/ns_parse.h>
#include <nsw/resolver/detail/res_debug.h>
#include <nsw/resolver/detail/res_send_call.h>
#include <nsw/resolver/internal/res_send_many.h>

namespace nsw::detail {

namespace {

// Where the OPT record that ends `query` starts (its owner, the root), or
// -1 when the last record of the message is no such record.
int opt_record_start(const unsigned char* query, int length) {
  ns_msg handle;
  if (ns_initparse(query, length, &handle) < 0) {
    return -1;
  }
  const unsigned additional = ns_msg_count(handle, ns_s_ar);
  ns_record rr;
  if (additional == 0 ||
      ns_parserr(&handle, ns_s_ar, static_cast<int>(additional - 1), &rr) !=
          0) {
    return -1;
  }
  const long start = (rr.rdata - query) - static_cast<long>(NS_RRFIXEDSZ) - 1;
  if (rr.type != ns_t_opt || rr.name[0] != '\0' || start < 0 ||
      query[start] != 0 || rr.rdata + rr.rdlength != query + length) {
    return -1;
  }
  return static_cast<int>(start);
}

// The payload the state's queries offer at most.
unsigned state_payload(const res_state& state) {
  return state.edns_payload != 0 ? state.edns_payload : RES_EDNS_PAYLOAD;
}

}  // namespace

unsigned offered_payload(const res_state& state, int anslen) {
  const unsigned payload = state_payload(state);
  const unsigned room = anslen > 0 ? static_cast<unsigned>(anslen) : 0;
  return std::clamp(std::min(payload, room), RES_EDNS_PAYLOAD_MIN,
                    RES_EDNS_PAYLOAD_MAX);
}

int add_opt_record(unsigned char* buf, int length, int size, unsigned payload) {
  if (length < static_cast<int>(NS_HFIXEDSZ) ||
      size - length < kOptRecordSize) {
    return -1;
  }
  unsigned char* rr = buf + length;
  std::memset(rr, 0, kOptRecordSize);  // root owner, TTL 0, no data
  ns_put16(ns_t_opt, rr + 1);
  ns_put16(payload, rr + 3);  // the class carries the payload
  dns_header::set_count(buf, ns_s_ar, dns_header::arcount(buf) + 1);
  return length + kOptRecordSize;
}

bool drop_refused_opt(const res_state* state, send_item& item,
                      const unsigned char* answer) {
  const unsigned rcode = dns_header::rcode(answer);
  if (!(state->options & RES_USE_EDNS0) || item.opt_dropped ||
      (rcode != ns_r_formerr && rcode != ns_r_notimpl &&
       rcode != ns_r_servfail)) {
    return false;
  }
  const int start = opt_record_start(item.query, item.query_length);
  if (start < 0) {
    return false;
  }
  try {
    item.plain.assign(item.query, item.query + start);
  } catch (const std::bad_alloc&) {
    return false;  // the answer stands as it is
  }
  dns_header::set_count(item.plain.data(), ns_s_ar,
                        dns_header::arcount(item.plain.data()) - 1);
  item.query = item.plain.data();
  item.query_length = start;
  item.opt_dropped = true;
  NSW_TRACE(state, ";; EDNS0 refused: asking again without it\n");
  return true;
}

}  // namespace nsw::detail

namespace nsw {

int res_answer_size(const res_state& state, int classic) {
  if (!(state.options & RES_USE_EDNS0)) {
    return classic;
  }
  return std::max(classic, static_cast<int>(detail::state_payload(state)));
}

}  // namespace nsw
