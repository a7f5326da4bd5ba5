// Finding the zone that holds a name, and addresses of its servers: the
// SOA up the name's labels, the zone's NS records, and the servers'
// addresses from the glue or from queries of their own.
#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <list>
#include <new>
#include <string>
#include <vector>

#include <nsw/dnswire/nameser.h>
#include <nsw/dnswire/ns_name.h>
#include <nsw/dnswire/ns_parse.h>
#include <nsw/dnswire/symbols.h>
#include <nsw/resolver/update/detail/update_trace.h>
#include <nsw/resolver/update/res_update.h>

namespace nsw {

namespace {

constexpr const char* kPrefix = ";; res_findzonecut: ";
// The print flags that make the transport hand back server failure, not
// implemented and refused answers instead of moving on.
constexpr unsigned long kSearchPrintFlags = 0xbf0;

struct name_server {
  std::string name;
  std::vector<in_addr> addresses;  // network order
};
using server_list = std::list<name_server>;

// One search: the caller's arguments and what was found so far.
struct zone_search {
  res_state* state;
  ns_class rr_class;
  char* zname;
  std::size_t zsize;
  char mname[NS_MAXDNAME] = {};  // the primary master
  server_list servers;
  unsigned char answer[NS_PACKETSZ] = {};
  ns_msg msg = {};

  void trace(const char* format, ...) const
      __attribute__((format(printf, 2, 3)));
  const char* class_name() const { return p_class(rr_class); }

