// The classic host calls and their variants on an explicit lookup state.
#include <nsw/switch/netdb.h>

#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include <nsw/addrtext/inet.h>
#include <nsw/dnswire/ns_name.h>
#include <nsw/resolver/herrno.h>
#include <nsw/resolver/resolv.h>
#include <nsw/switch/detail/host_state.h>
#include <nsw/switch/detail/map_state.h>

namespace nsw {
namespace {

// A host alias (HOSTALIASES) is at most this long.
constexpr std::size_t kAliasSize = 1025;

// The entry made for a literal address, in one block that the lookup state
// keeps (host_scratch) until the next literal or sethostent.
struct literal_host {
  // Room for just the terminating null, as a literal has no aliases. The entry's pointers lead
  // back into this same block, so they last only as long as the block does.
  char* aliases[1];
  char* addresses[2];
  // Sixteen bytes hold either family, which lets an IPv4 address be widened in place.
  alignas(std::uint32_t) unsigned char address[16];
  char name[kAliasSize + 1];
  hostent entry;
};

// The state's host map, made on first use; without it, errno EIO and
// h_errno NETDB_INTERNAL (when the state has a resolver to hold it).
bool usable(net_data* state) {
  if (detail::state_map<irs_map_hosts, true>(state) != nullptr) {
    return true;
  }
  // The state itself may be null here, so both pointers are tested before h_errno is stored.
  if (state != nullptr && state->resolver != nullptr) {
    h_errno_set(state->resolver, NETDB_INTERNAL);
  }
  return false;
}

// Dereferences the map unchecked, so usable() must have returned true for this state first.
irs_ho& hosts(net_data& state) { return *state.maps.get<irs_map_hosts>(); }

using stay_open = detail::stay_open<irs_map_hosts, usable>;

bool use_inet6(const net_data& state) {
  return (state.resolver->options & RES_USE_INET6) != 0;
}

bool is_name_of(const hostent& entry, const char* name) {
  // Only a result of 1 is a match; any other counts as a different name.
  if (entry.h_name != nullptr && ns_samename(name, entry.h_name) == 1) {
    return true;
  }
  for (char** alias = entry.h_aliases; alias != nullptr && *alias != nullptr;
       ++alias) {
    if (ns_samename(name, *alias) == 1) {
      return true;
    }
  }
  return false;
}

bool holds_address(const hostent& entry, const void* addr, int len) {
  // The lengths must agree before memcmp reads len bytes from both sides. The length also keeps
  // the families apart, 4 bytes against 16.
  if (entry.h_length != len || entry.h_addr_list == nullptr) {
    return false;
  }
  for (char** address = entry.h_addr_list; *address != nullptr; ++address) {
    if (std::memcmp(*address, addr, static_cast<std::size_t>(len)) == 0) {
      return true;
    }
  }
  return false;
}

hostent* cached_by_name(const net_data& state, const char* name, int af) {
  const hostent* last = state.last_host;
  // The last entry answers again only while stay-open is set, and only for the family it was
  // stored with.
  if (state.keep_open[irs_map_hosts] && last != nullptr &&
      last->h_addrtype == af && is_name_of(*last, name)) {
    return state.last_host;
  }
  return nullptr;
}

hostent* cached_by_address(const net_data& state, const void* addr, int len) {
  const hostent* last = state.last_host;
  if (state.keep_open[irs_map_hosts] && last != nullptr &&
      holds_address(*last, addr, len)) {
    return state.last_host;
  }
  return nullptr;
}

// Without stay-open every lookup ends with the host map's files closed.
hostent* finish_lookup(net_data& state) {
  if (!state.keep_open[irs_map_hosts]) {
    endhostent_p(&state);
  }
  return state.last_host;
}

enum class literal_outcome { not_literal, entry, failed };

literal_host* literal_storage(net_data& state) {
  // The block is raw memory and is reused, so literal_host_entry sets every hostent field each
  // time, and a new literal overwrites the entry returned for the one before.
  if (state.host_scratch == nullptr) {
    state.host_scratch.reset(std::malloc(sizeof(literal_host)));
  }
  return static_cast<literal_host*>(state.host_scratch.get());
}

// Answers `name` itself when it is an address of family `af`.
literal_outcome literal_host_entry(net_data& state, const char* name, int af,
                                   hostent*& result) {
  literal_host* storage = literal_storage(state);
  // Storage comes first because inet_pton writes straight into it. Running out of memory therefore
  // fails the lookup of an ordinary name too.
  if (storage == nullptr) {
    errno = ENOMEM;
    h_errno_set(state.resolver, NETDB_INTERNAL);
    return literal_outcome::failed;
  }
  // An unsupported family (-1) and text that is no address (0) are treated alike: the caller goes
  // on to ask the map.
  if (inet_pton(af, name, storage->address) != 1) {
    h_errno_set(state.resolver, HOST_NOT_FOUND);
    return literal_outcome::not_literal;
  }
  std::strncpy(storage->name, name, kAliasSize);
  // strncpy leaves no terminator when the name fills all kAliasSize characters; the array has one
  // byte more for it.
  storage->name[kAliasSize] = '\0';
  // With RES_USE_INET6 the four bytes are rewritten in place as a 16-byte IPv4-mapped address. af
  // changes with them, so that h_addrtype and h_length below describe the new form.
  if (af == AF_INET && use_inet6(state)) {
    map_v4v6_address(storage->address, storage->address);
    af = AF_INET6;
  }
  storage->aliases[0] = nullptr;
  storage->addresses[0] = reinterpret_cast<char*>(storage->address);
  storage->addresses[1] = nullptr;
  hostent& entry = storage->entry;
  entry.h_name = storage->name;
  entry.h_aliases = storage->aliases;
  entry.h_addrtype = af;
  entry.h_length = af == AF_INET ? 4 : 16;
  entry.h_addr_list = storage->addresses;
  h_errno_set(state.resolver, NETDB_SUCCESS);
  result = &entry;
  return literal_outcome::entry;
}

}  // namespace

net_data* host_state() noexcept {
  net_data* state = net_data_init(nullptr);
  return usable(state) ? state : nullptr;
}

hostent* gethostbyname_p(const char* name, net_data* state) noexcept {
  if (!usable(state)) {
    return nullptr;
  }
  if (use_inet6(*state)) {
    // Any failure of the IPv6 try, not just a miss, leads on to the IPv4 one.
    if (hostent* entry = gethostbyname2_p(name, AF_INET6, state)) {
      return entry;
    }
  }
  return gethostbyname2_p(name, AF_INET, state);
}

hostent* gethostbyname2_p(const char* name, int af, net_data* state) noexcept {
  if (!usable(state) || name == nullptr) {
    return nullptr;
  }
  // The cache is asked with the name as the caller gave it, before HOSTALIASES can replace it.
  if (hostent* cached = cached_by_name(*state, name, af)) {
    return cached;
  }
  char alias[kAliasSize];
  // Only names without a dot are looked up as aliases. The name may then point into the local
  // buffer; literal_host_entry copies it, so a literal entry does not depend on that buffer.
  if (std::strchr(name, '.') == nullptr) {
    if (const char* target =
            res_hostalias(state->resolver, name, alias, sizeof alias)) {
      name = target;
    }
  }
  hostent* literal = nullptr;
  // A literal returns directly: it neither becomes last_host nor closes the map's files through
  // finish_lookup.
  switch (literal_host_entry(*state, name, af, literal)) {
    case literal_outcome::entry:
      return literal;
    case literal_outcome::failed:
      return nullptr;
    case literal_outcome::not_literal:
      break;
  }
  state->last_host = hosts(*state).byname2(name, af);
  return finish_lookup(*state);
}

hostent* gethostbyaddr_p(const void* addr, int len, int af,
                         net_data* state) noexcept {
  // A negative length has to stop here, since holds_address converts it to size_t for memcmp.
  if (!usable(state) || addr == nullptr || len < 0) {
    return nullptr;
  }
  if (hostent* cached = cached_by_address(*state, addr, len)) {
    return cached;
  }
  state->last_host = hosts(*state).byaddr(addr, len, af);
  return finish_lookup(*state);
}

hostent* gethostent_p(net_data* state) noexcept {
  if (!usable(state)) {
    return nullptr;
  }
  hostent* entry = nullptr;
  // Passes over IPv6 entries unless RES_USE_INET6 is set; the null at the end of the map also ends
  // the loop and clears last_host.
  do {
    entry = hosts(*state).next();
  } while (entry != nullptr && entry->h_addrtype == AF_INET6 &&
           !use_inet6(*state));
  state->last_host = entry;
  return entry;
}

void sethostent_p(int stayopen, net_data* state) noexcept {
  // The callback releases the literal block, so an entry returned earlier for a literal address
  // must not be used after this call.
  stay_open::set(state, stayopen,
                 [](net_data& held) { held.host_scratch.reset(); });
}

void endhostent_p(net_data* state) noexcept { stay_open::end(state); }

hostent* gethostbyname(const char* name) noexcept {
  return gethostbyname_p(name, net_data_init(nullptr));
}

hostent* gethostbyname2(const char* name, int af) noexcept {
  return gethostbyname2_p(name, af, net_data_init(nullptr));
}

hostent* gethostbyaddr(const void* addr, int len, int af) noexcept {
  return gethostbyaddr_p(addr, len, af, net_data_init(nullptr));
}

hostent* gethostent() noexcept { return gethostent_p(net_data_init(nullptr)); }

// The setting belongs to the state that net_data_init(nullptr) returns, so it affects later calls
// only where they work on that same state.
void sethostent(int stayopen) noexcept {
  sethostent_p(stayopen, net_data_init(nullptr));
}

void endhostent() noexcept { endhostent_p(net_data_init(nullptr)); }

}  // namespace nsw
