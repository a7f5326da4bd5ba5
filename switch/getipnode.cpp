// The node calls: host entries that the caller owns, IPv6 and IPv4 answers
// merged into one.
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include <nsw/addrtext/inet.h>
#include <nsw/resolver/resolv.h>
#include <nsw/support/memcluster.h>
#include <nsw/switch/detail/host_state.h>
#include <nsw/switch/internal/address_family.h>
#include <nsw/switch/internal/both_families.h>
#include <nsw/switch/internal/interfaces.h>
#include <nsw/switch/netdb.h>

namespace nsw {
namespace {

std::size_t count_of(char** list) {
  std::size_t count = 0;
  for (; list != nullptr && list[count] != nullptr; ++count) {
  }
  return count;
}

std::size_t array_bytes(std::size_t count) {
  return (count + 1) * sizeof(char*);
}

// Releases what an entry holds, given how many slots its two arrays were
// made with; slots not yet filled are null. Every block goes back with the
// size it was taken with.
void release_entry(hostent* entry, std::size_t addresses, std::size_t aliases) {
  if (entry->h_addr_list != nullptr) {
    for (std::size_t i = 0; i < addresses; ++i) {
      if (entry->h_addr_list[i] != nullptr) {
        memput(entry->h_addr_list[i],
               static_cast<std::size_t>(
                   detail::host_address_size(entry->h_addrtype)));
      }
    }
    memput(entry->h_addr_list, array_bytes(addresses));
  }
  if (entry->h_aliases != nullptr) {
    for (std::size_t i = 0; i < aliases; ++i) {
      if (entry->h_aliases[i] != nullptr) {
        memput(entry->h_aliases[i], std::strlen(entry->h_aliases[i]) + 1);
      }
    }
    memput(entry->h_aliases, array_bytes(aliases));
  }
  if (entry->h_name != nullptr) {
    memput(entry->h_name, std::strlen(entry->h_name) + 1);
  }
  memput(entry, sizeof(hostent));
}

char* copy_text(const char* text) {
  const std::size_t size = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(memget(size));
  if (copy != nullptr) {
    std::memcpy(copy, text, size);
  }
  return copy;
}

char** zeroed_array(std::size_t count) {
  void* block = memget(array_bytes(count));
  if (block != nullptr) {
    std::memset(block, 0, array_bytes(count));
  }
  return static_cast<char**>(block);
}

// ::ffff:a.b.c.d
bool is_v4_mapped(const unsigned char* a) {
  static constexpr unsigned char kPrefix[12] = {0, 0, 0, 0, 0,    0,
                                                0, 0, 0, 0, 0xff, 0xff};
  return std::memcmp(a, kPrefix, sizeof kPrefix) == 0;
}

// Writes one address of `source` in the form of family `af`: an IPv4
// address becomes IPv4-mapped for AF_INET6, and a mapped address gives its
// IPv4 address for AF_INET.
void put_address(unsigned char* dst, int af, const hostent& source,
                 const char* address) {
  const auto* src = reinterpret_cast<const unsigned char*>(address);
  if (af == AF_INET6 && source.h_addrtype == AF_INET) {
    map_v4v6_address(src, dst);
    return;
  }
  const auto size = static_cast<std::size_t>(detail::host_address_size(af));
  std::memset(dst, 0, size);
  if (af == AF_INET && source.h_length == 16) {
    std::memcpy(dst, is_v4_mapped(src) ? src + 12 : src, size);
    return;
  }
  // Never more than the source has.
  const auto have = static_cast<std::size_t>(std::max(source.h_length, 0));
  std::memcpy(dst, src, std::min(size, have));
}

// Copies the addresses of `source` into slots [next, ...) of the entry.
bool copy_addresses(hostent& entry, std::size_t& next, const hostent* source) {
  if (source == nullptr) {
    return true;
  }
  const auto size = static_cast<std::size_t>(entry.h_length);
  for (char** address = source->h_addr_list; *address != nullptr; ++address) {
    auto* block = static_cast<unsigned char*>(memget(size));
    if (block == nullptr) {
      return false;
    }
    put_address(block, entry.h_addrtype, *source, *address);
    entry.h_addr_list[next++] = reinterpret_cast<char*>(block);
  }
  return true;
}

bool copy_aliases(hostent& entry, char** aliases) {
  for (std::size_t i = 0; aliases != nullptr && aliases[i] != nullptr; ++i) {
    if ((entry.h_aliases[i] = copy_text(aliases[i])) == nullptr) {
      return false;
    }
  }
  return true;
}

// One caller-owned entry of family `af` from up to two entries: the
// addresses of both, the name and aliases of the first present.
hostent* merge_host_entries(const hostent* he1, const hostent* he2, int af,
                            int* error) {
  const std::size_t addresses =
      (he1 != nullptr ? count_of(he1->h_addr_list) : 0) +
      (he2 != nullptr ? count_of(he2->h_addr_list) : 0);
  if (addresses == 0) {
    *error = NO_ADDRESS;
    return nullptr;
  }
  const hostent* named = he1 != nullptr ? he1 : he2;
  const std::size_t aliases = count_of(named->h_aliases);
  auto* entry = static_cast<hostent*>(memget(sizeof(hostent)));
  if (entry == nullptr) {
    *error = NO_RECOVERY;
    return nullptr;
  }
  *entry = hostent{};
  entry->h_addrtype = af;
  entry->h_length = detail::host_address_size(af);
  std::size_t next = 0;
  const bool built =
      (entry->h_addr_list = zeroed_array(addresses)) != nullptr &&
      copy_addresses(*entry, next, he1) && copy_addresses(*entry, next, he2) &&
      (entry->h_aliases = zeroed_array(aliases)) != nullptr &&
      copy_aliases(*entry, named->h_aliases) &&
      (entry->h_name =
           copy_text(named->h_name != nullptr ? named->h_name : "")) != nullptr;
  if (!built) {
    release_entry(entry, addresses, aliases);
    *error = NO_RECOVERY;
    return nullptr;
  }
  *error = NETDB_SUCCESS;
  return entry;
}

// Clears RES_USE_INET6 for the lookups of one node call and puts the
// options back when the call returns, whatever the path.
class inet6_cleared {
 public:
  explicit inet6_cleared(res_state* state)
      : state_(state), saved_(state->options) {
    state_->options &= ~RES_USE_INET6;
  }
  ~inet6_cleared() { state_->options = saved_; }
  inet6_cleared(const inet6_cleared&) = delete;
  inet6_cleared& operator=(const inet6_cleared&) = delete;

