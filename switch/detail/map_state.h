// The lookup state as the network, protocol, service and netgroup calls
// need it. Internal to the switch.
#pragma once

#include <cerrno>
#include <cstring>
#include <memory>

#include <nsw/switch/irs.h>

namespace nsw::front_detail {

// The process-wide lookup state with the map in `field` made from the
// accessor's constructor slot `make`; a map that takes a resolver
// (`with_resolver`) gets the state's shared one, without release function,
// when it is made. Null with errno EIO when the state, its resolver or the
// map cannot be had (the next call tries again).
template <bool with_resolver, typename Map>
net_data* map_state(std::unique_ptr<Map> net_data::*field,
                    std::unique_ptr<Map> (irs_acc::*make)() noexcept) noexcept {
  net_data* state = net_data_init(nullptr);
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
    return nullptr;
  }
  return state;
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
