// The classic service calls and their variants on an explicit lookup
// state.
#include <cstring>

#include <nsw/switch/detail/map_state.h>
#include <nsw/switch/netdb.h>

namespace nsw {
namespace {

using detail::names_entry;

// The state's service map, made on first use.
bool usable(net_data* state) {
  return detail::state_map<irs_map_services, true>(state) != nullptr;
}

irs_sv& services(net_data& state) {
  return *state.maps.get<irs_map_services>();
}

using stay_open = detail::stay_open<irs_map_services, usable>;

// The last entry, when the map stays open and it is of protocol `proto`
// (null: any).
const servent* cached(const net_data& state, const char* proto) {
  const servent* last =
      state.keep_open[irs_map_services] ? state.last_service : nullptr;
  if (last == nullptr ||
      (proto != nullptr && std::strcmp(last->s_proto, proto) != 0)) {
    return nullptr;
  }
  return last;
}

}  // namespace

servent* getservent_p(net_data* state) noexcept {
  if (!usable(state)) {
    return nullptr;
  }
  state->last_service = services(*state).next();
  return state->last_service;
}

servent* getservbyname_p(const char* name, const char* proto,
                         net_data* state) noexcept {
  if (!usable(state) || name == nullptr) {
    return nullptr;
  }
  if (const servent* last = cached(*state, proto);
      last != nullptr && names_entry(last->s_name, last->s_aliases, name)) {
    return state->last_service;
  }
  state->last_service = services(*state).byname(name, proto);
  servent* entry = state->last_service;
  if (!state->keep_open[irs_map_services]) {
    endservent_p(state);
  }
  return entry;
}

// Unlike the other lookups this one leaves the file open, whatever the
// stay-open flag: it stays open until endservent or the next getservbyname
// without stay-open.
servent* getservbyport_p(int port, const char* proto,
                         net_data* state) noexcept {
  if (!usable(state)) {
    return nullptr;
  }
  if (const servent* last = cached(*state, proto);
      last != nullptr && last->s_port == port) {
    return state->last_service;
  }
  state->last_service = services(*state).byport(port, proto);
  return state->last_service;
}

void setservent_p(int stayopen, net_data* state) noexcept {
  stay_open::set(state, stayopen);
}

void endservent_p(net_data* state) noexcept { stay_open::end(state); }

servent* getservent() noexcept { return getservent_p(net_data_init(nullptr)); }

servent* getservbyname(const char* name, const char* proto) noexcept {
  return getservbyname_p(name, proto, net_data_init(nullptr));
}

servent* getservbyport(int port, const char* proto) noexcept {
  return getservbyport_p(port, proto, net_data_init(nullptr));
}

void setservent(int stayopen) noexcept {
  setservent_p(stayopen, net_data_init(nullptr));
}

void endservent() noexcept { endservent_p(net_data_init(nullptr)); }

}  // namespace nsw
