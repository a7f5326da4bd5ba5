// The classic calls: thin wrappers that run the calls on a state with
// `_res`, reached through classic_state().
#include <cstdio>

#include <nsw/dnswire/nameser.h>
#include <nsw/dnswire/ns_parse.h>
#include <nsw/resolver/internal/res_shared.h>
#include <nsw/resolver/res_sendsigned.h>
#include <nsw/resolver/resolv.h>

namespace nsw {

namespace detail {

res_state& classic_state() noexcept { return _res; }

res_state& classic_state_ready() noexcept {
  res_state& state = classic_state();
  // The bit is tested on every call, so clearing RES_INIT makes the next call initialise again.
  // The result of res_init is not looked at; the state is returned either way.
  if (!(state.options & RES_INIT)) res_init();
  return state;
}

}  // namespace detail

namespace {

using detail::classic_state;
using detail::classic_state_ready;

// The length of a message that lies within its first 512 bytes: the end
// of its last record as the header counts it, or 512 when the counts do
// not fit there.
int length_within_512(const unsigned char* msg) {
  // No length comes with the message, so the walk is bounded by the 512-byte packet size; that
  // many bytes must be readable at msg.
  const unsigned char* const eom = msg + NS_PACKETSZ;
  const unsigned char* p = msg + NS_HFIXEDSZ;
  // Sections lie in wire order, each starting where the last ended. With one question for a.bc and
  // no records, p starts at 12, passes 6 bytes of name and 4 of type and class, and the result is
  // 22.
  for (int s = ns_s_qd; s < ns_s_max; ++s) {
    // The section matters: a question has no TTL or data to skip, unlike a record.
    const int n = ns_skiprr(p, eom, static_cast<ns_sect>(s),
                            static_cast<int>(dns_header::count(msg, s)));
    if (n < 0) return static_cast<int>(NS_PACKETSZ);
    p += n;
  }
  return static_cast<int>(p - msg);
}

}  // namespace

int res_query(const char* name, int rr_class, int type, unsigned char* answer,
              int anslen) {
  return res_nquery(&classic_state_ready(), name, rr_class, type, answer,
                    anslen);
}

int res_search(const char* name, int rr_class, int type, unsigned char* answer,
               int anslen) {
  return res_nsearch(&classic_state_ready(), name, rr_class, type, answer,
                     anslen);
}

int res_querydomain(const char* name, const char* domain, int rr_class,
                    int type, unsigned char* answer, int anslen) {
  return res_nquerydomain(&classic_state_ready(), name, domain, rr_class, type,
                          answer, anslen);
}

int res_mkquery(int op, const char* dname, int rr_class, int type,
                const unsigned char* data, int datalen,
                const unsigned char* newrr, unsigned char* buf, int buflen) {
  return res_nmkquery(&classic_state_ready(), op, dname, rr_class, type, data,
                      datalen, newrr, buf, buflen);
}

int res_send(const unsigned char* buf, int buflen, unsigned char* ans,
             int anssiz) {
  return res_nsend(&classic_state_ready(), buf, buflen, ans, anssiz);
}

int res_sendsigned(const unsigned char* msg, int msglen, const ns_tsig_key* key,
                   unsigned char* answer, int anslen) {
  return res_nsendsigned(&classic_state_ready(), msg, msglen, key, answer,
                         anslen);
}

void fp_nquery(const unsigned char* msg, int msglen, FILE* file) {
  res_pquery(&classic_state_ready(), msg, msglen, file);
}

void fp_query(const unsigned char* msg, FILE* file) {
  // A null message gets length 0, so its header is not read for counts.
  fp_nquery(msg, msg == nullptr ? 0 : length_within_512(msg), file);
}

void p_query(const unsigned char* msg) { fp_query(msg, stdout); }

const char* hostalias(const char* name) {
  // One buffer per thread: an alias returned in it lasts until the thread's next call here, so
  // copy it to keep it.
  thread_local char buffer[NS_MAXDNAME];
  return res_hostalias(&classic_state(), name, buffer, sizeof buffer);
}

int res_isourserver(const sockaddr_in* address) {
  return res_ourserver_p(&classic_state(), address);
}

void res_close() { res_nclose(&classic_state()); }

// Set a hook after the state is initialised: res_configure puts the hooks back to their defaults,
// and this call does not initialise by itself.
void res_send_setqhook(res_send_qhook hook) { classic_state().qhook = hook; }

void res_send_setrhook(res_send_rhook hook) { classic_state().rhook = hook; }

}  // namespace nsw
