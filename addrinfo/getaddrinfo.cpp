// getaddrinfo: checks the hints, settles the socket type and the port, and
// answers the host numerically or through gethostbyname2, one family after
// the other (the DNS asks for both families at once).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <string_view>

#include <nsw/addrinfo/addrinfo.h>
#include <nsw/addrinfo/detail/ai_list.h>
#include <nsw/addrinfo/internal/record_types.h>
#include <nsw/addrtext/inet.h>
#include <nsw/support/internal/failure.h>
#include <nsw/switch/internal/both_families.h>
#include <nsw/switch/internal/interfaces.h>
#include <nsw/switch/irs.h>
#include <nsw/switch/netdb.h>

namespace nsw {
namespace {

using detail::ai_list;
using detail::record_fields;

constexpr int kAcceptedFlags = AI_PASSIVE | AI_CANONNAME | AI_NUMERICHOST |
                               AI_NUMERICSERV | AI_V4MAPPED | AI_ALL |
                               AI_ADDRCONFIG;

// What the hints and the service settle for every record.
struct request {
  const char* host = nullptr;
  int flags = 0;
  int family = 0;
  int hint_protocol = 0;
  const char* protocol_name = nullptr;  // "tcp", "udp" or null
  record_fields fields;                 // protocol stays 0 but when passive

