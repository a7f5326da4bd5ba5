// The generic host map. A miss goes on to the next rule when the rule says
// "continue", or when the source refused the connection (TRY_AGAIN with
// ECONNREFUSED); a temporary failure of an earlier source is reported in
// place of a later source's HOST_NOT_FOUND.

#include <netdb.h>

#include <cerrno>

#include <nsw/resolver/herrno.h>
#include <nsw/resolver/resolv.h>
#include <nsw/switch/gen/detail/gen_private.h>

namespace nsw::detail {

namespace {

class gen_ho final : public gen_map_base<irs_ho>, public pooled<gen_ho> {
 public:
  using gen_map_base::gen_map_base;
  ~gen_ho() override { minimize(); }

  hostent* byname(const char* name) noexcept override {
    return lookup([name](irs_ho& source) { return source.byname(name); });
  }
  hostent* byname2(const char* name, int af) noexcept override {
    return lookup(
        [name, af](irs_ho& source) { return source.byname2(name, af); });
  }
  hostent* byaddr(const void* addr, int len, int af) noexcept override {
    return lookup([addr, len, af](irs_ho& source) {
      return source.byaddr(addr, len, af);
    });
  }
  void minimize() noexcept override { close_sockets_and_minimize(); }

 private:
  template <typename Ask>
  hostent* lookup(Ask ask) noexcept;
};

// A source that could not even be reached: the next one may still answer.
bool refused(int herr, int err) {
  return herr == TRY_AGAIN && err == ECONNREFUSED;
}

template <typename Ask>
hostent* gen_ho::lookup(Ask ask) noexcept {
  res_state* state = resolver_.prepared();
  if (state == nullptr) {
    return nullptr;
  }
  // A walk that asks no source reports a miss, never an earlier success.
  h_errno_set(state, HOST_NOT_FOUND);
  int soft_error = 0;
  for (const irs_rule* r = walk_.first(); r != nullptr; r = walk_.after(*r)) {
    h_errno_set(state, NETDB_INTERNAL);
    errno = 0;
    if (hostent* entry = ask(walk_.source(*r))) {
      return entry;
    }
    const int err = errno;
    const int herr = h_errno;
    if (soft_error == 0 && herr != HOST_NOT_FOUND && herr != NETDB_INTERNAL) {
      soft_error = herr;
    }
    if (!continues(*r) && !refused(herr, err)) {
      break;
    }
  }
  if (soft_error != 0 && h_errno == HOST_NOT_FOUND) {
    h_errno_set(state, soft_error);
  }
  return nullptr;
}

}  // namespace

std::unique_ptr<irs_ho> make_gen_ho(const irs_rule* rules) noexcept {
  return new_irs_object<irs_ho, gen_ho>(rules);
}

}  // namespace nsw::detail
