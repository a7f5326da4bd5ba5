// The lookup state and the object model of the name-service switch.
//
// Every source of lookups (the database files, the DNS, the lookup daemon,
// and the generic accessor that walks the rules of "irs.conf" over them) is
// an accessor (`irs_acc`) that hands out one map object per kind of entry:
// hosts (`irs_ho`), networks (`irs_nw`), protocols (`irs_pr`), services
// (`irs_sv`) and netgroups (`irs_ng`). The classes below are the operation
// tables: one virtual member per operation, in the fixed order, and the
// implementing class holds the private data. Destroying an object is its
// `close`.
//
// Ownership and lifetime, for every map kind: an entry a map returns
// (hostent, nwent, protoent, servent, the netgroup texts) belongs to the map
// and stays valid until the next operation on the same map object, or until
// the map goes away. A map made by an accessor belongs to whoever asked for
// it and is destroyed before the accessor (it may keep a pointer to its
// accessor's data).
//
// Empty slots. A class that does not offer an operation leaves the base
// class's version in place; that version is harmless to call and says so:
//  - a map constructor of `irs_acc` returns nullptr with errno ENOSYS
//    (a source without that kind of map; `gr_map` and `pw_map` always);
//  - `res_get` returns nullptr with errno ENOSYS;
//  - `res_set` does nothing: the state is not taken and the caller keeps
//    ownership, which is exactly "passed over".
// (Both are irs_resolver_slots', the one base of every class that has
// them.)
// A caller that must tell an empty slot from a failure tests errno ==
// ENOSYS after a null (irs_slot_empty below). Every other operation is pure
// virtual: an implementation states what each does.
//
// No operation throws: every member is noexcept, so an override must be too.
#pragma once

#include <netdb.h>

#include <bitset>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include <nsw/support/pooled.h>

