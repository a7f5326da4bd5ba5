#include <nsw/switch/dns/detail/dns_host_answer.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <nsw/dnswire/internal/answer_records.h>
#include <nsw/dnswire/nameser.h>
#include <nsw/dnswire/ns_name.h>
#include <nsw/dnswire/ns_parse.h>
#include <nsw/resolver/herrno.h>
#include <nsw/resolver/resolv.h>
#include <nsw/support/assertions.h>
#include <nsw/switch/irs.h>

namespace nsw {

namespace {

// Longest official name or target kept, terminator included.
constexpr std::size_t kMaxKeptName = 256;
// Longest owner name that may become the official name.
constexpr std::size_t kMaxOwnerName = 255;
// Scratch for an alias target before it is copied into the buffer.
constexpr int kScratchName = 1026;

using name_check = int (*)(const char*);

// One walk over an answer, writing into a result's buffer.
class host_answer_walk {
 public:
  host_answer_walk(res_state* state, dns_host_result* result,
                   const unsigned char* msg, std::size_t length, int qtype,
                   int size)
      : state_(state),
        r_(*result),
        msg_(msg),
        eom_(msg + length),
        qtype_(qtype),
        size_(size),
        cursor_(result->buf, sizeof result->buf),
        check_(qtype == ns_t_ptr ? res_dnok : res_hnok) {}

  hostent* run(const char* qname, int af);

 private:
  bool forward() const { return qtype_ != ns_t_ptr; }
  bool passes(name_check check, const char* name) const {
    return (state_->options & RES_NOCHECKNAME) != 0 || check(name) != 0;
  }
  hostent* fail() {
    h_errno_set(state_, NO_RECOVERY);
    return nullptr;
  }

  bool read_question();
  // Whether `question` is a name the lookup of qname_ asks.
  bool asked(const char* question) const;
  void walk_answers();
  // Expands and checks the owner of the record just read, unless it is
  // the previous record's.
  bool read_owner(const detail::answer_records& records);
  // The current owner's text at the write position; null (and the error
  // flag) when it no longer fits the room left.
  char* owner_text();
  // ns_samename of the current owner and `name`.
  bool owner_is(const char* name);
  void take_alias(const unsigned char* rdata);
  void take_reverse_alias(const unsigned char* rdata);
  void take_ptr(const unsigned char* rdata);
  void take_address(const unsigned char* rdata, std::size_t rdlength);
  bool is_duplicate(const unsigned char* address) const;
  // Keeps the name already expanded at the write position.
  char* keep_at_cursor();
  // Copies `name` to the write position; null when it does not fit.
  char* store(const char* name, std::size_t limit);
  bool finish();

