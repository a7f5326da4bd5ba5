// The service and protocol lists of WKS data, built from the switch.
#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <mutex>
#include <new>
#include <string>

#include <nsw/resolver/update/detail/update_text.h>
#include <nsw/resolver/update/res_update.h>
#include <nsw/support/internal/ascii.h>
#include <nsw/switch/netdb.h>

namespace nsw {

namespace {

// Answers look-ups between names and numbers of services and protocols from two process-wide
// lists. A look-up takes the shared mutex, fills its list from the system enumeration if it is
// empty, searches it and moves the hit to the front. On a miss it falls back to the number itself,
// parsed from or printed as decimal text. Destroying a list just empties it, so the next look-up
// fills it again.
struct service_entry {
  std::string name;
  std::string proto;
  int port;  // host order
};

struct protocol_entry {
  std::string name;
  int number;
};

// The lists are the process's; the mutex guards them and every look-up
// (which reorders them).
struct name_lists {
  std::mutex mutex;
  std::list<service_entry> services;
  std::list<protocol_entry> protocols;
};

name_lists& lists() {
  // Constructed on first use, which the language makes safe between threads, so the mutex exists
  // before a caller can lock it.
  static name_lists shared;
  return shared;
}

bool same_text(const std::string& a, const char* b) {
  // Sizes are compared first, so "http" does not match the start of "https".
  return a.size() == std::strlen(b) &&
         equal_ignoring_case(a.data(), b, a.size());
}

// A decimal number of digits alone, from `low` to `high`; else -1.
int plain_number(const char* text, long long low, unsigned long long high) {
  const long long value = detail::plain_decimal(text, high);
  // The limits callers pass, 65535 and 255, fit an int, so the cast loses nothing.
  return value >= low ? static_cast<int>(value) : -1;
}

// Callers hold the mutex.
void build_services(std::list<service_entry>& services) noexcept {
  // Being empty is the sole sign of an unbuilt list: one cut short by lack of memory is kept as it
  // is, while one that came out empty is read again next time.
  if (!services.empty()) return;
  setservent(1);
  try {
    while (const servent* s = getservent()) {
      // The strings are copied because the next getservent may overwrite its result. The port
      // arrives in network order: 80 reads as 20480 on a little-endian machine until ntohs turns
      // it back.
      services.push_back(
          {s->s_name, s->s_proto != nullptr ? s->s_proto : "",
           static_cast<int>(ntohs(static_cast<std::uint16_t>(s->s_port)))});
    }
  } catch (const std::bad_alloc&) {
    // Out of memory: the list keeps what it has.
  }
  endservent();
}

void build_protocols(std::list<protocol_entry>& protocols) noexcept {
  if (!protocols.empty()) return;
  setprotoent(1);
  try {
    while (const protoent* p = getprotoent()) {
      protocols.push_back({p->p_name, p->p_proto});
    }
  } catch (const std::bad_alloc&) {
    // Out of memory: the list keeps what it has.
  }
  endprotoent();
}

// The first entry `match` accepts, moved to the front; end() when none.
template <typename Entry, typename Match>
typename std::list<Entry>::iterator find_to_front(std::list<Entry>& list,
                                                  Match match) {
  const auto found = std::find_if(list.begin(), list.end(), match);
  // splice relinks the node without copying it, so `found` stays valid, and so do name pointers
  // handed out by earlier look-ups.
  if (found != list.end()) list.splice(list.begin(), list, found);
  return found;
}

}  // namespace

void res_buildservicelist() noexcept {
  const std::lock_guard lock(lists().mutex);
  build_services(lists().services);
}

void res_buildprotolist() noexcept {
  const std::lock_guard lock(lists().mutex);
  build_protocols(lists().protocols);
}

void res_destroyservicelist() noexcept {
  const std::lock_guard lock(lists().mutex);
  // Holding the mutex keeps this from freeing entries while a look-up walks them.
  lists().services.clear();
}

void res_destroyprotolist() noexcept {
  const std::lock_guard lock(lists().mutex);
  lists().protocols.clear();
}

int res_servicenumber(const char* name) noexcept {
  if (name == nullptr) return -1;
  {
    const std::lock_guard lock(lists().mutex);
    auto& services = lists().services;
    build_services(services);
    // The protocol is not compared: where a name is listed under several, the entry nearest the
    // front gives the port.
    const auto found = find_to_front(services, [name](const service_entry& e) {
      return same_text(e.name, name);
    });
    if (found != services.end()) return found->port;
  }
  // Names come first, so digits are read as a number just when no service bears them as its name.
  // Port 0 is refused.
  return plain_number(name, 1, 65535);
}

int res_protocolnumber(const char* name) noexcept {
  if (name == nullptr) return -1;
  {
    const std::lock_guard lock(lists().mutex);
    auto& protocols = lists().protocols;
    build_protocols(protocols);
    const auto found = find_to_front(
        protocols,
        [name](const protocol_entry& e) { return same_text(e.name, name); });
    if (found != protocols.end()) return found->number;
  }
  // Unlike ports, 0 is a valid result here, so callers must test for a negative value.
  return plain_number(name, 0, 255);
}

const char* res_servicename(std::uint16_t port, const char* proto) noexcept {
  {
    const std::lock_guard lock(lists().mutex);
    auto& services = lists().services;
    build_services(services);
    const auto found = find_to_front(services, [port,
                                                proto](const service_entry& e) {
      // A null `proto` accepts the port under whatever protocol comes first.
      return e.port == port && (proto == nullptr || same_text(e.proto, proto));
    });
    if (found != services.end()) return found->name.c_str();
  }
  thread_local char number[16];
  std::snprintf(number, sizeof number, "%d", port);
  return number;
}

const char* res_protocolname(int num) noexcept {
  {
    const std::lock_guard lock(lists().mutex);
    auto& protocols = lists().protocols;
    build_protocols(protocols);
    const auto found = find_to_front(
        protocols, [num](const protocol_entry& e) { return e.number == num; });
    if (found != protocols.end()) return found->name.c_str();
  }
  // Sixteen bytes hold the longest int, "-2147483648", with its terminator (12).
  thread_local char number[16];
  std::snprintf(number, sizeof number, "%d", num);
  return number;
}

}  // namespace nsw