namespace nsw {

struct res_state;

// errno of an empty slot.
inline constexpr int irs_slot_empty = ENOSYS;

// How a resolver state handed to `res_set` is released by its new holder;
// null means the caller keeps ownership. States allocated by the switch
// itself are released with std::free.
using res_release = void (*)(void*);

// The resolver slots of the host, network, protocol and service maps and
// of the accessors. Empty: res_get fails with irs_slot_empty and res_set
// does nothing.
class irs_resolver_slots {
 public:
  virtual ~irs_resolver_slots() = default;
  // The resolver state the object uses, made on first use; null with errno
  // (ENOMEM, or irs_slot_empty for an object without one). Owned by the
  // object or by whoever installed it; valid until the next res_set or the
  // close.
  virtual res_state* res_get() noexcept {
    errno = irs_slot_empty;
    return nullptr;
  }
  // Installs `state` (released with `release` when replaced or closed; null
  // release: the caller keeps it), after closing and releasing a state the
  // object owned. A null state leaves the object without one (it makes its
  // own when it next needs one). Empty: does nothing.
  virtual void res_set(res_state* state, res_release release) noexcept {
    static_cast<void>(state), static_cast<void>(release);
  }
};

// A network entry as the network maps return it.
struct nwent {
  char* n_name = nullptr;      // the network's name
  char** n_aliases = nullptr;  // null-terminated
  int n_addrtype = 0;          // AF_INET, ...
  void* n_addr = nullptr;      // address bytes, network order
  int n_length = 0;            // prefix length in bits; only the bytes it
                               // covers need be meaningful
};

// The group and user maps exist only as slots: no source of this system
// offers them, and the lookup state closes them if present.
class irs_gr {
 public:
  virtual ~irs_gr() = default;
};
class irs_pw {
 public:
  virtual ~irs_pw() = default;
};

// Host map. Its resolver slots share the contract of irs_resolver_slots;
// those of the network, protocol and service maps are the same.
class irs_ho : public irs_resolver_slots {
 public:
  // close: releases the map's files, sockets and the resolver state it
  // owns (one installed with a release function).
  virtual ~irs_ho() = default;
  // The entry for `name` in the map's default family; null with h_errno
  // set (through h_errno_set) when there is none.
  virtual hostent* byname(const char* name) noexcept = 0;
  // The entry for `name` with addresses of family `af`; null with h_errno.
  virtual hostent* byname2(const char* name, int af) noexcept = 0;
  // The entry holding the `len` address bytes at `addr` (network order) of
  // family `af`; null with h_errno.
  virtual hostent* byaddr(const void* addr, int len, int af) noexcept = 0;
  // The next entry of an enumeration; null at the end or on failure.
  virtual hostent* next() noexcept = 0;
  // Restarts the enumeration at the first entry.
  virtual void rewind() noexcept = 0;
  // Releases what can be given back cheaply (open files, sockets); the map
  // stays usable and reopens what it needs.
  virtual void minimize() noexcept = 0;
};

// Network map.
class irs_nw : public irs_resolver_slots {
 public:
  // close, as for hosts.
  virtual ~irs_nw() = default;
  // The network named `name` of family `af`; null with h_errno.
  virtual nwent* byname(const char* name, int af) noexcept = 0;
  // The network whose first `bits` bits are those at `addr` (network
  // order) of family `af`; null with h_errno.
  virtual nwent* byaddr(const void* addr, int bits, int af) noexcept = 0;
  // Enumeration, as for hosts.
  virtual nwent* next() noexcept = 0;
  virtual void rewind() noexcept = 0;
  virtual void minimize() noexcept = 0;
};

// Protocol map. Lookups fail with a null result only; h_errno is left
// alone.
class irs_pr : public irs_resolver_slots {
 public:
  virtual ~irs_pr() = default;
  // The protocol named `name` (or with that alias); null if none.
  virtual protoent* byname(const char* name) noexcept = 0;
  // The protocol numbered `number`; null if none.
  virtual protoent* bynumber(int number) noexcept = 0;
  // Enumeration, as for hosts.
  virtual protoent* next() noexcept = 0;
  virtual void rewind() noexcept = 0;
  virtual void minimize() noexcept = 0;
};

// Service map. Lookups fail with a null result only; h_errno is left
// alone.
class irs_sv : public irs_resolver_slots {
 public:
  virtual ~irs_sv() = default;
  // The service named `name` (or with that alias) for protocol `proto`;
  // proto null matches any protocol. Null if none.
  virtual servent* byname(const char* name, const char* proto) noexcept = 0;
  // The service on `port` (network byte order) for `proto` (null: any).
  virtual servent* byport(int port, const char* proto) noexcept = 0;
  // Enumeration, as for hosts.
  virtual servent* next() noexcept = 0;
  virtual void rewind() noexcept = 0;
  virtual void minimize() noexcept = 0;
};

// Netgroup map. It has no resolver slots.
class irs_ng {
 public:
  virtual ~irs_ng() = default;
  // The next member of the group named at the last rewind: stores its
  // host, user and domain texts (each may be null, meaning any) and
  // returns 1; 0 at the end; -1 when the source cannot answer. The texts
  // belong to the map, valid until its next operation.
  virtual int next(const char** host, const char** user,
                   const char** domain) noexcept = 0;
  // Nonzero when (host, user, domain) belongs to `group` (null fields
  // match anything); 0 when not; -1 when the source cannot answer.
  virtual int test(const char* group, const char* host, const char* user,
                   const char* domain) noexcept = 0;
  // Starts listing the members of `group` (never null; copied if kept).
  virtual void rewind(const char* group) noexcept = 0;
  virtual void minimize() noexcept = 0;
};

// Accessor: a source of lookups.
class irs_acc : public irs_resolver_slots {
 public:
  // close: the maps it made are already gone (their owners closed them);
  // releases the resolver state it owns.
  virtual ~irs_acc() = default;
  // Map constructors. Each returns a new map owned by the caller, or
  // nullptr with errno: ENOMEM, or irs_slot_empty for a kind of map this
  // source does not have.
  virtual std::unique_ptr<irs_gr> gr_map() noexcept { return no_map<irs_gr>(); }
  virtual std::unique_ptr<irs_pw> pw_map() noexcept { return no_map<irs_pw>(); }
  virtual std::unique_ptr<irs_sv> sv_map() noexcept { return no_map<irs_sv>(); }
  virtual std::unique_ptr<irs_pr> pr_map() noexcept { return no_map<irs_pr>(); }
  virtual std::unique_ptr<irs_ho> ho_map() noexcept { return no_map<irs_ho>(); }
  virtual std::unique_ptr<irs_nw> nw_map() noexcept { return no_map<irs_nw>(); }
  virtual std::unique_ptr<irs_ng> ng_map() noexcept { return no_map<irs_ng>(); }
  // Resolver slots: res_get's state is made on first use (zero-filled,
  // released with std::free) and initialised with res_ninit when RES_INIT
  // is clear; null when it cannot be made or initialised.

