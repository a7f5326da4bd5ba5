// The DNS network map, after RFC 1101: a network is named by a PTR record
// at its reverse name under "in-addr.arpa", a network name points by PTR to
// that reverse name, and an A record there holds the netmask.

#include <netdb.h>
#include <netinet/in.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

#include <nsw/dnswire/internal/answer_records.h>
#include <nsw/dnswire/nameser.h>
#include <nsw/dnswire/ns_name.h>
#include <nsw/dnswire/ns_parse.h>
#include <nsw/resolver/herrno.h>
#include <nsw/resolver/resolv.h>
#include <nsw/support/internal/failure.h>
#include <nsw/support/pooled.h>
#include <nsw/switch/dns/detail/dns_accessor.h>
#include <nsw/switch/dns/detail/reverse_names.h>
#include <nsw/switch/internal/new_irs_object.h>

namespace nsw::detail {

namespace {

constexpr int kAnswerSize = 1024;
// Names kept beyond the official one. The alias array has one slot more, so its closing null still
// fits when all 34 are taken.
constexpr int kMaxAliases = 34;
// The four address bytes plus 5120 bytes for names, each name counted with its terminator.
constexpr std::size_t kBufferSize = 5124;
constexpr std::size_t kAddressRoom = 4;
constexpr std::size_t kScratchName = 1025;

// The mode decides how a PTR target is read: by_name expects a reverse name to turn into an
// address, by_address expects a name of the network.
enum class answer_mode { by_name, by_address };

// Lower case, no trailing dots.
void normalise(char* name) {
  // Works in place and can only shorten the text, so "Foo.EDU." becomes "foo.edu" and a name made
  // of dots alone becomes empty.
  std::size_t length = std::strlen(name);
  while (length > 0 && name[length - 1] == '.') {
    name[--length] = '\0';
  }
  for (char* cp = name; *cp != '\0'; ++cp) {
    if (*cp >= 'A' && *cp <= 'Z') {
      *cp = static_cast<char>(*cp - 'A' + 'a');
    }
  }
}

// One decimal label of 0 to 255 ending in a dot; advances `cp`.
bool read_octet_label(const char*& cp, unsigned char& value) {
  // The limits are checked after each digit, so the number cannot overflow: "256" fails at its
  // third digit and "0000" at its fourth. Leading zeros pass, so "010." reads as 10. On failure
  // `value` is untouched, though `cp` may have moved.
  unsigned number = 0;
  int digits = 0;
  for (; *cp >= '0' && *cp <= '9'; ++cp) {
    number = number * 10 + static_cast<unsigned>(*cp - '0');
    if (++digits > 3 || number > 255) {
      return false;
    }
  }
  if (digits == 0 || *cp != '.') {
    return false;
  }
  ++cp;
  value = static_cast<unsigned char>(number);
  return true;
}

// The address a.b.c.d of a target that is exactly "d.c.b.a.in-addr.arpa".
bool host_reverse_name_address(const char* name, unsigned char* address) {
  // The labels run from the last octet to the first, hence the falling index:
  // "0.0.32.192.in-addr.arpa" fills in 192, 32, 0, 0. The suffix comparison is case-sensitive and
  // relies on normalise having run. A failed call may leave some of the bytes written.
  const char* cp = name;
  for (int i = 3; i >= 0; --i) {
    if (!read_octet_label(cp, address[i])) {
      return false;
    }
  }
  return std::strcmp(cp, "in-addr.arpa") == 0;
}

class dns_network_map final : public dns_resolver_slots<irs_nw>,
                              public pooled<dns_network_map> {
 public:
  nwent* byname(const char* name, int af) noexcept override;
  nwent* byaddr(const void* addr, int bits, int af) noexcept override;
  nwent* next() noexcept override { return nullptr; }
  void rewind() noexcept override {}

 private:
  struct answer_walk;

  res_state* prepare_family(int af) noexcept;
  nwent* parse_answer(res_state* res, const unsigned char* answer, int n,
                      answer_mode mode, const char* name,
                      const unsigned char* network, int bits) noexcept;
  bool start_entry(answer_mode mode, const char* name,
                   const unsigned char* network, int bits) noexcept;
  void apply_netmask(res_state* res) noexcept;

  // The one result this map holds. It points into aliases_ and buf_, so the next lookup that gets
  // as far as start_entry overwrites what the caller was given.
  nwent entry_;
  char* aliases_[kMaxAliases + 1] = {};
  // The network's 4 bytes, then the names of one result.
  alignas(4) char buf_[kBufferSize] = {};
};

res_state* dns_network_map::prepare_family(int af) noexcept {
  res_state* res = prepare();
  // A null from prepare is passed on as it is; only a usable state gets the error for an
  // unsupported family.
  if (res != nullptr && af != AF_INET) {
    h_errno_set(res, NETDB_INTERNAL);
    return fail_null(EAFNOSUPPORT);
  }
  return res;
}

nwent* dns_network_map::byname(const char* name, int af) noexcept {
  res_state* res = prepare_family(af);
  if (res == nullptr) {
    return nullptr;
  }
  unsigned char answer[kAnswerSize];
  // A network name goes through the resolver's search list, unlike the complete reverse names that
  // byaddr and apply_netmask query directly.
  int n = res_nsearch(res, name, ns_c_in, ns_t_ptr, answer, sizeof answer);
  if (n <= 0) {
    return nullptr;  // h_errno as the resolver set it
  }
  nwent* found =
      parse_answer(res, answer, n, answer_mode::by_name, name, nullptr, 0);
  // The netmask costs a second query, made only once there is an entry. If it yields nothing the
  // entry still stands, with a length of 32.
  if (found != nullptr) {
    apply_netmask(res);
  }
  return found;
}

nwent* dns_network_map::byaddr(const void* addr, int bits, int af) noexcept {
  res_state* res = prepare_family(af);
  if (res == nullptr) {
    return nullptr;
  }
  // This range keeps the copy below between one and four bytes, the size of `network`.
  if (bits < 1 || bits > 32) {
    errno = EINVAL;
    h_errno_set(res, NETDB_INTERNAL);
    return nullptr;
  }
  // The bytes may be those of this map's last result, which the parse
  // overwrites.
  unsigned char network[kAddressRoom] = {};
  // Rounds up to whole bytes: 20 bits copy three bytes, and the fourth stays zero.
  std::memcpy(network, addr, static_cast<std::size_t>((bits + 7) / 8));
  char qname[kInAddrNameSize];
  if (!network_reverse_name(network, bits, qname, sizeof qname)) {
    h_errno_set(res, NETDB_INTERNAL);
    return nullptr;
  }
  unsigned char answer[kAnswerSize];
  int n = res_nquery(res, qname, ns_c_in, ns_t_ptr, answer, sizeof answer);
  if (n <= 0) {
    return nullptr;  // h_errno as the resolver set it
  }
  nwent* found = parse_answer(res, answer, n, answer_mode::by_address, nullptr,
                              network, bits);
  if (found != nullptr) {
    apply_netmask(res);
  }
  return found;
}

// The walk over the answer records of one parse.
struct dns_network_map::answer_walk {
  dns_network_map& map;
  res_state* res;
  answer_mode mode;
  const detail::answer_records& records;
  // The write position and the bytes left from it. Only take_name moves them, so text that is not
  // kept is overwritten by the next expansion.
  char* bp;
  std::size_t room;
  int naliases = 0;
  int answers = 0;