  bool wants(int flag) const { return (flags & flag) != 0; }
};

// An address of either family, as the records carry it.
struct address_bytes {
  int family = 0;
  unsigned char bytes[16] = {};
};

// --- hints, socket type and service ---

int take_hints(const addrinfo* hints, request& req) {
  if (hints == nullptr) {
    return 0;
  }
  if ((hints->ai_flags & ~kAcceptedFlags) != 0) {
    return EAI_BADFLAGS;
  }
  if (hints->ai_addrlen != 0 || hints->ai_canonname != nullptr ||
      hints->ai_addr != nullptr || hints->ai_next != nullptr) {
    errno = EINVAL;
    return EAI_SYSTEM;
  }
  req.flags = hints->ai_flags;
  req.family = hints->ai_family;
  req.fields.socktype = hints->ai_socktype;
  req.hint_protocol = hints->ai_protocol;
  return 0;
}

const char* protocol_of(int socktype) {
  switch (socktype) {
    case SOCK_STREAM:
      return "tcp";
    case SOCK_DGRAM:
      return "udp";
    default:
      return nullptr;
  }
}

int check_family_and_socktype(request& req) {
  const int socktype = req.fields.socktype;
  if (req.family != 0 && req.family != AF_INET && req.family != AF_INET6) {
    return EAI_FAMILY;
  }
  // Any socket type goes for an unspecified family; a given family knows
  // only the datagram, stream and raw ones (or none).
  if (req.family != 0 && socktype != 0 && socktype != SOCK_STREAM &&
      socktype != SOCK_DGRAM && socktype != SOCK_RAW) {
    return EAI_SOCKTYPE;
  }
  req.protocol_name = protocol_of(socktype);
  return 0;
}

int socktype_of(const char* protocol) {
  if (std::strcmp(protocol, "tcp") == 0) {
    return SOCK_STREAM;
  }
  if (std::strcmp(protocol, "udp") == 0) {
    return SOCK_DGRAM;
  }
  return 0;
}

int resolve_service(const char* service, request& req) {
  if (service == nullptr) {
    return 0;
  }
  unsigned long number = 0;
  if (detail::parse_port_number(service, number)) {
    if (req.fields.socktype == 0) {
      return EAI_SOCKTYPE;
    }
    // Negative numbers, taken as unsigned, are out of range too.
    if (number > 65535) {
      return EAI_SERVICE;
    }
    req.fields.port = htons(static_cast<std::uint16_t>(number));
    return 0;
  }
  if (req.wants(AI_NUMERICSERV)) {
    return EAI_NONAME;
  }
  const servent* entry = nsw::getservbyname(service, req.protocol_name);
  if (entry == nullptr) {
    return EAI_SERVICE;
  }
  req.fields.port = static_cast<std::uint16_t>(entry->s_port);
  if (req.fields.socktype == 0 && entry->s_proto != nullptr) {
    req.fields.socktype = socktype_of(entry->s_proto);
  }
  return 0;
}

// --- no host, numeric hosts ---

bool append_address(ai_list& list, const address_bytes& address,
                    const record_fields& fields, const char* canonname) {
  return list.append(address.family, address.bytes, fields, canonname);
}

address_bytes unspecified(int family) { return {family, {}}; }

address_bytes loopback(int family) {
  address_bytes address{family, {}};
  if (family == AF_INET) {
    const in_addr_t v4 = htonl(INADDR_LOOPBACK);
    std::memcpy(address.bytes, &v4, sizeof v4);
  } else {
    address.bytes[15] = 1;
  }
  return address;
}

// The unspecified addresses, IPv6 first; they alone carry the hints'
// protocol.
int passive_list(const request& req, ai_list& list) {
  record_fields fields = req.fields;
  fields.protocol = req.hint_protocol;
  if ((req.family == AF_INET6 || req.family == 0) &&
      !append_address(list, unspecified(AF_INET6), fields, nullptr)) {
    return EAI_MEMORY;
  }
  if ((req.family == AF_INET || req.family == 0) &&
      !append_address(list, unspecified(AF_INET), fields, nullptr)) {
    return EAI_MEMORY;
  }
  return 0;
}

enum class numeric_outcome { address, not_numeric, refused };

// inet_aton's forms first (so 127.1 and hexadecimal parts count), then an
// IPv6 text.
numeric_outcome parse_numeric_host(const request& req, address_bytes& out) {
  in_addr v4{};
  if (nsw::inet_aton(req.host, &v4) == 1) {
    out.family = req.family == AF_INET6 ? AF_INET6 : AF_INET;
    if (out.family == AF_INET6) {
      map_v4v6_address(&v4, out.bytes);
    } else {
      std::memcpy(out.bytes, &v4, sizeof v4);
    }
    return numeric_outcome::address;
  }
  if (nsw::inet_pton(AF_INET6, req.host, out.bytes) != 0) {
    if (req.family != 0 && req.family != AF_INET6) {
      return numeric_outcome::refused;
    }
    out.family = AF_INET6;
    return numeric_outcome::address;
  }
  return numeric_outcome::not_numeric;
}

// The one record of a numeric host; its canonical name is the address
// text.
int numeric_record(const request& req, const address_bytes& address,
                   ai_list& list) {
  char text[INET6_ADDRSTRLEN] = "";
  const char* canonname = nullptr;
  if (req.wants(AI_CANONNAME)) {
    nsw::inet_ntop(address.family, address.bytes, text, sizeof text);
    canonname = text;
  }
  return append_address(list, address, req.fields, canonname) ? 0 : EAI_MEMORY;
}

// --- the name lookup ---

struct family_order {
  int families[2] = {};
  int count = 0;

