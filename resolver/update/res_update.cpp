// Sending a list of update records: one message per zone, each to that
// zone's servers.
#include <netinet/in.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <list>
#include <new>
#include <vector>

#include <nsw/dnswire/nameser.h>
#include <nsw/dnswire/ns_name.h>
#include <nsw/resolver/internal/res_shared.h>
#include <nsw/resolver/res_sendsigned.h>
#include <nsw/resolver/update/detail/update_trace.h>
#include <nsw/resolver/update/res_update.h>
#include <nsw/support/assertions.h>

namespace nsw {

namespace {

constexpr const char* kPrefix = ";; res_nupdate: ";
constexpr int kZoneServers = 3;
// Room for the largest message: a zone's records go out in one.
constexpr std::size_t kMessageRoom = 65535;

// The records of one zone and where they go.
struct zone_group {
  char zone[NS_MAXDNAME] = {};
  ns_class rr_class = ns_c_in;
  in_addr addresses[kZoneServers] = {};
  int address_count = 0;
  upd_record* head = nullptr;  // linked through the group link
  upd_record* tail = nullptr;
  upd_record* zone_record = nullptr;  // put at the head; the group's own
};

// The state's servers, put back when the update is no longer in flight.
struct saved_servers {
  res_state* state;
  bool saved = false;
  int count = 0;
  sockaddr_in servers[MAXNS] = {};

  void replace(const zone_group& group) {
    count = state->nameserver_count;
    std::memcpy(servers, state->nameservers, sizeof servers);
    saved = true;
    for (int i = 0; i < group.address_count; ++i) {
      sockaddr_in& s = state->nameservers[i];
      s = sockaddr_in{};
      s.sin_family = AF_INET;
      s.sin_port = htons(NS_DEFAULTPORT);
      s.sin_addr = group.addresses[i];
    }
    state->nameserver_count = group.address_count;
  }
  void restore() {
    if (!saved) return;
    std::memcpy(state->nameservers, servers, sizeof servers);
    state->nameserver_count = count;
    saved = false;
  }
};

void append(zone_group& group, upd_record* record) {
  record->group_link.prev = group.tail;
  record->group_link.next = nullptr;
  if (group.tail != nullptr) {
    group.tail->group_link.next = record;
  } else {
    group.head = record;
  }
  group.tail = record;
}

// One call: the groups it made and the servers it replaced, both undone
// on every path.
struct update_call {
  res_state* state;
  const ns_tsig_key* key;
  std::list<zone_group> groups;
  saved_servers servers{state};

  void trace(const char* format, ...) const
      __attribute__((format(printf, 2, 3)));

  ~update_call() { clean_up(); }
  update_call(res_state* s, const ns_tsig_key* k) : state(s), key(k) {}
  update_call(const update_call&) = delete;
  update_call& operator=(const update_call&) = delete;

  bool group_records(upd_record* first);
  zone_group* group_for(const char* zone, ns_class rr_class,
                        const in_addr* addresses, int count);
  int send_group(zone_group& group, std::vector<unsigned char>& message);
  void clean_up();
};

void update_call::trace(const char* format, ...) const {
  va_list args;
  va_start(args, format);
  detail::update_vtrace(state, kPrefix, format, args);
  va_end(args);
}

zone_group* update_call::group_for(const char* zone, ns_class rr_class,
                                   const in_addr* addresses, int count) {
  for (zone_group& group : groups) {
    if (group.rr_class == rr_class && ns_samename(group.zone, zone) == 1) {
      return &group;
    }
  }
  try {
    zone_group& group = groups.emplace_back();
    std::strcpy(group.zone, zone);
    group.rr_class = rr_class;
    std::memcpy(group.addresses, addresses,
                static_cast<std::size_t>(count) * sizeof *addresses);
    group.address_count = count;
    return &group;
  } catch (const std::bad_alloc&) {
    trace("malloc failed");
    return nullptr;
  }
}

// Finds each record's zone and puts it on that zone's list.
bool update_call::group_records(upd_record* first) {
  for (upd_record* r = first; r != nullptr;) {
    char zone[NS_MAXDNAME];
    in_addr addresses[kZoneServers];
    const auto rr_class = static_cast<ns_class>(r->rr_class);
    const int n = res_findzonecut(state, r->owner, rr_class, RES_EXHAUSTIVE,
                                  zone, sizeof zone, addresses, kZoneServers);
    if (n <= 0) {
      trace("res_findzonecut failed (%d)", n);
      return false;
    }
    zone_group* group = group_for(zone, rr_class, addresses, n);
    if (group == nullptr) return false;
    if (upd_linked(r->group_link)) {
      (*assertion_failed)("res_update", __LINE__, assert_insist,
                          "!LINKED( rrecp, r_glink)", 0);
      return false;  // the handler returned: leave the record alone
    }
    append(*group, r);
    r = upd_linked(r->link) ? r->link.next : nullptr;
  }
  return true;
}

// Builds and sends the group's message: 1 when it was answered NOERROR,
// 0 when answered otherwise, -1 when it could not be built or sent.
int update_call::send_group(zone_group& group,
                            std::vector<unsigned char>& message) {
  upd_record* zone_record = res_mkupdrec(
      ns_s_zn, group.zone, static_cast<unsigned>(group.rr_class), ns_t_soa, 0);
  if (zone_record == nullptr) {
    trace("res_mkupdrec failed");
    return -1;
  }
  group.zone_record = zone_record;
  zone_record->group_link = {nullptr, group.head};
  group.head->group_link.prev = zone_record;
  group.head = zone_record;
  int n = res_nmkupdate(state, group.head, message.data(),
                        static_cast<int>(message.size()));
  trace("res_mkupdate -> %d", n);
  if (n < 0) return -1;
  unsigned char answer[NS_PACKETSZ];
  servers.replace(group);
  n = key != nullptr
          ? res_nsendsigned(state, message.data(), n, key, answer,
                            sizeof answer)
          : res_nsend(state, message.data(), n, answer, sizeof answer);
  if (n < 0) {
    trace("res_nsend: send error, n=%d (%s)\n", n, std::strerror(errno));
    return -1;
  }
  servers.restore();
  return dns_header::rcode(answer) == ns_r_noerror ? 1 : 0;
}

// Frees the zone records and the groups, takes every record off its zone
// list and gives the state its servers back.
void update_call::clean_up() {
  for (zone_group& group : groups) {
    upd_record* r = group.head;
    while (r != nullptr && r != upd_unlinked()) {
      upd_record* next = r->group_link.next;
      r->group_link = {upd_unlinked(), upd_unlinked()};
      r = next;
    }
    res_freeupdrec(group.zone_record);
  }
  groups.clear();
  servers.restore();
}

}  // namespace

int res_nupdate(res_state* state, upd_record* first,
                const ns_tsig_key* key) noexcept {
  update_call call(state, key);
  if (!call.group_records(first)) return 0;
  std::vector<unsigned char> message;
  try {
    message.resize(kMessageRoom);
  } catch (const std::bad_alloc&) {
    call.trace("malloc failed");
    return 0;
  }
  int zones = 0;
  for (zone_group& group : call.groups) {
    const int n = call.send_group(group, message);
    if (n < 0) break;
    zones += n;
  }
  return zones;
}

int res_update(upd_record* first) noexcept {
  return res_nupdate(&detail::classic_state_ready(), first, nullptr);
}

}  // namespace nsw
