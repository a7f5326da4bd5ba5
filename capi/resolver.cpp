// The resolver with C linkage: on a state the caller owns through an opaque
// handle (the C++ record is not a C type), and on the default state.
#include <nsw/nsw.h>

#include <netdb.h>

#include <cerrno>
#include <new>

#include <nsw/capi/detail/no_throw.h>
#include <nsw/resolver/herrno.h>
#include <nsw/resolver/resolv.h>

// C callers see only the forward declaration and can hold nothing but a pointer, so the members
// may change without touching the C header.
struct nsw_res_state {
  nsw::res_state state;  // value-initialised: "zero", holding no sockets
};

namespace {

using nsw::detail::no_throw;

// A query or search that threw reports as a lookup that failed inside the
// library: -1, with h_errno NETDB_INTERNAL and errno as no_throw left it.
template <typename Call>
int query_no_throw(nsw::res_state* state, Call&& call) noexcept {
  // The returned length cannot show whether the call threw, because -1 is also an ordinary failure
  // that has already set its own h_errno. The flag is cleared only after call() has returned, so
  // an exception leaves it true.
  bool threw = true;
  const int length = no_throw(-1, [&] {
    const int result = call();
    threw = false;
    return result;
  });
  // Example: call() throws std::bad_alloc, no_throw sets errno to ENOMEM and returns -1, threw is
  // still true and h_errno becomes NETDB_INTERNAL. A call that itself returns -1 skips this and
  // keeps its more exact code.
  if (threw) {
    nsw::h_errno_set(state, NETDB_INTERNAL);
  }
  return length;
}

}  // namespace

extern "C" {

nsw_res_state* nsw_res_state_new() noexcept {
  // The braces matter: they zero the state, which lets nsw_res_state_free run on a handle that was
  // never passed to nsw_res_ninit.
  auto* state = new (std::nothrow) nsw_res_state{};
  if (state == nullptr) {
    // The nothrow form of new reports failure by null and is not bound to set errno.
    errno = ENOMEM;
  }
  return state;
}

void nsw_res_state_free(nsw_res_state* state) noexcept {
  if (state == nullptr) {
    return;
  }
  // The sockets must be closed while the state still exists. Going through the wrapper keeps an
  // exception in, so the delete below is reached either way.
  nsw_res_nclose(state);
  delete state;
}

int nsw_res_ninit(nsw_res_state* state) noexcept {
  return no_throw(-1, [&] { return nsw::res_ninit(&state->state); });
}

int nsw_res_nquery(nsw_res_state* state, const char* name, int rr_class,
                   int type, unsigned char* answer, int anslen) noexcept {
  return query_no_throw(&state->state, [&] {
    return nsw::res_nquery(&state->state, name, rr_class, type, answer, anslen);
  });
}

int nsw_res_nsearch(nsw_res_state* state, const char* name, int rr_class,
                    int type, unsigned char* answer, int anslen) noexcept {
  return query_no_throw(&state->state, [&] {
    return nsw::res_nsearch(&state->state, name, rr_class, type, answer,
                            anslen);
  });
}

int nsw_res_nmkquery(nsw_res_state* state, int op, const char* dname,
                     int rr_class, int type, const unsigned char* data,
                     int datalen, const unsigned char* newrr,
                     unsigned char* buf, int buflen) noexcept {
  // Building a request reports through errno alone, so plain no_throw is enough and h_errno is not
  // touched here; nsw_res_nsend works the same way.
  return no_throw(-1, [&] {
    return nsw::res_nmkquery(&state->state, op, dname, rr_class, type, data,
                             datalen, newrr, buf, buflen);
  });
}

int nsw_res_nsend(nsw_res_state* state, const unsigned char* buf, int buflen,
                  unsigned char* ans, int anssiz) noexcept {
  return no_throw(-1, [&] {
    return nsw::res_nsend(&state->state, buf, buflen, ans, anssiz);
  });
}

void nsw_res_nclose(nsw_res_state* state) noexcept {
  // There is no result to carry a failure, so an exception shows only in errno.
  nsw::detail::no_throw_void([&] { nsw::res_nclose(&state->state); });
}

int nsw_res_init() noexcept {
  return no_throw(-1, [] { return nsw::res_init(); });
}

int nsw_res_query(const char* name, int rr_class, int type,
                  unsigned char* answer, int anslen) noexcept {
  // Passes the address of the default state, so that after an exception h_errno is recorded on the
  // state the query ran on. nsw_res_search and nsw_res_querydomain do likewise.
  return query_no_throw(&nsw::_res, [&] {
    return nsw::res_query(name, rr_class, type, answer, anslen);
  });
}

int nsw_res_search(const char* name, int rr_class, int type,
                   unsigned char* answer, int anslen) noexcept {
  return query_no_throw(&nsw::_res, [&] {
    return nsw::res_search(name, rr_class, type, answer, anslen);
  });
}

int nsw_res_querydomain(const char* name, const char* domain, int rr_class,
                        int type, unsigned char* answer, int anslen) noexcept {
  return query_no_throw(&nsw::_res, [&] {
    return nsw::res_querydomain(name, domain, rr_class, type, answer, anslen);
  });
}

int nsw_res_mkquery(int op, const char* dname, int rr_class, int type,
                    const unsigned char* data, int datalen,
                    const unsigned char* newrr, unsigned char* buf,
                    int buflen) noexcept {
  return no_throw(-1, [&] {
    return nsw::res_mkquery(op, dname, rr_class, type, data, datalen, newrr,
                            buf, buflen);
  });
}

int nsw_res_send(const unsigned char* buf, int buflen, unsigned char* ans,
                 int anssiz) noexcept {
  // As in nsw_res_nsend, an exception gives -1 and errno, with no h_errno set by the wrapper.
  return no_throw(-1, [&] { return nsw::res_send(buf, buflen, ans, anssiz); });
}

}  // extern "C"
