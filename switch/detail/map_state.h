// The lookup state as the lookup calls need it: the map of each kind made
// on first use. Internal to the switch.
#pragma once

#include <cerrno>
#include <memory>

#include <nsw/support/internal/failure.h>
#include <nsw/switch/internal/entry_names.h>
#include <nsw/switch/irs.h>

namespace nsw::detail {

// The map of kind `Kind` of `state`, made on first use from the accessor:
// every call on a state, classic or _p, finds its map there. A map that
// takes a resolver (`with_resolver`) gets the state's shared one, without
// release function, when it is made. Null with errno EIO when there is no
// state, it lacks a resolver, or the map cannot be made (the next call
// tries again).
template <int Kind, bool with_resolver>
irs_map<Kind>* state_map(net_data* state) noexcept {
  if (state == nullptr || (with_resolver && state->resolver == nullptr)) {
    return fail_null(EIO);
  }
  std::unique_ptr<irs_map<Kind>>& slot = state->maps.get<Kind>();
  if (slot == nullptr && state->maps.make<Kind>(*state->accessor) != nullptr) {
    if constexpr (with_resolver) {
      slot->res_set(state->resolver, nullptr);
    }
  }
  if (slot == nullptr) {
    errno = EIO;
  }
  return slot.get();
}

// The stay-open calls of a map kind, over its front end's check `usable`
// (which makes the map). set*ent rewinds the map after `forget` has
// dropped what points into earlier results; with stay-open the map stays
// open across lookups, without it the resolver's sockets are closed at
// once. end*ent releases what the map holds open.
template <int Kind, bool (*usable)(net_data*)>
struct stay_open {
  static void set(net_data* state, int stayopen,
                  void (*forget)(net_data&) = nullptr) noexcept {
    if (!usable(state)) {
      return;
    }
    if (forget != nullptr) {
      forget(*state);
    }
    state->maps.get<Kind>()->rewind();
    state->keep_open[Kind] = stayopen != 0;
    if (stayopen == 0) {
      net_data_minimize(state);
    }
  }
  static void end(net_data* state) noexcept {
    if (usable(state)) {
      state->maps.get<Kind>()->minimize();
    }
  }
};

}  // namespace nsw::detail
