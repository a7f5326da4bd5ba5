// The classic protocol calls and their variants on an explicit lookup
// state.
#include <nsw/switch/detail/map_state.h>
#include <nsw/switch/netdb.h>

namespace nsw {
namespace {

using detail::names_entry;

// The state's protocol map, made on first use.
bool usable(net_data* state) {
  return detail::state_map<irs_map_protocols, true>(state) != nullptr;
}

irs_pr& protocols(net_data& state) {
  return *state.maps.get<irs_map_protocols>();
}

using stay_open = detail::stay_open<irs_map_protocols, usable>;

// The last entry answers when the map stays open.
const protoent* cached(const net_data& state) {
  return state.keep_open[irs_map_protocols] ? state.last_protocol : nullptr;
}

// Without stay-open every lookup ends with the map's file closed.
protoent* finish_lookup(net_data& state, protoent* entry) {
  state.last_protocol = entry;
  if (!state.keep_open[irs_map_protocols]) {
    endprotoent_p(&state);
  }
  return entry;
}

}  // namespace

protoent* getprotoent_p(net_data* state) noexcept {
  if (!usable(state)) {
    return nullptr;
  }
  state->last_protocol = protocols(*state).next();
  return state->last_protocol;
}

protoent* getprotobyname_p(const char* name, net_data* state) noexcept {
  if (!usable(state) || name == nullptr) {
    return nullptr;
  }
  if (const protoent* last = cached(*state);
      last != nullptr && names_entry(last->p_name, last->p_aliases, name)) {
    return state->last_protocol;
  }
  return finish_lookup(*state, protocols(*state).byname(name));
}

protoent* getprotobynumber_p(int number, net_data* state) noexcept {
  if (!usable(state)) {
    return nullptr;
  }
  if (const protoent* last = cached(*state);
      last != nullptr && last->p_proto == number) {
    return state->last_protocol;
  }
  return finish_lookup(*state, protocols(*state).bynumber(number));
}

void setprotoent_p(int stayopen, net_data* state) noexcept {
  stay_open::set(state, stayopen);
}

void endprotoent_p(net_data* state) noexcept { stay_open::end(state); }

protoent* getprotoent() noexcept {
  return getprotoent_p(net_data_init(nullptr));
}

protoent* getprotobyname(const char* name) noexcept {
  return getprotobyname_p(name, net_data_init(nullptr));
}

protoent* getprotobynumber(int number) noexcept {
  return getprotobynumber_p(number, net_data_init(nullptr));
}

void setprotoent(int stayopen) noexcept {
  setprotoent_p(stayopen, net_data_init(nullptr));
}

void endprotoent() noexcept { endprotoent_p(net_data_init(nullptr)); }

}  // namespace nsw