 private:
  template <typename Map>
  static std::unique_ptr<Map> no_map() noexcept {
    errno = irs_slot_empty;
    return nullptr;
  }
};

// --- the kinds of map ---

// Map numbers: the first word of an "irs.conf" rule, and the index of every
// table of maps.
enum irs_map_id : int {
  irs_map_group = 0,
  irs_map_passwd = 1,
  irs_map_services = 2,
  irs_map_protocols = 3,
  irs_map_hosts = 4,
  irs_map_networks = 5,
  irs_map_netgroup = 6,
};
inline constexpr int irs_nmap = 7;

// The accessor's constructor of each kind of map, indexed by irs_map_id:
// the one list of the kinds, from which the tables below are made.
inline constexpr std::tuple irs_map_makers{
    &irs_acc::gr_map, &irs_acc::pw_map, &irs_acc::sv_map, &irs_acc::pr_map,
    &irs_acc::ho_map, &irs_acc::nw_map, &irs_acc::ng_map};
static_assert(std::tuple_size_v<decltype(irs_map_makers)> == irs_nmap);

// The interface of the maps of kind `Kind` (irs_ho for irs_map_hosts).
template <std::size_t Kind>
using irs_map = typename std::invoke_result_t<
    std::tuple_element_t<Kind, decltype(irs_map_makers)>,
    irs_acc&>::element_type;

namespace detail {

template <typename Map, std::size_t... Kind>
constexpr int irs_kind_of(std::index_sequence<Kind...>) {
  int kind = -1;
  static_cast<void>(((std::is_same_v<Map, irs_map<Kind>>
                          ? (kind = static_cast<int>(Kind), true)
                          : false) ||
                     ...));
  return kind;
}

}  // namespace detail

// The kind of the maps of interface `Map` (irs_map_hosts for irs_ho).
template <typename Map>
inline constexpr int irs_map_kind =
    detail::irs_kind_of<Map>(std::make_index_sequence<irs_nmap>{});

// One map of each kind, made from an accessor: the maps of a lookup state
// or of one source. The maps belong to the set, which closes them in kind
// order (group to netgroup); its owner closes it before the accessor that
// made them.
class irs_map_set {
 public:
  irs_map_set() noexcept = default;
  ~irs_map_set() { close(); }
  irs_map_set(const irs_map_set&) = delete;
  irs_map_set& operator=(const irs_map_set&) = delete;

  // The slot of the map of kind `Kind`; null until one is made or put there.
  template <std::size_t Kind>
  std::unique_ptr<irs_map<Kind>>& get() noexcept {
    return std::get<Kind>(maps_);
  }
  template <std::size_t Kind>
  const std::unique_ptr<irs_map<Kind>>& get() const noexcept {
    return std::get<Kind>(maps_);
  }

  // The map of kind `Kind`, made from `accessor` when there is none yet;
  // null when it cannot be made (errno as the constructor left it: an
  // empty slot or a failure leaves the map absent, and the next call tries
  // again).
  template <std::size_t Kind>
  irs_map<Kind>* make(irs_acc& accessor) noexcept {
    std::unique_ptr<irs_map<Kind>>& slot = get<Kind>();
    if (slot == nullptr) {
      slot = (accessor.*std::get<Kind>(irs_map_makers))();
    }
    return slot.get();
  }
  // Makes every map `accessor` offers that is not made yet.
  void make_missing(irs_acc& accessor) noexcept {
    make_each(accessor, std::make_index_sequence<irs_nmap>{});
  }
  // Closes the maps in kind order.
  void close() noexcept {
    std::apply([](auto&... map) { (map.reset(), ...); }, maps_);
  }

 private:
  template <std::size_t... Kind>
  void make_each(irs_acc& accessor, std::index_sequence<Kind...>) noexcept {
    (make<Kind>(accessor), ...);
  }
  template <std::size_t... Kind>
  static auto slots(std::index_sequence<Kind...>)
      -> std::tuple<std::unique_ptr<irs_map<Kind>>...>;

