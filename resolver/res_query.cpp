// Query and search policy: one question with its lookup error code, a name
// with a domain, the search-list walk (of one type, or of two at once) and
// host aliases.

#include <netdb.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <nsw/dnswire/nameser.h>
#include <nsw/dnswire/ns_name.h>
#include <nsw/platform/internal/file_reader.h>
#include <nsw/resolver/detail/res_debug.h>
#include <nsw/resolver/detail/res_edns.h>
#include <nsw/resolver/herrno.h>
#include <nsw/resolver/internal/res_send_many.h>
#include <nsw/resolver/resolv.h>
#include <nsw/support/internal/ascii.h>

namespace nsw {

namespace {

// One question takes a 12-byte header, a wire name of at most 255 bytes and 4 bytes of type and
// class, so it fits easily.
constexpr int kQueryBufferSize = 1024;
constexpr std::size_t kNameBufferSize = NS_MAXDNAME;  // 1024 + NUL
// fgets splits a longer line, and each piece is then matched as if it were a line of its own.
constexpr std::size_t kLineBufferSize = 5120;

// Used when a reply brought no usable answer, so NOERROR here means the name exists without
// records of the asked type: NO_DATA.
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

// --- one question, in the steps a call of several shares ---

// What one question came to: the answer length (0 or less for a failure),
// and the h_errno and errno it leaves.
struct query_result {
  int length;
  int h_error;
  int error;
};

// Builds the query for `name` into `query` (kQueryBufferSize bytes), after
// clearing the answer's rcode: its length, or 0 or less (NO_RECOVERY).
int build_query(res_state* state, const char* name, int rr_class, int type,
                unsigned char* answer, int anslen, unsigned char* query) {
  if (answer != nullptr && anslen >= static_cast<int>(NS_HFIXEDSZ)) {
    dns_header::set_rcode(answer, ns_r_noerror);
  }
  NSW_TRACE(state, ";; res_query(%s, %d, %d)\n", name, rr_class, type);
  int n = res_nmkquery(state, ns_o_query, name, rr_class, type, nullptr, 0,
                       nullptr, query, kQueryBufferSize);
  if (n <= 0) {
    NSW_TRACE(state, ";; res_query: mkquery failed\n");
    return n;
  }
  if (state->options & RES_USE_EDNS0) {
    // A name is at most 255 bytes: the record always fits.
    const int with_opt = detail::add_opt_record(
        query, n, kQueryBufferSize, detail::offered_payload(*state, anslen));
    n = with_opt > 0 ? with_opt : n;
  }
  return n;
}

// What the transport's result `n` and the answer mean: the answer length,
// or -1 with the h_errno the answer gives.
int classify_answer(const res_state* state, int n, const unsigned char* answer,
                    int& h_error) {
  if (n < 0) {
    NSW_TRACE(state, ";; res_query: send error\n");
    h_error = TRY_AGAIN;
    return n;
  }
  unsigned rcode = dns_header::rcode(answer);
  unsigned ancount = dns_header::ancount(answer);
  if (rcode != ns_r_noerror || ancount == 0) {
    NSW_TRACE(state, ";; rcode = %u, ancount=%u\n", rcode, ancount);
    h_error = herrno_for_rcode(rcode);
    return -1;
  }
  return n;
}

// The name res_nquerydomain asks, in `longname` when it is built: null
// (NO_RECOVERY) when the name is too long.
const char* domain_question(res_state* state, const char* name,
                            const char* domain, int rr_class, int type,
                            char* longname) {
  NSW_TRACE(state, ";; res_nquerydomain(%s, %s, %d, %d)\n", name,
            domain != nullptr ? domain : "<Nil>", rr_class, type);
  std::size_t name_length = std::strlen(name);
  if (domain == nullptr) {
    if (name_length >= kNameBufferSize) {
      return nullptr;
    }
    if (name_length > 0 && name[name_length - 1] == '.') {
      std::memcpy(longname, name, name_length - 1);
      longname[name_length - 1] = '\0';
      return longname;
    }
    return name;
  }
  std::size_t domain_length = std::strlen(domain);
  if (name_length + domain_length + 1 >= kNameBufferSize) {
    return nullptr;
  }
  std::memcpy(longname, name, name_length);
  longname[name_length] = '.';
  std::memcpy(longname + name_length + 1, domain, domain_length + 1);
  return longname;
}

// --- the search, one step at a time ---

// A name the search asks: the host alias as it is (res_nquery), or the name
// with a domain or none (res_nquerydomain).
struct candidate {
  const char* name;
  const char* domain;
  bool as_is;
};

// The walk of res_nsearch over the names to try, a step at a time, so that
// the searches of two types can take their steps together. Every decision
// rests on the walk's own answers, h_errno and errno.
class search_walk {
 public:
  search_walk(const res_state* state, const char* name);

