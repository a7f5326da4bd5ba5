// The classic netgroup calls and their variants on an explicit lookup
// state. Netgroups have no stay-open flag and no cache.
#include <nsw/switch/detail/map_state.h>
#include <nsw/switch/netdb.h>

namespace nsw {
namespace {

// The state's netgroup map, made on first use (again after endnetgrent).
bool usable(net_data* state) {
  return detail::state_map<irs_map_netgroup, false>(state) != nullptr;
}

irs_ng& netgroups(net_data& state) {
  return *state.maps.get<irs_map_netgroup>();
}

}  // namespace

void setnetgrent_p(const char* group, net_data* state) noexcept {
  if (usable(state)) {
    netgroups(*state).rewind(group);
  }
}

int getnetgrent_p(const char** host, const char** user, const char** domain,
                  net_data* state) noexcept {
  if (!usable(state) || host == nullptr || user == nullptr ||
      domain == nullptr) {
    return 0;
  }
  return netgroups(*state).next(host, user, domain) == 1 ? 1 : 0;
}

// Only 1 is membership: a source that cannot answer (-1) admits nobody.
int innetgr_p(const char* group, const char* host, const char* user,
              const char* domain, net_data* state) noexcept {
  if (!usable(state) || group == nullptr) {
    return 0;
  }
  return netgroups(*state).test(group, host, user, domain) > 0 ? 1 : 0;
}

void endnetgrent_p(net_data* state) noexcept {
  if (state != nullptr) {
    state->maps.get<irs_map_netgroup>().reset();
  }
}

void setnetgrent(const char* group) noexcept {
  setnetgrent_p(group, net_data_init(nullptr));
}

int getnetgrent(const char** host, const char** user,
                const char** domain) noexcept {
  return getnetgrent_p(host, user, domain, net_data_init(nullptr));
}

int innetgr(const char* group, const char* host, const char* user,
            const char* domain) noexcept {
  return innetgr_p(group, host, user, domain, net_data_init(nullptr));
}

// Closes the map without making one first only to close it.
void endnetgrent() noexcept { endnetgrent_p(net_data_init(nullptr)); }

}  // namespace nsw
