// The classic network calls and their variants on an explicit lookup
// state. The maps return nwent records (address bytes and a prefix
// length); these calls turn them into netent with its right-aligned number,
// and answer numeric names themselves.
#include <sys/socket.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <nsw/addrtext/inet.h>
#include <nsw/resolver/herrno.h>
#include <nsw/switch/detail/map_state.h>
#include <nsw/switch/netdb.h>

namespace nsw {
namespace {

using detail::names_entry;

// A numeric name is kept up to this many characters.
constexpr std::size_t kMaxNumericName = 1025;

// The network entry storage (network_scratch): the entry returned, and
// for a numeric name its empty alias list and its name.
struct network_storage {
  netent entry;
  char* no_aliases[1];
  char name[kMaxNumericName + 1];
};

// The state's network map, made on first use.
bool usable(net_data* state) {
  return detail::state_map<irs_map_networks, true>(state) != nullptr;
}

irs_nw& networks(net_data& state) {
  return *state.maps.get<irs_map_networks>();
}

using stay_open = detail::stay_open<irs_map_networks, usable>;

// The last entries point into the storage (and into the map), so they are
// forgotten before it is released or reused: the stay-open cache must
// never read released storage.
void forget_last_network(net_data& state) {
  state.last_network = nullptr;
  state.last_nwent = nullptr;
}

void release_network_storage(net_data& state) {
  forget_last_network(state);
  state.network_scratch.reset();
}

// The storage for the next result, allocated on first use and reused for
// every later one; null with errno ENOMEM and h_errno NETDB_INTERNAL.
network_storage* network_storage_for(net_data& state) {
  forget_last_network(state);
  if (state.network_scratch == nullptr) {
    state.network_scratch.reset(std::malloc(sizeof(network_storage)));
    if (state.network_scratch == nullptr) {
      errno = ENOMEM;
      h_errno_set(state.resolver, NETDB_INTERNAL);
      return nullptr;
    }
  }
  return static_cast<network_storage*>(state.network_scratch.get());
}

// The number of the first ceil(bits / 8) address bytes, most significant
// first, with the host bits of its last byte cleared: 10.1 with 16 bits is
// 10 * 256 + 1, 192.168.16 with 20 bits is 0xc0a810.
std::uint32_t network_number(const nwent& network) {
  const int bits = network.n_length < 0    ? 0
                   : network.n_length > 32 ? 32
                                           : network.n_length;
  const auto* bytes = static_cast<const unsigned char*>(network.n_addr);
  std::uint32_t number = 0;
  for (int i = 0; i < (bits + 7) / 8; ++i) {
    number = number << 8 | bytes[i];
  }
  const int host_bits = (32 - bits) % 8;
  return number & ~((std::uint32_t{1} << host_bits) - 1);
}

// Stores the map's answer as the last entries: last_nwent as the map gave
// it, last_network converted (null for a miss or a family other than
// AF_INET).
netent* keep_network(net_data& state, nwent* network) {
  if (network == nullptr || network->n_addrtype != AF_INET) {
    forget_last_network(state);
    return nullptr;
  }
  network_storage* storage = network_storage_for(state);
  if (storage == nullptr) {
    return nullptr;
  }
  netent& entry = storage->entry;
  entry.n_name = network->n_name;
  entry.n_aliases = network->n_aliases;
  entry.n_addrtype = network->n_addrtype;
  entry.n_net = network_number(*network);
  state.last_nwent = network;
  state.last_network = &entry;
  return &entry;
}

// Without stay-open every lookup ends with the map's files closed.
netent* finish_lookup(net_data& state, nwent* network) {
  netent* entry = keep_network(state, network);
  if (!state.keep_open[irs_map_networks]) {
    endnetent_p(&state);
  }
  return entry;
}

// Digits and dots, starting with a digit and not ending with a dot.
bool is_numeric_name(const char* name) {
  const std::size_t length = std::strlen(name);
  return name[0] >= '0' && name[0] <= '9' && name[length - 1] != '.' &&
         std::strspn(name, "0123456789.") == length;
}

// The entry for a numeric name, made without asking the map; it is not
// kept as the last entry.
netent* numeric_network(net_data& state, const char* name) {
  const in_addr_t number = inet_network(name);
  if (number == INADDR_NONE) {
    h_errno_set(state.resolver, HOST_NOT_FOUND);
    return nullptr;
  }
  network_storage* storage = network_storage_for(state);
  if (storage == nullptr) {
    return nullptr;
  }
  std::strncpy(storage->name, name, kMaxNumericName);
  storage->name[kMaxNumericName] = '\0';
  storage->no_aliases[0] = nullptr;
  netent& entry = storage->entry;
  entry.n_name = storage->name;
  entry.n_aliases = storage->no_aliases;
  entry.n_addrtype = AF_INET;
  entry.n_net = number;
  return &entry;
}

// A number below 2^8, 2^16 or 2^24 is a network of that many leading
// bits; a full 32-bit number ending in a zero byte is narrowed by the
// class of its first byte.
int widen_network(std::uint32_t& net) {
  if (net < 0x100) {
    net <<= 24;
    return 8;
  }
  if (net < 0x10000) {
    net <<= 16;
    return 16;
  }
  if (net < 0x1000000) {
    net <<= 8;
    return 24;
  }
  const unsigned first = net >> 24;
  if ((net & 0xff) != 0 || first > 223) {
    return 32;
  }
  if (first >= 192 || (net >> 8 & 0xff) != 0) {
    return 24;
  }
  return first < 128 && (net >> 16 & 0xff) == 0 ? 8 : 16;
}

}  // namespace

netent* getnetent_p(net_data* state) noexcept {
  if (!usable(state)) {
    return nullptr;
  }
  return keep_network(*state, networks(*state).next());
}

netent* getnetbyname_p(const char* name, net_data* state) noexcept {
  if (!usable(state) || name == nullptr) {
    return nullptr;
  }
  if (const netent* last = state->last_network;
      state->keep_open[irs_map_networks] && last != nullptr &&
      names_entry(last->n_name, last->n_aliases, name)) {
    return state->last_network;
  }
  if (is_numeric_name(name)) {
    return numeric_network(*state, name);
  }
  return finish_lookup(*state, networks(*state).byname(name, AF_INET));
}

netent* getnetbyaddr_p(std::uint32_t net, int type, net_data* state) noexcept {
  if (!usable(state)) {
    return nullptr;
  }
  if (type != AF_INET) {
    errno = EAFNOSUPPORT;
    h_errno_set(state->resolver, NETDB_INTERNAL);
    return nullptr;
  }
  if (const netent* last = state->last_network;
      state->keep_open[irs_map_networks] && last != nullptr &&
      last->n_addrtype == type && last->n_net == net) {
    return state->last_network;
  }
  const int bits = widen_network(net);
  const unsigned char bytes[4] = {static_cast<unsigned char>(net >> 24),
                                  static_cast<unsigned char>(net >> 16),
                                  static_cast<unsigned char>(net >> 8),
                                  static_cast<unsigned char>(net)};
  return finish_lookup(*state, networks(*state).byaddr(bytes, bits, AF_INET));
}

void setnetent_p(int stayopen, net_data* state) noexcept {
  stay_open::set(state, stayopen, release_network_storage);
}

void endnetent_p(net_data* state) noexcept { stay_open::end(state); }

netent* getnetent() noexcept { return getnetent_p(net_data_init(nullptr)); }

netent* getnetbyname(const char* name) noexcept {
  return getnetbyname_p(name, net_data_init(nullptr));
}

netent* getnetbyaddr(std::uint32_t net, int type) noexcept {
  return getnetbyaddr_p(net, type, net_data_init(nullptr));
}

void setnetent(int stayopen) noexcept {
  setnetent_p(stayopen, net_data_init(nullptr));
}

void endnetent() noexcept { endnetent_p(net_data_init(nullptr)); }

}  // namespace nsw