  decltype(slots(std::make_index_sequence<irs_nmap>{})) maps_;
};

// --- the lookup state ---

// Releases a block of the C allocator.
struct c_free {
  void operator()(void* block) const noexcept { std::free(block); }
};
using malloc_block = std::unique_ptr<void, c_free>;

// The state every public lookup call works through. The maps are made on
// first use from the accessor and closed before it; the last entries point
// into the maps (or into the scratch blocks) and are valid until the next
// call of the same map. Allocated from the memory clusters.
//
// Nothing in a state is guarded. Each thread's own state, the one the
// classic calls use, is that thread's alone. A state made with
// net_data_create shares the `_res` of the thread that made it with that
// thread's own state, so it stays with that thread too: it is used there
// only and destroyed before that thread ends.
struct net_data final : pooled<net_data> {
  std::unique_ptr<irs_acc> accessor;  // the generic accessor
  // The group and user maps are never made in this system; the netgroup
  // map is destroyed by endnetgrent.
  irs_map_set maps;
  servent* last_service = nullptr;
  protoent* last_protocol = nullptr;
  netent* last_network = nullptr;
  nwent* last_nwent = nullptr;  // as the network map returned it
  hostent* last_host = nullptr;
  // The stay-open flags of setservent(1), setprotoent(1), sethostent(1)
  // and setnetent(1), by map kind.
  std::bitset<irs_nmap> keep_open;
  // The entry made for a numeric network name (std::malloc).
  malloc_block network_scratch;
  // The entry made for a literal host address (std::malloc).
  malloc_block host_scratch;
  // Shared by every source; owned by the accessor (which holds `_res`
  // without release function), never released through this record.
  res_state* resolver = nullptr;
  // The rules file the state was made with, read again by
  // net_data_reload; none: "irs.conf" under ETC.
  std::optional<std::string> conf_file;
};

// A new state: the generic accessor made with empty options and
// `conf_file` (null: "irs.conf" under ETC), holding the calling thread's
// `_res`, which is initialised here when its RES_INIT bit is clear (the
// state therefore belongs to the calling thread: see above). Null (errno
// ENOMEM, or
// as the failing step left it) when a step fails; nothing built is kept.
// Released with net_data_destroy.
net_data* net_data_create(const char* conf_file) noexcept;
// The calling thread's state, built with net_data_create(conf_file) when
// the thread has none; null when it cannot be built (the next call tries
// again). Every public lookup call passes null. A thread's state is
// released when the thread ends; the main thread's lasts until the process
// ends.
net_data* net_data_init(const char* conf_file) noexcept;
// Closes the resolver's sockets, the maps in kind order (group to
// netgroup) and the accessor, frees the scratch blocks and the record.
// Null does nothing. The thread's own state is not forgotten: destroying
// that one is irs_destroy's job.
void net_data_destroy(net_data* state) noexcept;
// Destroys the calling thread's state, if any; its next lookup builds a
// new one (reading the configuration files again). Other threads' states
// are left alone.
void irs_destroy() noexcept;
// Closes the resolver's sockets and nothing else.
void net_data_minimize(net_data* state) noexcept;

// Takes up changes to the configuration of `state`: builds a new generic
// accessor from the rules file the state was made with, closes the maps
// of the old one (the last entries they returned go with them), and
// initialises the state's resolver afresh with res_ninit, which rereads
// resolv2 and the environment (settings a program made in it by hand give
// way to them). The database files need no reload: each lookup opens them
// anew. 0 on success; -1 with errno, the state unchanged, when `state` is
// null (EINVAL) or the new accessor cannot be made (ENOMEM).
int net_data_reload(net_data* state) noexcept;
// net_data_reload on the current lookup state, the one the classic calls
// use (built when there is none yet): for the calling thread. -1 with
// errno EIO when there is no state and none can be built.
int reload() noexcept;

// The resolver state of the calling thread's lookup state (built if
// missing), or the thread's `_res` when there is none or it has no
// resolver. (The name of the
// classic call would clash with the `res_state` record.)
res_state* current_res_state() noexcept;
// The address of that state's `last_h_errno`, or of the platform's h_errno
// (the thread's own) when there is no state. (The classic name is a macro of
// <netdb.h>.) Setting it is h_errno_set's job (resolver/herrno.h).
int* h_errno_location() noexcept;

// Writes at `dst` the 16-byte IPv4-mapped IPv6 form (::ffff:a.b.c.d) of the
// 4-byte IPv4 address at `src`; the two may be the same buffer.
void map_v4v6_address(const void* src, void* dst) noexcept;

}  // namespace nsw