  void add(int family) {
    if (count < 2 && (count == 0 || families[0] != family)) {
      families[count++] = family;
    }
  }
};

bool word_is(std::string_view word, const char* name) {
  return word.size() == std::strlen(name) &&
         strncasecmp(word.data(), name, word.size()) == 0;
}

void add_named_family(family_order& order, std::string_view word) {
  if (word_is(word, "inet6")) {
    order.add(AF_INET6);
  } else if (word_is(word, "inet") || word_is(word, "inet4")) {
    order.add(AF_INET);
  }
}

// NET_ORDER's words ("inet6", "inet" or "inet4", in any case, separated by
// ":"; others are ignored) first; the families it leaves out follow, IPv4
// before IPv6.
family_order families_to_ask(int family) {
  family_order order;
  if (family != 0) {
    order.add(family);
    return order;
  }
  if (const char* setting = secure_getenv("NET_ORDER")) {
    std::string_view rest = setting;
    for (;;) {
      const std::size_t colon = rest.find(':');
      add_named_family(order, rest.substr(0, colon));
      if (colon == std::string_view::npos) {
        break;
      }
      rest.remove_prefix(colon + 1);
    }
  }
  order.add(AF_INET);
  order.add(AF_INET6);
  return order;
}

// Leaves out the families no interface that is up has an address of.
int apply_addrconfig(family_order& order, bool& have_v4) {
  bool have_v6 = false;
  if (probe_interfaces(have_v4, have_v6) != 0) {
    return EAI_SYSTEM;
  }
  family_order usable;
  for (int i = 0; i < order.count; ++i) {
    if (order.families[i] == AF_INET ? have_v4 : have_v6) {
      usable.add(order.families[i]);
    }
  }
  order = usable;
  return 0;
}

// What the lookups that found nothing said, as the most telling EAI_*
// code: a temporary failure first (asking again may find the name), then
// an unrecoverable failure, a system error, a name without an address of
// the family asked, and last a name that does not exist.
class lookup_misses {
 public:
  void add(int h_error) {
    static constexpr struct {
      int h_error;
      int code;
    } kByRank[] = {
        {TRY_AGAIN, EAI_AGAIN},       {NO_RECOVERY, EAI_FAIL},
        {NETDB_INTERNAL, EAI_SYSTEM}, {NO_DATA, EAI_NODATA},
        {HOST_NOT_FOUND, EAI_NONAME},
    };
    // Any other value counts as the last: the name was not found.
    constexpr int kLast = static_cast<int>(std::size(kByRank)) - 1;
    int rank = 0;
    while (rank < kLast && kByRank[rank].h_error != h_error) {
      ++rank;
    }
    if (code_ == 0 || rank < rank_) {
      rank_ = rank;
      code_ = kByRank[rank].code;
      errno_ = errno;  // what EAI_SYSTEM refers to
    }
  }
  // EAI_NODATA when no lookup missed (entries came without a usable
  // address).
  int code() const {
    if (code_ == EAI_SYSTEM) {
      errno = errno_;
    }
    return code_ != 0 ? code_ : EAI_NODATA;
  }

