// The generic network map. A miss goes on to the next rule when the rule
// says "continue" or the source failed temporarily (TRY_AGAIN), whatever
// errno says.

#include <netdb.h>

#include <nsw/resolver/herrno.h>
#include <nsw/resolver/resolv.h>
#include <nsw/switch/gen/detail/gen_private.h>

namespace nsw::detail {

namespace {

class gen_nw final : public gen_map_base<irs_nw>, public pooled<gen_nw> {
 public:
  using gen_map_base::gen_map_base;
  ~gen_nw() override { minimize(); }

  nwent* byname(const char* name, int af) noexcept override {
    return lookup(
        [name, af](irs_nw& source) { return source.byname(name, af); });
  }
  nwent* byaddr(const void* addr, int bits, int af) noexcept override {
    return lookup([addr, bits, af](irs_nw& source) {
      return source.byaddr(addr, bits, af);
    });
  }
  void minimize() noexcept override { close_sockets_and_minimize(); }

 private:
  template <typename Ask>
  nwent* lookup(Ask ask) noexcept;
};

template <typename Ask>
nwent* gen_nw::lookup(Ask ask) noexcept {
  res_state* state = resolver_.prepared();
  if (state == nullptr) {
    return nullptr;
  }
  // A walk that asks no source reports a miss, never an earlier success.
  h_errno_set(state, HOST_NOT_FOUND);
  for (const irs_rule* r = walk_.first(); r != nullptr; r = walk_.after(*r)) {
    h_errno_set(state, NETDB_INTERNAL);
    if (nwent* entry = ask(walk_.source(*r))) {
      return entry;
    }
    if (!continues(*r) && h_errno != TRY_AGAIN) {
      break;
    }
  }
  return nullptr;
}

}  // namespace

std::unique_ptr<irs_nw> make_gen_nw(const irs_rule* rules) noexcept {
  return new_irs_object<irs_nw, gen_nw>(rules);
}

}  // namespace nsw::detail