  res_state* state_;
  dns_host_result& r_;
  const unsigned char* msg_;
  const unsigned char* eom_;
  std::size_t answers_at_ = 0;  // where the answer section starts
  int qtype_;
  int size_;
  detail::text_cursor cursor_;  // never fails: room is checked first
  name_check check_;
  const char* qname_ = nullptr;
  const char* official_ = nullptr;
  const char* ptr_owner_ = nullptr;  // owner later PTR records must have
  unsigned ancount_ = 0;
  int naliases_ = 0;
  int naddrs_ = 0;
  int answers_ = 0;
  bool error_ = false;
  detail::answer_record rr_;  // the current record
  // Records of one name usually share one compression pointer as owner:
  // its expansion, check and comparison are then those of the record
  // before, and the text is expanded again only when it is kept.
  unsigned owner_pointer_ = 0;      // the owner's pointer; 0 for none
  bool owner_at_cursor_ = false;    // its text is at the write position
  const char* compared_ = nullptr;  // last name compared with it
  bool same_ = false;               // and the result
};

char* host_answer_walk::keep_at_cursor() {
  char* name = cursor_.next();
  cursor_.skip(std::strlen(name) + 1);
  return name;
}

char* host_answer_walk::store(const char* name, std::size_t limit) {
  const std::size_t length = std::strlen(name) + 1;
  if (length > limit || length > cursor_.room()) {
    return nullptr;
  }
  char* kept = cursor_.next();
  cursor_.write(name, length);
  return kept;
}

bool host_answer_walk::read_question() {
  if (static_cast<std::size_t>(eom_ - msg_) < NS_HFIXEDSZ ||
      dns_header::qdcount(msg_) != 1) {
    return false;
  }
  ancount_ = dns_header::ancount(msg_);
  const unsigned char* question = msg_ + NS_HFIXEDSZ;
  int n = dn_expand(msg_, eom_, question, cursor_.next(),
                    static_cast<int>(cursor_.room()));
  if (n < 0 || !passes(check_, cursor_.next()) ||
      static_cast<std::size_t>(eom_ - question) <
          static_cast<std::size_t>(n) + NS_QFIXEDSZ ||
      !asked(cursor_.next())) {
    return false;
  }
  answers_at_ = NS_HFIXEDSZ + static_cast<std::size_t>(n) + NS_QFIXEDSZ;
  if (forward()) {
    // The name as the server spelled it is the entry's first name.
    if (std::strlen(cursor_.next()) + 1 > kMaxKeptName) {
      return false;
    }
    official_ = keep_at_cursor();
    qname_ = official_;
  }
  return true;
}

// The question of a forward lookup becomes the entry's name, so an answer
// to another question (a stream the transport did not check, or
// "insecure2") must not make one. A forward lookup asks the name, the name
// in a search-list domain, or a name without dots under its host alias
// (which the search takes when it finds one); a reverse lookup asks only
// the name.
bool host_answer_walk::asked(const char* question) const {
  if (ns_samename(question, qname_) == 1) {
    return true;
  }
  if (!forward()) {
    return false;
  }
  char candidate[NS_MAXDNAME];
  for (int i = 0; i <= MAXDNSRCH && state_->dnsrch[i] != nullptr; ++i) {
    int n = std::snprintf(candidate, sizeof candidate, "%s.%s", qname_,
                          state_->dnsrch[i]);
    if (n > 0 && static_cast<std::size_t>(n) < sizeof candidate &&
        ns_samename(question, candidate) == 1) {
      return true;
    }
  }
  return std::strchr(qname_, '.') == nullptr &&
         res_hostalias(state_, qname_, candidate, sizeof candidate) !=
             nullptr &&
         ns_samename(question, candidate) == 1;
}

bool host_answer_walk::read_owner(const detail::answer_records& records) {
  // The walk skipped the owner, so a pointer there has both its bytes.
  const unsigned char* owner = msg_ + rr_.owner;
  unsigned pointer = 0;
  if ((owner[0] & NS_CMPRSFLGS) == NS_CMPRSFLGS) {
    pointer = ns_get16(owner);
  }
  if (pointer != 0 && pointer == owner_pointer_) {
    owner_at_cursor_ = false;
    return true;
  }
  int n =
      records.owner_text(rr_, cursor_.next(), static_cast<int>(cursor_.room()));
  if (n < 0 || !passes(check_, cursor_.next())) {
    return false;
  }
  owner_pointer_ = pointer;
  owner_at_cursor_ = true;
  compared_ = nullptr;
  return true;
}

char* host_answer_walk::owner_text() {
  if (!owner_at_cursor_) {
    // The same text passed the check before; only the room may be short.
    if (dn_expand(msg_, eom_, msg_ + rr_.owner, cursor_.next(),
                  static_cast<int>(cursor_.room())) < 0) {
      error_ = true;
      return nullptr;
    }
    owner_at_cursor_ = true;
  }
  return cursor_.next();
}

bool host_answer_walk::owner_is(const char* name) {
  if (compared_ != name) {
    const char* owner = owner_text();
    if (owner == nullptr) {
      return false;
    }
    same_ = ns_samename(owner, name) == 1;
    compared_ = name;
  }
  return same_;
}

// A stream answer clipped at the buffer's end gives the records before
// the clip.
void host_answer_walk::walk_answers() {
  detail::answer_records records(
      detail::wire_bytes(msg_, static_cast<std::size_t>(eom_ - msg_)),
      answers_at_, ancount_);
  while (!error_ && records.next(rr_)) {
    if (!read_owner(records)) {
      error_ = true;
      break;
    }
    if (rr_.rr_class != ns_c_in) {
      continue;
    }
    const unsigned char* rdata = rr_.rdata.data();
    if (rr_.type == ns_t_cname) {
      if (forward()) {
        take_alias(rdata);
      } else {
        take_reverse_alias(rdata);
      }
    } else if (rr_.type != static_cast<unsigned>(qtype_)) {
      continue;
    } else if (qtype_ == ns_t_ptr) {
      take_ptr(rdata);
    } else {
      take_address(rdata, rr_.rdata.size());
    }
  }
  if (records.failed()) {
    error_ = true;
  }
}

// A CNAME of a forward lookup: its owner becomes an alias and its target
// the official name.
void host_answer_walk::take_alias(const unsigned char* rdata) {
  if (naliases_ >= DNS_HOST_MAXALIASES) {
    return;
  }
  char target[kScratchName];
  if (dn_expand(msg_, eom_, rdata, target, sizeof target) < 0 ||
      !passes(check_, target)) {
    error_ = true;
    return;
  }
  if (owner_text() == nullptr) {
    return;
  }
  char* owner = keep_at_cursor();
  owner_at_cursor_ = false;
  const char* official = store(target, kMaxKeptName);
  if (official == nullptr) {
    error_ = true;
    return;
  }
  r_.aliases[naliases_++] = owner;
  official_ = official;
}

// A CNAME of a reverse lookup names the owner of the PTR records to come.
void host_answer_walk::take_reverse_alias(const unsigned char* rdata) {
  char target[kScratchName];
  if (dn_expand(msg_, eom_, rdata, target, sizeof target) < 0 ||
      !passes(check_, target)) {
    error_ = true;
    return;
  }
  owner_at_cursor_ = false;  // the target takes its place
  const char* owner = store(target, cursor_.room());
  if (owner == nullptr) {
    error_ = true;
    return;
  }
  ptr_owner_ = owner;
}

void host_answer_walk::take_ptr(const unsigned char* rdata) {
  if (!owner_is(ptr_owner_)) {
    return;
  }
  owner_at_cursor_ = false;  // the target takes its place
  int n = dn_expand(msg_, eom_, rdata, cursor_.next(),
                    static_cast<int>(cursor_.room()));
  // The target goes into the entry, so it must be a host name.
  if (n < 0 || !passes(res_hnok, cursor_.next()) ||
      static_cast<std::size_t>(n) >= kMaxKeptName) {
    error_ = true;
    return;
  }
  if (official_ == nullptr) {
    official_ = keep_at_cursor();
  } else if (naliases_ < DNS_HOST_MAXALIASES) {
    r_.aliases[naliases_++] = keep_at_cursor();
  }
  ++answers_;
}

// Fixed sizes let the comparisons compile to plain loads: the check runs
// once per address against every address kept.
template <std::size_t Size>
bool contains(char* const* list, int count, const unsigned char* address) {
  for (int i = 0; i < count; ++i) {
    if (std::memcmp(list[i], address, Size) == 0) {
      return true;
    }
  }
  return false;
}

bool host_answer_walk::is_duplicate(const unsigned char* address) const {
  return size_ == NS_INADDRSZ
             ? contains<NS_INADDRSZ>(r_.addresses, naddrs_, address)
             : contains<NS_IN6ADDRSZ>(r_.addresses, naddrs_, address);
}

void host_answer_walk::take_address(const unsigned char* rdata,
                                    std::size_t rdlength) {
  if (rdlength != static_cast<std::size_t>(size_) || !owner_is(official_)) {
    return;
  }
  if (naddrs_ == 0) {
    // The owner's own spelling becomes the official name.
    const char* owner = owner_text();
    if (owner == nullptr || std::strlen(owner) + 1 > kMaxOwnerName) {
      error_ = true;
      return;
    }
    official_ = keep_at_cursor();
    owner_at_cursor_ = false;
    compared_ = official_;  // the owner is the official name now
    same_ = true;
  }
  // The cursor starts at the aligned buffer, so its length is the offset.
  const std::size_t pad =
      DNS_HOST_ADDR_ALIGN - cursor_.length() % DNS_HOST_ADDR_ALIGN;
  if (pad + static_cast<std::size_t>(size_) >= cursor_.room()) {
    error_ = true;
    return;
  }
  cursor_.skip(pad);
  owner_at_cursor_ = false;
  if (naddrs_ >= DNS_HOST_MAXADDRS || is_duplicate(rdata)) {
    return;
  }
  r_.addresses[naddrs_++] = cursor_.next();
  r_.addresses[naddrs_] = nullptr;
  cursor_.write(reinterpret_cast<const char*>(rdata),
                static_cast<std::size_t>(size_));
  ++answers_;
}

bool host_answer_walk::finish() {
  r_.aliases[naliases_] = nullptr;
  r_.addresses[naddrs_] = nullptr;
  if (state_->sort_count > 0 && answers_ > 1 && qtype_ == ns_t_a) {
    sort_by_sortlist(*state_, r_.addresses, naddrs_);
  }
  if (official_ == nullptr) {
    official_ = store(qname_, kMaxOwnerName);
    if (official_ == nullptr) {
      return false;
    }
  }
  r_.host.h_name = const_cast<char*>(official_);
  if ((state_->options & RES_USE_INET6) != 0) {
    map_hostent_to_v6(&r_.host, cursor_);
  }
  return true;
}

hostent* host_answer_walk::run(const char* qname, int af) {
  r_.host.h_name = nullptr;
  r_.host.h_aliases = r_.aliases;
  r_.host.h_addr_list = r_.addresses;
  r_.host.h_addrtype = af;
  r_.host.h_length = size_;
  r_.aliases[0] = nullptr;
  r_.addresses[0] = nullptr;
  qname_ = qname;
  ptr_owner_ = qname;
  if (!read_question()) {
    return fail();
  }
  walk_answers();
  if (answers_ == 0 || !finish()) {
    return fail();
  }
  h_errno_set(state_, NETDB_SUCCESS);
  return &r_.host;
}

}  // namespace

hostent* parse_host_answer(res_state* state, dns_host_result* result,
                           const unsigned char* answer, int anslen,
                           std::size_t anssiz, const char* qname, int qtype,
                           int af, int size) {
  INSIST(qtype == ns_t_a || qtype == ns_t_aaaa || qtype == ns_t_ptr);
  INSIST(size == NS_INADDRSZ || size == NS_IN6ADDRSZ);
  if ((qtype != ns_t_a && qtype != ns_t_aaaa && qtype != ns_t_ptr) ||
      (size != NS_INADDRSZ && size != NS_IN6ADDRSZ)) {
    h_errno_set(state, NO_RECOVERY);
    return nullptr;
  }
  // A stream answer may be longer than the buffer that holds its start.
  std::size_t length =
      std::min(static_cast<std::size_t>(std::max(anslen, 0)), anssiz);
  host_answer_walk walk(state, result, answer, length, qtype, size);
  return walk.run(qname, af);
}

void sort_by_sortlist(const res_state& state, char** list, int count) {
  int ranks[DNS_HOST_MAXADDRS];
  count = std::min(count, DNS_HOST_MAXADDRS);
  const int entries = static_cast<int>(state.sort_count);
  for (int i = 0; i < count; ++i) {
    in_addr address;
    std::memcpy(&address, list[i], sizeof address);
    ranks[i] = entries;
    for (int j = 0; j < entries; ++j) {
      if (state.sortlist[j].address.s_addr ==
          (address.s_addr & state.sortlist[j].mask)) {
        ranks[i] = j;
        break;
      }
    }
  }
  // Insertion sort from the first address out of order; it is stable.
  for (int i = 1; i < count; ++i) {
    for (int j = i; j > 0 && ranks[j - 1] > ranks[j]; --j) {
      std::swap(ranks[j - 1], ranks[j]);
      std::swap(list[j - 1], list[j]);
    }
  }
}

void map_hostent_to_v6(hostent* host, detail::text_cursor& cursor) {
  if (host->h_addrtype != AF_INET || host->h_length != NS_INADDRSZ) {
    return;
  }
  host->h_addrtype = AF_INET6;
  host->h_length = NS_IN6ADDRSZ;
  for (char** ap = host->h_addr_list; *ap != nullptr; ++ap) {
    const std::size_t pad =
        DNS_HOST_ADDR_ALIGN -
        reinterpret_cast<std::uintptr_t>(cursor.next()) % DNS_HOST_ADDR_ALIGN;
    if (pad + NS_IN6ADDRSZ > cursor.room()) {
      *ap = nullptr;
      return;
    }
    cursor.skip(pad);
    map_v4v6_address(*ap, cursor.next());
    *ap = cursor.next();
    cursor.skip(NS_IN6ADDRSZ);
  }
}

}  // namespace nsw