 private:
  int code_ = 0;
  int rank_ = 0;
  int errno_ = 0;
};

// One lookup of the name lookup: the family asked, and whether IPv4
// answers become IPv4-mapped IPv6 records (AI_V4MAPPED).
struct lookup_step {
  int family;
  bool map_v4 = false;
};

// The address a record of an entry's address carries; false for one that
// yields no record. An IPv4 lookup may come back as IPv6 with mapped
// addresses (the resolver's "inet6"): with hints for IPv4 those become IPv4
// records and other IPv6 addresses are dropped, so every record has the
// family asked for. IPv4 addresses go into IPv6 records only when mapped.
bool entry_address(const hostent& entry, const char* bytes, int hint_family,
                   bool map_v4, address_bytes& out) {
  const auto* raw = reinterpret_cast<const unsigned char*>(bytes);
  if (entry.h_addrtype == AF_INET && entry.h_length == 4) {
    if (map_v4) {
      out.family = AF_INET6;
      map_v4v6_address(raw, out.bytes);
      return true;
    }
    out.family = AF_INET;
    std::memcpy(out.bytes, raw, 4);
    return hint_family != AF_INET6;
  }
  if (entry.h_addrtype != AF_INET6 || entry.h_length != 16) {
    return false;
  }
  if (hint_family != AF_INET) {
    out.family = AF_INET6;
    std::memcpy(out.bytes, raw, 16);
    return true;
  }
  in6_addr v6;
  std::memcpy(&v6, raw, sizeof v6);
  if (!IN6_IS_ADDR_V4MAPPED(&v6)) {
    return false;
  }
  out.family = AF_INET;
  std::memcpy(out.bytes, raw + 12, 4);
  return true;
}

// Adds the records of one lookup's answer; a lookup that adds none says
// why in `misses`.
int add_family_answers(const request& req, const lookup_step& step,
                       ai_list& list, lookup_misses& misses) {
  if (req.host == nullptr) {
    return append_address(list, loopback(step.family), req.fields, nullptr)
               ? 0
               : EAI_MEMORY;
  }
  const hostent* entry = nsw::gethostbyname2(req.host, step.family);
  if (entry == nullptr) {
    misses.add(*h_errno_location());
    return 0;
  }
  const char* canonname = req.wants(AI_CANONNAME) ? entry->h_name : nullptr;
  bool added = false;
  for (char** bytes = entry->h_addr_list; bytes != nullptr && *bytes != nullptr;
       ++bytes) {
    address_bytes address;
    if (!entry_address(*entry, *bytes, req.family, step.map_v4, address)) {
      continue;
    }
    if (!append_address(list, address, req.fields, canonname)) {
      return EAI_MEMORY;
    }
    added = true;
  }
  if (!added) {
    misses.add(NO_DATA);
  }
  return 0;
}

// The families in order (NET_ORDER, then AI_ADDRCONFIG), then, for
// AF_INET6 hints with AI_V4MAPPED, IPv4 mapped: when IPv6 found nothing,
// or always with AI_ALL. When both families are sure to be asked, the two
// lookups make one round (the DNS asks for both at the first).
int name_lookup(const request& req, ai_list& list) {
  family_order order = families_to_ask(req.family);
  bool have_v4 = true;
  if (req.wants(AI_ADDRCONFIG)) {
    if (const int error = apply_addrconfig(order, have_v4)) {
      return error;
    }
    if (order.count == 0) {
      return EAI_ADDRFAMILY;  // no family asked can be used here
    }
  }
  const bool map_v4 = req.host != nullptr && req.family == AF_INET6 &&
                      req.wants(AI_V4MAPPED) && have_v4;
  std::optional<both_families> round;
  if (req.host != nullptr &&
      (order.count == 2 || (map_v4 && req.wants(AI_ALL)))) {
    round.emplace();
  }
  lookup_misses misses;
  for (int i = 0; i < order.count; ++i) {
    if (i > 0 && round) {
      round->second();
    }
    if (const int error =
            add_family_answers(req, {order.families[i]}, list, misses)) {
      return error;
    }
  }
  if (map_v4 && (list.empty() || req.wants(AI_ALL))) {
    if (round) {
      round->second();
    }
    if (const int error =
            add_family_answers(req, {AF_INET, true}, list, misses)) {
      return error;
    }
  }
  return list.empty() ? misses.code() : 0;
}

// The records for the host once the service is settled.
int build_list(const request& req, ai_list& list) {
  if (req.host == nullptr && req.wants(AI_PASSIVE)) {
    return passive_list(req, list);
  }
  if (req.host != nullptr && (req.family == 0 || req.wants(AI_NUMERICHOST))) {
    address_bytes address;
    switch (parse_numeric_host(req, address)) {
      case numeric_outcome::address:
        return numeric_record(req, address, list);
      case numeric_outcome::refused:
        return EAI_NONAME;
      case numeric_outcome::not_numeric:
        if (req.wants(AI_NUMERICHOST)) {
          return EAI_NONAME;
        }
        break;
    }
  }
  return name_lookup(req, list);
}

}  // namespace

namespace detail {

bool parse_port_number(const char* service, unsigned long& value) {
  const errno_keeper keep;
  char* end = nullptr;
  value = static_cast<unsigned long>(std::strtol(service, &end, 10));
  return end != service && *end == '\0';
}

}  // namespace detail

int getaddrinfo(const char* host, const char* service, const addrinfo* hints,
                addrinfo** result) noexcept {
  if (host == nullptr && service == nullptr) {
    return EAI_NONAME;
  }
  request req;
  req.host = host;
  if (const int error = take_hints(hints, req)) {
    return error;
  }
  if (const int error = check_family_and_socktype(req)) {
    return error;
  }
  if (const int error = resolve_service(service, req)) {
    return error;
  }
  ai_list list;
  if (const int error = build_list(req, list)) {
    return error;
  }
  *result = list.release();
  return 0;
}

}  // namespace nsw