  bool step(const detail::answer_record& rr);
  void take_name(char* target);
  void take_address(const char* target);
};

// One answer record; false when it is malformed.
bool dns_network_map::answer_walk::step(const detail::answer_record& rr) {
  // The owner is expanded only to be checked, and this happens for records of every type and
  // class, so a bad owner on an unrelated record still fails the whole answer.
  int n = records.owner_text(rr, bp, static_cast<int>(room));
  if (n < 0 || ((res->options & RES_NOCHECKNAME) == 0 && res_dnok(bp) == 0)) {
    return false;
  }
  if (rr.rr_class != ns_c_in || rr.type != ns_t_ptr) {
    return true;
  }
  const detail::wire_bytes message = records.message();
  n = dn_expand(message.data(), message.data() + message.size(),
                rr.rdata.data(), bp, static_cast<int>(room));
  // The target must pass the host name check even when RES_NOCHECKNAME is set. dn_expand returns
  // the bytes it consumed, so the last test rejects record data with anything after the name.
  if (n < 0 || res_hnok(bp) == 0 ||
      static_cast<std::size_t>(n) != rr.rdata.size()) {
    return false;
  }
  normalise(bp);
  if (mode == answer_mode::by_address) {
    take_name(bp);
  } else {
    take_address(bp);
  }
  return true;
}

void dns_network_map::answer_walk::take_name(char* target) {
  nwent& entry = map.entry_;
  // Repeats are compared with the official name only, not with the aliases already kept.
  if (entry.n_name != nullptr && ns_samename(target, entry.n_name) == 1) {
    return;
  }
  if (entry.n_name != nullptr && naliases >= kMaxAliases) {
    return;
  }
  // The target already lies at the write position, so keeping it means stepping past it and its
  // terminator.
  std::size_t length = std::strlen(target) + 1;
  bp += length;
  room -= length;
  if (entry.n_name == nullptr) {
    entry.n_name = target;
  } else {
    map.aliases_[naliases++] = target;
  }
  ++answers;
}

void dns_network_map::answer_walk::take_address(const char* target) {
  nwent& entry = map.entry_;
  // The first target that parses as a reverse name wins; later ones are ignored.
  if (entry.n_addr != nullptr) {
    return;
  }
  auto* address = reinterpret_cast<unsigned char*>(map.buf_);
  if (host_reverse_name_address(target, address)) {
    entry.n_addr = address;
    // A full host length, which apply_netmask may then replace.
    entry.n_length = 32;
    ++answers;
  }
}

bool dns_network_map::start_entry(answer_mode mode, const char* name,
                                  const unsigned char* network,
                                  int bits) noexcept {
  entry_.n_name = nullptr;
  entry_.n_aliases = aliases_;
  aliases_[0] = nullptr;
  entry_.n_addrtype = AF_INET;
  entry_.n_addr = nullptr;
  entry_.n_length = mode == answer_mode::by_address ? bits : 0;
  // Clears just the address bytes, so a name passed in from the last result is still whole when it
  // is moved below.
  std::memset(buf_, 0, kAddressRoom);
  if (mode == answer_mode::by_address) {
    std::memcpy(buf_, network, static_cast<std::size_t>((bits + 7) / 8));
    entry_.n_addr = buf_;
    return true;
  }
  std::size_t length = std::strlen(name) + 1;
  if (length > kBufferSize - kAddressRoom) {
    return false;
  }
  // The name may be one of the last result's, already in the buffer.
  std::memmove(buf_ + kAddressRoom, name, length);
  entry_.n_name = buf_ + kAddressRoom;
  return true;
}

nwent* dns_network_map::parse_answer(res_state* res,
                                     const unsigned char* answer, int n,
                                     answer_mode mode, const char* name,
                                     const unsigned char* network,
                                     int bits) noexcept {
  // A stream answer may be longer than the buffer that holds its start:
  // the records before the clip are used.
  std::size_t length = std::min(static_cast<std::size_t>(n),
                                static_cast<std::size_t>(kAnswerSize));
  auto records = detail::answer_records::after_questions(
      detail::wire_bytes(answer, length));
  if (records.failed()) {
    h_errno_set(res, NO_RECOVERY);
    return nullptr;
  }
  if (dns_header::ancount(answer) == 0) {
    // An empty answer is final only when the server is authoritative for the name; otherwise the
    // caller may try again.
    h_errno_set(res, dns_header::aa(answer) ? HOST_NOT_FOUND : TRY_AGAIN);
    return nullptr;
  }
  if (!start_entry(mode, name, network, bits)) {
    h_errno_set(res, NO_RECOVERY);
    return nullptr;
  }
  char* names = buf_ + kAddressRoom;
  // By name, the queried name already sits at the start of the name area: "arpanet" uses 8 bytes
  // and leaves 5112.
  std::size_t used = entry_.n_name == nullptr ? 0 : std::strlen(names) + 1;
  answer_walk walk{*this,   res,          mode,
                   records, names + used, kBufferSize - kAddressRoom - used};
  detail::answer_record rr;
  while (records.next(rr)) {
    if (!walk.step(rr)) {
      h_errno_set(res, NO_RECOVERY);
      return nullptr;
    }
  }
  if (records.failed()) {
    h_errno_set(res, NO_RECOVERY);
    return nullptr;
  }
  // Well-formed records may still have given no name or address, for instance when none was a PTR
  // record.
  if (walk.answers == 0) {
    h_errno_set(res, TRY_AGAIN);
    return nullptr;
  }
  aliases_[walk.naliases] = nullptr;
  return &entry_;
}

// The prefix length from the A record at the network's reverse name; a
// missing or malformed answer leaves the entry as it is.
void dns_network_map::apply_netmask(res_state* res) noexcept {
  char qname[kInAddrNameSize];
  // The reverse name is built with the length the entry has now: 32 after byname, the caller's
  // bits after byaddr.
  if (entry_.n_addr == nullptr ||
      !network_reverse_name(static_cast<const unsigned char*>(entry_.n_addr),
                            entry_.n_length, qname, sizeof qname)) {
    return;
  }
  unsigned char answer[kAnswerSize];
  int n = res_nquery(res, qname, ns_c_in, ns_t_a, answer, sizeof answer);
  if (n < static_cast<int>(NS_HFIXEDSZ)) {
    return;
  }
  std::size_t length = std::min(static_cast<std::size_t>(n), sizeof answer);
  auto records = detail::answer_records::after_questions(
      detail::wire_bytes(answer, length));
  detail::answer_record rr;
  while (records.next(rr)) {
    char owner[kScratchName];
    if (records.owner_text(rr, owner, sizeof owner) < 0 ||
        res_dnok(owner) == 0) {
      return;
    }
    if (rr.type == ns_t_a && rr.rr_class == ns_c_in &&
        rr.rdata.size() == NS_INADDRSZ && ns_samename(owner, qname) == 1) {
      // Leading one bits of each mask byte, byte by byte.
      int prefix = 0;
      for (std::size_t i = 0; i < NS_INADDRSZ; ++i) {
        prefix += std::countl_one(rr.rdata[i]);
      }
      // The scan goes on, so the last matching A record sets the length.
      entry_.n_length = prefix;
    }
  }
}

}  // namespace

std::unique_ptr<irs_nw> irs_dns_nw(dns_accessor&) noexcept {
  return new_irs_object<irs_nw, dns_network_map>();
}

}  // namespace nsw::detail