  // The next name to ask; false when the search is over.
  bool next(candidate& c);
  // What asking the last candidate gave; `answer` holds the answer.
  void take(const query_result& r, const unsigned char* answer, int anslen);

  int result() const { return result_; }
  int h_error() const { return h_error_; }
  int error() const { return error_; }

 private:
  enum class phase { alias, as_is_first, list, as_is_last, over };

  bool ask(phase asked, candidate c, candidate& out) {
    asked_ = asked;
    out = c;
    return true;
  }
  void finish(int result) {
    result_ = result;
    phase_ = phase::over;
  }
  void start_list();
  void take_list_answer(const unsigned char* answer, int anslen);
  void set_final_h_error();

  const res_state* state_;
  const char* name_;
  int dots_ = 0;
  bool trailing_dot_ = false;
  bool has_alias_ = false;        // a host alias is all that is asked
  phase phase_ = phase::alias;    // where the walk goes on
  phase asked_ = phase::over;     // what the last candidate was
  char alias_[kNameBufferSize];   // filled by res_hostalias
  char* const* entry_ = nullptr;  // the search-list entry asked last
  int saved_h_error_ = -1;
  bool tried_as_is_ = false;
  bool got_nodata_ = false;
  bool got_servfail_ = false;
  bool root_on_list_ = false;
  int result_ = -1;
  int h_error_ = HOST_NOT_FOUND;
  int error_ = 0;
};

search_walk::search_walk(const res_state* state, const char* name)
    : state_(state), name_(name) {
  for (const char* cp = name; *cp != '\0'; ++cp) {
    dots_ += *cp == '.';
  }
  std::size_t length = std::strlen(name);
  trailing_dot_ = length > 0 && name[length - 1] == '.';
  // Only a name without dots has a host alias.
  has_alias_ = dots_ == 0 &&
               res_hostalias(state, name, alias_, sizeof alias_) != nullptr;
}

bool search_walk::next(candidate& c) {
  for (;;) {
    switch (phase_) {
      case phase::alias:
        phase_ = phase::as_is_first;
        if (has_alias_) {
          phase_ = phase::over;
          return ask(phase::alias, {alias_, nullptr, true}, c);
        }
        break;
      case phase::as_is_first: {
        const bool as_is =
            dots_ >= static_cast<int>(state_->ndots) || trailing_dot_;
        start_list();
        if (as_is) {
          return ask(phase::as_is_first, {name_, nullptr, false}, c);
        }
        break;
      }
      case phase::list:
        entry_ = entry_ == nullptr ? state_->dnsrch : entry_ + 1;
        if (*entry_ == nullptr) {
          phase_ = phase::as_is_last;
          break;
        }
        root_on_list_ |= is_root_entry(*entry_);
        return ask(phase::list, {name_, *entry_, false}, c);
      case phase::as_is_last:
        phase_ = phase::over;
        if (state_->ndots != 0 && !tried_as_is_ && !root_on_list_) {
          return ask(phase::as_is_last, {name_, nullptr, false}, c);
        }
        set_final_h_error();
        result_ = -1;
        return false;
      case phase::over:
        return false;
    }
  }
}

// The search list is walked for a name without dots with RES_DEFNAMES, and
// for one with dots but not at its end with RES_DNSRCH.
void search_walk::start_list() {
  const bool walk =
      (dots_ == 0 && (state_->options & RES_DEFNAMES)) ||
      (dots_ != 0 && !trailing_dot_ && (state_->options & RES_DNSRCH));
  phase_ = walk ? phase::list : phase::as_is_last;
}

void search_walk::take(const query_result& r, const unsigned char* answer,
                       int anslen) {
  error_ = r.error;
  h_error_ = r.h_error;
  if (r.length > 0) {
    finish(r.length);
    return;
  }
  switch (asked_) {
    case phase::alias:
      finish(r.length);
      break;
    case phase::as_is_first:
      if (trailing_dot_) {
        finish(r.length);  // a name ending in a dot is asked only as it is
      } else {
        saved_h_error_ = h_error_;
        tried_as_is_ = true;
      }
      break;
    case phase::list:
      take_list_answer(answer, anslen);
      break;
    default:
      set_final_h_error();
      finish(-1);
      break;
  }
}

void search_walk::take_list_answer(const unsigned char* answer, int anslen) {
  if (error_ == ECONNREFUSED) {  // no server could be reached at all
    h_error_ = TRY_AGAIN;
    finish(-1);
    return;
  }
  switch (h_error_) {
    case NO_DATA:
      got_nodata_ = true;
      break;
    case HOST_NOT_FOUND:
      break;
    case TRY_AGAIN:
      if (anslen >= static_cast<int>(NS_HFIXEDSZ) &&
          dns_header::rcode(answer) == ns_r_servfail) {
        got_servfail_ = true;
        break;
      }
      phase_ = phase::as_is_last;
      return;
    default:
      phase_ = phase::as_is_last;
      return;
  }
  if (!(state_->options & RES_DNSRCH)) {
    phase_ = phase::as_is_last;  // with RES_DEFNAMES alone, the first only
  }
}

void search_walk::set_final_h_error() {
  if (saved_h_error_ != -1) {
    h_error_ = saved_h_error_;
  } else if (got_nodata_) {
    h_error_ = NO_DATA;
  } else if (got_servfail_) {
    h_error_ = TRY_AGAIN;
  }
}

// One step of two walks: the questions both ask go out together.
void ask_together(res_state* state, int rr_class, search_walk walks[2],
                  const candidate c[2], const bool live[2],
                  res_search_answer answers[2]) {
  unsigned char queries[2][kQueryBufferSize];
  char longnames[2][kNameBufferSize];
  res_send_query sends[2];
  int walk_of[2] = {};
  int count = 0;
  for (int i = 0; i < 2; ++i) {
    if (!live[i]) {
      continue;
    }
    res_search_answer& a = answers[i];
    const char* asked = c[i].as_is
                            ? c[i].name
                            : domain_question(state, c[i].name, c[i].domain,
                                              rr_class, a.type, longnames[i]);
    if (asked == nullptr) {
      walks[i].take({-1, NO_RECOVERY, walks[i].error()}, a.answer, a.anslen);
      continue;
    }
    int n = build_query(state, asked, rr_class, a.type, a.answer, a.anslen,
                        queries[i]);
    if (n <= 0) {
      walks[i].take({n, NO_RECOVERY, errno}, a.answer, a.anslen);
      continue;
    }
    sends[count] = {queries[i], n, a.answer, a.anslen};
    walk_of[count++] = i;
  }
  if (count == 0) {
    return;
  }
  res_nsend_many(state, sends, count);
  for (int k = 0; k < count; ++k) {
    const int i = walk_of[k];
    res_search_answer& a = answers[i];
    int h_error = walks[i].h_error();
    int n = classify_answer(state, sends[k].result, a.answer, h_error);
    walks[i].take(
        {n, h_error, sends[k].result < 0 ? sends[k].error : walks[i].error()},
        a.answer, a.anslen);
  }
}

}  // namespace

int res_nquery(res_state* state, const char* name, int rr_class, int type,
               unsigned char* answer, int anslen) {
  unsigned char query[kQueryBufferSize];
  int n = build_query(state, name, rr_class, type, answer, anslen, query);
  if (n <= 0) {
    h_errno_set(state, NO_RECOVERY);
    return n;
  }
  n = res_nsend(state, query, n, answer, anslen);
  int h_error = 0;
  n = classify_answer(state, n, answer, h_error);
  if (n < 0) {
    h_errno_set(state, h_error);
  }
  return n;
}

int res_nquerydomain(res_state* state, const char* name, const char* domain,
                     int rr_class, int type, unsigned char* answer,
                     int anslen) {
  char longname[kNameBufferSize];
  const char* asked =
      domain_question(state, name, domain, rr_class, type, longname);
  if (asked == nullptr) {
    h_errno_set(state, NO_RECOVERY);
    return -1;
  }
  return res_nquery(state, asked, rr_class, type, answer, anslen);
}

int res_nsearch(res_state* state, const char* name, int rr_class, int type,
                unsigned char* answer, int anslen) {
  errno = 0;
  h_errno_set(state, HOST_NOT_FOUND);
  search_walk walk(state, name);
  candidate c;
  while (walk.next(c)) {
    int n = c.as_is ? res_nquery(state, c.name, rr_class, type, answer, anslen)
                    : res_nquerydomain(state, c.name, c.domain, rr_class, type,
                                       answer, anslen);
    walk.take({n, state->last_h_errno, errno}, answer, anslen);
  }
  h_errno_set(state, walk.h_error());
  return walk.result();
}

void res_nsearch_both(res_state* state, const char* name, int rr_class,
                      res_search_answer answers[2]) {
  errno = 0;
  h_errno_set(state, HOST_NOT_FOUND);
  // Both walk the same names: the host alias is looked up once.
  const search_walk walk(state, name);
  search_walk walks[2] = {walk, walk};
  for (;;) {
    candidate c[2] = {};
    const bool live[2] = {walks[0].next(c[0]), walks[1].next(c[1])};
    if (!live[0] && !live[1]) {
      break;
    }
    ask_together(state, rr_class, walks, c, live, answers);
  }
  for (int i = 0; i < 2; ++i) {
    answers[i].result = walks[i].result();
    answers[i].h_error = walks[i].h_error();
    answers[i].error = walks[i].error();
  }
  h_errno_set(state, walks[0].h_error());
  errno = walks[0].error();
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