  int do_query(const char* dname, ns_type type);
  bool record_at(ns_sect sect, unsigned i, ns_record& rr, const char* step);
  int get_soa(const char* dname);
  int soa_in_section(const char* dname, ns_sect sect, bool& found);
  int save_ns(ns_sect sect, const char* owner);
  int save_a(ns_sect sect, const char* owner, name_server& server);
  int get_ns();
  int get_glue();
  int satisfy(in_addr* addrs, int naddrs);
  int add_addrs(const name_server& server, in_addr* addrs, int naddrs) const;
};

void zone_search::trace(const char* format, ...) const {
  va_list args;
  va_start(args, format);
  detail::update_vtrace(state, kPrefix, format, args);
  va_end(args);
}

// Sends one question and parses the answer into `msg`. The number of
// answer records of the class that are CNAME or DNAME (0 for a plain
// answer), or -1.
int zone_search::do_query(const char* dname, ns_type type) {
  unsigned char query[NS_PACKETSZ];
  int n = res_nmkquery(state, ns_o_query, dname, rr_class, type, nullptr, 0,
                       nullptr, query, sizeof query);
  if (n < 0) {
    trace("do_query: res_nmkquery failed");
    return -1;
  }
  n = res_nsend(state, query, n, answer, sizeof answer);
  if (n < 0) {
    trace("do_query: res_nsend failed");
    return -1;
  }
  if (n == 0) {
    trace("do_query: res_nsend returned 0");
    errno = EMSGSIZE;
    return -1;
  }
  // An answer longer than the buffer (by stream) is parsed as far as the
  // buffer holds it.
  n = std::min(n, static_cast<int>(sizeof answer));
  if (ns_initparse(answer, n, &msg) < 0) {
    trace("do_query: ns_initparse failed");
    return -1;
  }
  int aliases = 0;
  for (unsigned i = 0; i < ns_msg_count(msg, ns_s_an); ++i) {
    ns_record rr;
    if (ns_parserr(&msg, ns_s_an, static_cast<int>(i), &rr) < 0) {
      trace("do_query: ns_parserr failed");
      return -1;
    }
    if (rr.rr_class == rr_class &&
        (rr.type == ns_t_cname || rr.type == ns_t_dname)) {
      ++aliases;
    }
  }
  return aliases;
}

// Record `i` of `sect` of the answer; a failure is traced for `step`.
bool zone_search::record_at(ns_sect sect, unsigned i, ns_record& rr,
                            const char* step) {
  if (ns_parserr(&msg, sect, static_cast<int>(i), &rr) == 0) return true;
  trace("%s: ns_parserr(%s, %d) failed", step, p_section(sect, ns_o_query),
        static_cast<int>(i));
  return false;
}

// Looks for the zone's SOA in one section of the answer to a question
// for `dname`: -1 on a failure, else 0 with `found` telling whether it
// was there (a CNAME or DNAME ends the walk).
int zone_search::soa_in_section(const char* dname, ns_sect sect, bool& found) {
  found = false;
  for (unsigned i = 0; i < ns_msg_count(msg, sect); ++i) {
    ns_record rr;
    if (!record_at(sect, i, rr, "get_soa")) return -1;
    if (rr.type == ns_t_cname || rr.type == ns_t_dname) return 0;
    if (rr.type != ns_t_soa || rr.rr_class != rr_class) continue;
    if (sect == ns_s_an && ns_samedomain(dname, rr.name) == 0) {
      trace("get_soa: ns_samedomain('%s', '%s') == 0", dname, rr.name);
      errno = EPROTOTYPE;
      return -1;
    }
    if (sect == ns_s_ns && (ns_samename(dname, rr.name) == 1 ||
                            ns_samedomain(dname, rr.name) == 0)) {
      trace("get_soa: ns_samename() || !ns_samedomain('%s', '%s')", dname,
            rr.name);
      errno = EPROTOTYPE;
      return -1;
    }
    const std::size_t need = std::strlen(rr.name) + 1;
    if (need > zsize) {
      trace("get_soa: zname(%d) too small (%d)", static_cast<int>(zsize),
            static_cast<int>(need));
      errno = EMSGSIZE;
      return -1;
    }
    std::memcpy(zname, rr.name, need);
    if (ns_name_uncompress(ns_msg_base(msg), ns_msg_end(msg), rr.rdata, mname,
                           sizeof mname) < 0) {
      trace("get_soa: ns_name_uncompress failed");
      return -1;
    }
    if (save_ns(ns_s_ns, zname) < 0) {
      trace("get_soa: save_ns failed");
      return -1;
    }
    found = true;
    return 0;
  }
  return 0;
}

// The next label up of a canonical name: past its first unescaped dot;
// null (EMSGSIZE) when a backslash ends the name.
const char* up_one_label(const char* dname) {
  while (*dname != '\0') {
    if (*dname == '\\') {  // the character after it is no separator
      if (*++dname == '\0') {
        errno = EMSGSIZE;
        return nullptr;
      }
      ++dname;
      continue;
    }
    if (*dname++ == '.') break;
  }
  return dname;
}

int zone_search::get_soa(const char* name) {
  char canonical[NS_MAXDNAME];
  if (ns_makecanon(name, canonical, sizeof canonical) < 0) return -1;
  const char* dname = canonical;
  while (*dname == '.') ++dname;
  for (;;) {
    const int n = do_query(dname, ns_t_soa);
    if (n < 0) {
      trace("get_soa: do_query('%s', %s) failed (%d)", dname, class_name(), n);
      return -1;
    }
    const int rcode = ns_msg_getflag(msg, ns_f_rcode);
    if (n == 0 && rcode == ns_r_servfail) {
      // The zone's servers are out of order: going up would send the
      // update to the parent's servers.
      errno = EPROTOTYPE;
      return -1;
    }
    ns_sect sect = ns_s_max;
    if (n > 0) {
      trace("get_soa: CNAME or DNAME found");
    } else if (rcode == ns_r_noerror && ns_msg_count(msg, ns_s_an) > 0) {
      sect = ns_s_an;
    } else if (ns_msg_count(msg, ns_s_ns) > 0) {
      sect = ns_s_ns;
    }
    bool found = false;
    if (sect != ns_s_max && soa_in_section(dname, sect, found) < 0) return -1;
    if (found) return 0;
    if (*dname == '\0') break;  // the root has been asked
    dname = up_one_label(dname);
    if (dname == nullptr) return -1;
  }
  trace("get_soa: out of labels");
  errno = EDESTADDRREQ;
  return -1;
}

// The servers of the zone named in NS records of `sect`, with the
// addresses the additional section holds for them.
int zone_search::save_ns(ns_sect sect, const char* owner) {
  for (unsigned i = 0; i < ns_msg_count(msg, sect); ++i) {
    ns_record rr;
    if (!record_at(sect, i, rr, "save_ns")) return -1;
    if (rr.type != ns_t_ns || rr.rr_class != rr_class ||
        ns_samename(rr.name, owner) != 1) {
      continue;
    }
    char target[NS_MAXDNAME];
    if (ns_name_uncompress(ns_msg_base(msg), ns_msg_end(msg), rr.rdata, target,
                           sizeof target) < 0) {
      trace("save_ns: ns_name_uncompress failed");
      return -1;
    }
    auto server = std::find_if(
        servers.begin(), servers.end(), [&target](const name_server& s) {
          return ns_samename(s.name.c_str(), target) == 1;
        });
    if (server == servers.end()) {
      try {
        servers.push_back({target, {}});
      } catch (const std::bad_alloc&) {
        trace("save_ns: malloc failed");
        errno = ENOMEM;
        return -1;
      }
      server = std::prev(servers.end());
    }
    if (save_a(ns_s_ar, server->name.c_str(), *server) < 0) {
      trace("save_ns: save_r('%s', %s) failed", server->name.c_str(),
            class_name());
      return -1;
    }
  }
  return 0;
}

// The addresses of `owner` in A records of `sect`; an address the server
// already has is not added again.
int zone_search::save_a(ns_sect sect, const char* owner, name_server& server) {
  for (unsigned i = 0; i < ns_msg_count(msg, sect); ++i) {
    ns_record rr;
    if (!record_at(sect, i, rr, "save_a")) return -1;
    if (rr.type != ns_t_a || rr.rr_class != rr_class ||
        ns_samename(rr.name, owner) != 1 || rr.rdlength != NS_INADDRSZ) {
      continue;
    }
    in_addr address;
    std::memcpy(&address, rr.rdata, NS_INADDRSZ);
    if (std::any_of(server.addresses.begin(), server.addresses.end(),
                    [&address](const in_addr& a) {
                      return a.s_addr == address.s_addr;
                    })) {
      continue;
    }
    try {
      server.addresses.push_back(address);
    } catch (const std::bad_alloc&) {
      trace("save_a: malloc failed");
      errno = ENOMEM;
      return -1;
    }
  }
  return 0;
}

int zone_search::get_ns() {
  const int n = do_query(zname, ns_t_ns);
  if (n != 0) {
    trace("get_ns: do_query('%s', %s) failed (%d)", zname, class_name(), n);
    return -1;
  }
  if (save_ns(ns_s_an, zname) < 0) {
    trace("get_ns save_ns('%s', %s) failed", zname, class_name());
    return -1;
  }
  return 0;
}

// Asks for the addresses of every server that has none; a server still
// without one is dropped.
int zone_search::get_glue() {
  for (auto server = servers.begin(); server != servers.end();) {
    if (!server->addresses.empty()) {
      ++server;
      continue;
    }
    const char* name = server->name.c_str();
    const int n = do_query(name, ns_t_a);
    if (n < 0) {
      trace("get_glue: do_query('%s', %s') failed", name, class_name());
      return -1;
    }
    if (n > 0) {
      trace("get_glue: do_query('%s', %s') CNAME or DNAME found", name,
            class_name());
    }
    if (save_a(ns_s_an, name, *server) < 0) {
      trace("get_glue: save_r('%s', %s) failed", name, class_name());
      return -1;
    }
    if (server->addresses.empty()) {
      trace("get_glue: removing empty '%s' NS", name);
      server = servers.erase(server);
    } else {
      ++server;
    }
  }
  return 0;
}

int zone_search::add_addrs(const name_server& server, in_addr* addrs,
                           int naddrs) const {
  int n = 0;
  for (const in_addr& address : server.addresses) {
    if (n == naddrs) break;
    addrs[n++] = address;
  }
  trace("add_addrs: %d", n);
  return n;
}

// Fills the caller's array: the primary master's addresses first, then
// those of the other servers in order.
int zone_search::satisfy(in_addr* addrs, int naddrs) {
  int n = 0;
  const auto master = std::find_if(
      servers.begin(), servers.end(), [this](const name_server& s) {
        return ns_samename(s.name.c_str(), mname) == 1;
      });
  if (master != servers.end()) {
    n += add_addrs(*master, addrs, naddrs);
  }
  for (auto s = servers.begin(); s != servers.end() && n < naddrs; ++s) {
    if (s != master) n += add_addrs(*s, addrs + n, naddrs - n);
  }
  trace("satisfy(%s): %d", mname, n);
  return n;
}

// Restores the caller's print flags on every path.
class print_flags_scope {
 public:
  explicit print_flags_scope(res_state* state)
      : state_(state), saved_(state->print_flags) {
    state_->print_flags |= kSearchPrintFlags;
  }
  ~print_flags_scope() { state_->print_flags = saved_; }
  print_flags_scope(const print_flags_scope&) = delete;
  print_flags_scope& operator=(const print_flags_scope&) = delete;

