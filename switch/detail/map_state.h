// The lookup state as the lookup calls need it: the map of each kind made
// on first use. Internal to the switch.
#pragma once

#include <cerrno>
#include <cstring>
#include <memory>

#include <nsw/switch/irs.h>

namespace nsw::front_detail {

// True when `state` has the map in `field`, made on first use from the
// accessor's constructor slot `make`: every call on a state, classic or
// _p, finds its map there. A map that takes a resolver (`with_resolver`)
// gets the state's shared one, without release function, when it is made.
// False with errno EIO when there is no state, it lacks a resolver, or the
// map cannot be made (the next call tries again).
template <bool with_resolver, typename Map>
bool has_map(net_data* state, std::unique_ptr<Map> net_data::*field,
             std::unique_ptr<Map> (irs_acc::*make)() noexcept) noexcept {
  const bool resolver_ok =
      state != nullptr && (!with_resolver || state->resolver != nullptr);
  if (resolver_ok && state->*field == nullptr) {
    state->*field = (state->accessor.get()->*make)();
    if constexpr (with_resolver) {
      if (state->*field != nullptr) {
        (state->*field)->res_set(state->resolver, nullptr);
      }
    }
  }
  if (!resolver_ok || state->*field == nullptr) {
    errno = EIO;
    return false;
  }
  return true;
}

// True when `name` is the entry's name or one of its aliases, exactly.
inline bool names_entry(const char* entry_name, char* const* aliases,
                        const char* name) noexcept {
  if (entry_name != nullptr && std::strcmp(entry_name, name) == 0) {
    return true;
  }
  for (; aliases != nullptr && *aliases != nullptr; ++aliases) {
    if (std::strcmp(*aliases, name) == 0) {
      return true;
    }
  }
  return false;
}

}  // namespace nsw::front_detail
