// Query and search policy: one question with its lookup error code, a name
// with a domain, the search-list walk and host aliases.

#include <netdb.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <nsw/dnswire/nameser.h>
#include <nsw/dnswire/ns_name.h>
#include <nsw/platform/internal/file_reader.h>
#include <nsw/resolver/detail/res_debug.h>
#include <nsw/resolver/herrno.h>
#include <nsw/resolver/resolv.h>
#include <nsw/support/ascii.h>

namespace nsw {

namespace {

constexpr int kQueryBufferSize = 1024;
constexpr std::size_t kNameBufferSize = NS_MAXDNAME;  // 1024 + NUL
constexpr std::size_t kLineBufferSize = 5120;

int herrno_for_rcode(unsigned rcode) {
  switch (rcode) {
    case ns_r_nxdomain:
      return HOST_NOT_FOUND;
    case ns_r_servfail:
      return TRY_AGAIN;
    case ns_r_noerror:
      return NO_DATA;
    default:
      return NO_RECOVERY;
  }
}

// The alias line's second word when its first word is `name`; null when
// the line does not match. `stop` is set when the search ends here.
const char* alias_target(char* line, const char* name, bool& stop) {
  char* end = skip_nonspace(line);
  if (*end == '\0') {
    stop = true;  // a line without white space ends the file's use
    return nullptr;
  }
  *end = '\0';
  if (ns_samename(line, name) != 1) {
    return nullptr;
  }
  char* target = skip_space(end + 1);
  stop = true;
  if (*target == '\0') {
    return nullptr;
  }
  *skip_nonspace(target) = '\0';
  return target;
}

// The environment is ignored in programs running with raised privileges,
// so the caller's environment cannot make them read arbitrary files.
const char* trusted_env(const char* name) { return secure_getenv(name); }

bool is_root_entry(const char* domain) {
  return domain[0] == '\0' || (domain[0] == '.' && domain[1] == '\0');
}

// What the walk over the search list found.
struct search_walk {
  bool got_nodata = false;
  bool got_servfail = false;
  bool root_on_list = false;
};

// Asks the name with each search-list entry. Returns the answer length, or
// -1 when the walk ended without one; `stop` is set when the caller must
// return -1 at once.
int walk_search_list(res_state* state, const char* name, int rr_class, int type,
                     unsigned char* answer, int anslen, search_walk& walk,
                     bool& stop) {
  for (char** domain = state->dnsrch; *domain != nullptr; ++domain) {
    walk.root_on_list |= is_root_entry(*domain);
    int n =
        res_nquerydomain(state, name, *domain, rr_class, type, answer, anslen);
    if (n > 0) {
      return n;
    }
    if (errno == ECONNREFUSED) {  // no server could be reached at all
      h_errno_set(state, TRY_AGAIN);
      stop = true;
      return -1;
    }
    switch (state->last_h_errno) {
      case NO_DATA:
        walk.got_nodata = true;
        break;
      case HOST_NOT_FOUND:
        break;
      case TRY_AGAIN:
        if (anslen >= static_cast<int>(NS_HFIXEDSZ) &&
            dns_header::rcode(answer) == ns_r_servfail) {
          walk.got_servfail = true;
          break;
        }
        return -1;
      default:
        return -1;
    }
    if (!(state->options & RES_DNSRCH)) {
      break;  // with RES_DEFNAMES alone only the first entry is used
    }
  }
  return -1;
}

}  // namespace

int res_nquery(res_state* state, const char* name, int rr_class, int type,
               unsigned char* answer, int anslen) {
  if (answer != nullptr && anslen >= static_cast<int>(NS_HFIXEDSZ)) {
    dns_header::set_rcode(answer, ns_r_noerror);
  }
  NSW_TRACE(state, ";; res_query(%s, %d, %d)\n", name, rr_class, type);
  unsigned char query[kQueryBufferSize];
  int n = res_nmkquery(state, ns_o_query, name, rr_class, type, nullptr, 0,
                       nullptr, query, sizeof query);
  if (n <= 0) {
    NSW_TRACE(state, ";; res_query: mkquery failed\n");
    h_errno_set(state, NO_RECOVERY);
    return n;
  }
  n = res_nsend(state, query, n, answer, anslen);
  if (n < 0) {
    NSW_TRACE(state, ";; res_query: send error\n");
    h_errno_set(state, TRY_AGAIN);
    return n;
  }
  unsigned rcode = dns_header::rcode(answer);
  unsigned ancount = dns_header::ancount(answer);
  if (rcode != ns_r_noerror || ancount == 0) {
    NSW_TRACE(state, ";; rcode = %u, ancount=%u\n", rcode, ancount);
    h_errno_set(state, herrno_for_rcode(rcode));
    return -1;
  }
  return n;
}

int res_nquerydomain(res_state* state, const char* name, const char* domain,
                     int rr_class, int type, unsigned char* answer,
                     int anslen) {
  NSW_TRACE(state, ";; res_nquerydomain(%s, %s, %d, %d)\n", name,
            domain != nullptr ? domain : "<Nil>", rr_class, type);
  char longname[kNameBufferSize];
  const char* asked = name;
  std::size_t name_length = std::strlen(name);
  if (domain == nullptr) {
    if (name_length >= kNameBufferSize) {
      h_errno_set(state, NO_RECOVERY);
      return -1;
    }
    if (name_length > 0 && name[name_length - 1] == '.') {
      std::memcpy(longname, name, name_length - 1);
      longname[name_length - 1] = '\0';
      asked = longname;
    }
  } else {
    std::size_t domain_length = std::strlen(domain);
    if (name_length + domain_length + 1 >= kNameBufferSize) {
      h_errno_set(state, NO_RECOVERY);
      return -1;
    }
    std::memcpy(longname, name, name_length);
    longname[name_length] = '.';
    std::memcpy(longname + name_length + 1, domain, domain_length + 1);
    asked = longname;
  }
  return res_nquery(state, asked, rr_class, type, answer, anslen);
}

int res_nsearch(res_state* state, const char* name, int rr_class, int type,
                unsigned char* answer, int anslen) {
  errno = 0;
  h_errno_set(state, HOST_NOT_FOUND);
  int dots = 0;
  for (const char* cp = name; *cp != '\0'; ++cp) {
    dots += *cp == '.';
  }
  std::size_t length = std::strlen(name);
  bool trailing_dot = length > 0 && name[length - 1] == '.';
  if (dots == 0) {
    char alias[kNameBufferSize];
    if (res_hostalias(state, name, alias, sizeof alias) != nullptr) {
      return res_nquery(state, alias, rr_class, type, answer, anslen);
    }
  }
  int saved_herrno = -1;
  bool tried_as_is = false;
  if (dots >= static_cast<int>(state->ndots) || trailing_dot) {
    int n =
        res_nquerydomain(state, name, nullptr, rr_class, type, answer, anslen);
    if (n > 0 || trailing_dot) {
      return n;
    }
    saved_herrno = state->last_h_errno;
    tried_as_is = true;
  }
  search_walk walk;
  if ((dots == 0 && (state->options & RES_DEFNAMES)) ||
      (dots != 0 && !trailing_dot && (state->options & RES_DNSRCH))) {
    bool stop = false;
    int n = walk_search_list(state, name, rr_class, type, answer, anslen, walk,
                             stop);
    if (n > 0 || stop) {
      return n;
    }
  }
  if (state->ndots != 0 && !tried_as_is && !walk.root_on_list) {
    int n =
        res_nquerydomain(state, name, nullptr, rr_class, type, answer, anslen);
    if (n > 0) {
      return n;
    }
  }
  if (saved_herrno != -1) {
    h_errno_set(state, saved_herrno);
  } else if (walk.got_nodata) {
    h_errno_set(state, NO_DATA);
  } else if (walk.got_servfail) {
    h_errno_set(state, TRY_AGAIN);
  }
  return -1;
}

const char* res_hostalias(const res_state* state, const char* name, char* buf,
                          std::size_t buflen) {
  if ((state->options & RES_NOALIASES) || buf == nullptr || buflen == 0) {
    return nullptr;
  }
  const char* path = trusted_env("HOSTALIASES");
  if (path == nullptr) {
    return nullptr;
  }
  db_file file;
  if (!file.open(path)) {
    return nullptr;
  }
  // The reader drops what does not fit a line, so the tail of a long line
  // cannot pass for an alias line of its own.
  char line[kLineBufferSize];
  bool stop = false;
  while (!stop && file.read_line(line, sizeof line)) {
    const char* target = alias_target(line, name, stop);
    if (target != nullptr) {
      std::strncpy(buf, target, buflen - 1);
      buf[buflen - 1] = '\0';
      return buf;
    }
  }
  return nullptr;
}

}  // namespace nsw