 private:
  res_state* state_;
  unsigned long saved_;
};

int search(zone_search& z, const char* dname, int options, in_addr* addrs,
           int naddrs) {
  const bool exhaustive = (options & RES_EXHAUSTIVE) != 0;
  z.trace("get the soa, and see if it has enough glue");
  if (z.get_soa(dname) < 0) return -1;
  int n = 0;
  if (!exhaustive && (n = z.satisfy(addrs, naddrs)) > 0) return n;
  z.trace("get the ns rrset and see if it has enough glue");
  if (z.get_ns() < 0) return -1;
  if (!exhaustive && (n = z.satisfy(addrs, naddrs)) > 0) return n;
  z.trace("get the missing glue and see if it's finally enough");
  if (z.get_glue() < 0) return -1;
  return z.satisfy(addrs, naddrs);
}

}  // namespace

int res_findzonecut(res_state* state, const char* dname, ns_class rr_class,
                    int options, char* zname, std::size_t zsize, in_addr* addrs,
                    int naddrs) noexcept {
  if (state == nullptr || dname == nullptr || zname == nullptr ||
      (addrs == nullptr && naddrs > 0) || naddrs < 0) {
    errno = EINVAL;
    return -1;
  }
  zone_search z{state, rr_class, zname, zsize, {}, {}, {}, {}};
  z.trace("START dname='%s' class=%s, zsize=%ld, naddrs=%d", dname,
          z.class_name(), static_cast<long>(zsize), naddrs);
  int n = -1;
  {
    const print_flags_scope flags(state);
    n = search(z, dname, options, addrs, naddrs);
    z.trace("FINISH n=%d (%s)", n, n < 0 ? std::strerror(errno) : "OK");
  }
  return n;
}

}  // namespace nsw