 private:
  res_state* state_;
  unsigned long saved_;
};

// An entry of one literal address, merged into a caller-owned entry.
hostent* literal_node(const char* name, int family, unsigned char* address,
                      int af, int* error) {
  char* addresses[2] = {reinterpret_cast<char*>(address), nullptr};
  char* aliases[1] = {nullptr};
  hostent literal{};
  literal.h_name = const_cast<char*>(name);
  literal.h_aliases = aliases;
  literal.h_addrtype = family;
  literal.h_length = detail::host_address_size(family);
  literal.h_addr_list = addresses;
  return merge_host_entries(&literal, nullptr, af, error);
}

struct node_query {
  const char* name;
  int af;
  int flags;
  bool have_v4 = true;
  bool have_v6 = true;
};

// The lookups of a name that is not a literal, RES_USE_INET6 cleared.
hostent* lookup_node(net_data& state, const node_query& query, int* error) {
  const inet6_cleared cleared(state.resolver);
  const res_state& resolver = *state.resolver;
  // With AI_ALL both families are asked whatever the first finds: one
  // round, in which the DNS asks for both at once.
  std::optional<both_families> round;
  if (query.have_v6 && query.have_v4 && query.af == AF_INET6 &&
      (query.flags & AI_V4MAPPED) && (query.flags & AI_ALL)) {
    round.emplace();
  }
  int tmp_error = NO_RECOVERY;
  hostent* he1 = nullptr;
  if (query.have_v6 && query.af == AF_INET6) {
    he1 = gethostbyname2_p(query.name, AF_INET6, &state);
    if (he1 != nullptr) {
      if ((he1 = merge_host_entries(he1, nullptr, query.af, error)) ==
          nullptr) {
        return nullptr;
      }
    } else {
      tmp_error = resolver.last_h_errno;
    }
  }
  const bool ask_v4 =
      query.have_v4 && (query.af == AF_INET ||
                        (query.af == AF_INET6 && (query.flags & AI_V4MAPPED) &&
                         (he1 == nullptr || (query.flags & AI_ALL))));
  const hostent* he2 = nullptr;
  if (ask_v4) {
    if (round) {
      round->second();
    }
    he2 = gethostbyname2_p(query.name, AF_INET, &state);
    if (he1 == nullptr && he2 == nullptr) {
      *error = resolver.last_h_errno;
      return nullptr;
    }
  } else if (he1 == nullptr) {
    *error = tmp_error;  // the IPv6 lookup's own failure
    return nullptr;
  }
  hostent* he3 = merge_host_entries(he1, he2, query.af, error);
  freehostent(he1);
  return he3;
}

// Twelve zero bytes and more than ::1 after them.
bool is_v4_compatible(const unsigned char* a) {
  static constexpr unsigned char kZeros[15] = {};
  if (std::memcmp(a, kZeros, 12) != 0) {
    return false;
  }
  return std::memcmp(a + 12, kZeros, 3) != 0 || a[15] > 1;
}

bool is_unspecified(const unsigned char* a) {
  static constexpr unsigned char kZeros[16] = {};
  return std::memcmp(a, kZeros, sizeof kZeros) == 0;
}

// Looks the address up as `lookup_af` and returns a caller-owned copy of
// the entry in family `af`.
hostent* lookup_address(net_data& state, const void* addr, int len,
                        int lookup_af, int af, int* error) {
  hostent* entry = gethostbyaddr_p(addr, len, lookup_af, &state);
  if (entry == nullptr) {
    *error = state.resolver->last_h_errno;
    return nullptr;
  }
  return merge_host_entries(entry, nullptr, af, error);
}

}  // namespace

hostent* getipnodebyname(const char* name, int af, int flags,
                         int* error) noexcept {
  int ignored = 0;
  error = error != nullptr ? error : &ignored;
  net_data* state = host_state();
  if (state == nullptr || name == nullptr ||
      (af != AF_INET && af != AF_INET6)) {
    *error = NO_RECOVERY;
    return nullptr;
  }
  node_query query{name, af, flags};
  if ((flags & AI_ADDRCONFIG) &&
      probe_interfaces(query.have_v4, query.have_v6) != 0) {
    *error = NO_RECOVERY;
    return nullptr;
  }
  unsigned char address[16];
  const bool v4_literal = inet_pton(AF_INET, name, address) == 1;
  const bool v6_literal =
      !v4_literal && inet_pton(AF_INET6, name, address) == 1;
  if ((af == AF_INET6 && !(flags & AI_V4MAPPED) && v4_literal) ||
      (af == AF_INET && v6_literal) || (v4_literal && !query.have_v4) ||
      (v6_literal && !query.have_v6) || (af == AF_INET && !query.have_v4) ||
      (af == AF_INET6 && !query.have_v6)) {
    *error = HOST_NOT_FOUND;
    return nullptr;
  }
  if (v4_literal || v6_literal) {
    return literal_node(name, v4_literal ? AF_INET : AF_INET6, address, af,
                        error);
  }
  return lookup_node(*state, query, error);
}

hostent* getipnodebyaddr(const void* src, std::size_t len, int af,
                         int* error) noexcept {
  int ignored = 0;
  error = error != nullptr ? error : &ignored;
  net_data* state = host_state();
  if (state == nullptr || src == nullptr ||
      !((af == AF_INET && len == 4) || (af == AF_INET6 && len == 16))) {
    *error = NO_RECOVERY;
    return nullptr;
  }
  const auto* bytes = static_cast<const unsigned char*>(src);
  const inet6_cleared cleared(state->resolver);
  if (af == AF_INET || is_v4_mapped(bytes) || is_v4_compatible(bytes)) {
    hostent* entry =
        lookup_address(*state, bytes + len - 4, 4, AF_INET, af, error);
    if (entry != nullptr && af == AF_INET6) {
      std::memcpy(entry->h_addr_list[0], src, 16);  // the address asked for
    }
    return entry;
  }
  if (is_unspecified(bytes)) {
    *error = HOST_NOT_FOUND;
    return nullptr;
  }
  return lookup_address(*state, src, 16, AF_INET6, AF_INET6, error);
}

void freehostent(hostent* entry) noexcept {
  if (entry != nullptr) {
    release_entry(entry, count_of(entry->h_addr_list),
                  count_of(entry->h_aliases));
  }
}

}  // namespace nsw
