// Looks up entries through the name-service switch and prints them one a
// line, in the form of the usual getent-style tools; or checks every
// configuration file the library would read.
//
//   nswlookup [--etc DIR] DATABASE [KEY...]
//   nswlookup [--etc DIR] --check
//
// Databases: hosts, ahosts (through getaddrinfo), networks, protocols,
// services, netgroup. Without keys a database is listed whole (netgroup
// cannot be). Exit status: 0 when every key was found (or the check found
// nothing to report), 1 for a usage error (or a check that found lines
// passed over), 2 when a key was not found, 3 when a lookup failed for now.
#include <arpa/inet.h>
#include <getopt.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <nsw/addrinfo/addrinfo.h>
#include <nsw/addrtext/inet.h>
#include <nsw/resolver/internal/res_check.h>
#include <nsw/resolver/resolv.h>
#include <nsw/support/internal/ascii.h>
#include <nsw/switch/check/internal/config_check.h>
#include <nsw/switch/irs.h>
#include <nsw/switch/netdb.h>
#include <nsw/version.h>
#include "program_output.h"

namespace {

constexpr int kFound = 0;
constexpr int kUsage = 1;
constexpr int kNotFound = 2;
constexpr int kTryAgain = 3;

constexpr const char* kUsageText =
    "usage: nswlookup [--etc DIR] DATABASE [KEY...]\n"
    "       nswlookup [--etc DIR] --check\n"
    "       nswlookup --help | --version\n"
    "databases: hosts ahosts networks protocols services netgroup\n";

int usage_error(const char* why, const char* what) {
  std::fprintf(stderr, "nswlookup: %s%s\n%s", why, what, kUsageText);
  return kUsage;
}

// The status of several keys: a temporary failure outweighs a miss, which
// outweighs a find.
int worse(int a, int b) { return a > b ? a : b; }

// ---------------------------------------------------------------------------
// Printing, one entry a line: the key column padded, then the rest.

void print_aliases(char** aliases) {
  for (; aliases != nullptr && *aliases != nullptr; ++aliases) {
    std::printf(" %s", *aliases);
  }
  std::printf("\n");
}

// Every address of a host entry on a line of its own, with the names.
void print_host(const hostent& host) {
  for (char** address = host.h_addr_list; *address != nullptr; ++address) {
    char text[INET6_ADDRSTRLEN] = "";
    nsw::inet_ntop(host.h_addrtype, *address, text, sizeof text);
    std::printf("%-15s %s", text, host.h_name);
    print_aliases(host.h_aliases);
  }
}

// A network number (host order, right-aligned: 10 is network 10) as the
// dotted address of its first host: 10.0.0.0, 192.168.1.0.
std::string network_text(std::uint32_t net) {
  while (net != 0 && net < 0x1000000) {
    net <<= 8;
  }
  const in_addr address{htonl(net)};
  char text[INET_ADDRSTRLEN] = "";
  nsw::inet_ntop(AF_INET, &address, text, sizeof text);
  return text;
}

void print_network(const netent& network) {
  std::printf("%-21s %s", network.n_name, network_text(network.n_net).c_str());
  print_aliases(network.n_aliases);
}

void print_protocol(const protoent& protocol) {
  std::printf("%-21s %d", protocol.p_name, protocol.p_proto);
  print_aliases(protocol.p_aliases);
}

void print_service(const servent& service) {
  std::printf("%-21s %d/%s", service.s_name,
              ntohs(static_cast<std::uint16_t>(service.s_port)),
              service.s_proto);
  print_aliases(service.s_aliases);
}

// ---------------------------------------------------------------------------
// Lookups by key. Each returns the key's status.

int host_status() {
  const int error = *nsw::h_errno_location();
  return error == TRY_AGAIN ? kTryAgain : kNotFound;
}

void report_try_again(const char* key) {
  std::fprintf(stderr, "nswlookup: %s: temporary failure, try again\n", key);
}

int shown_host(const hostent* host) {
  if (host == nullptr) {
    return host_status();
  }
  print_host(*host);
  return kFound;
}

// An address literal is looked up by address; a name as gethostbyname
// asks for it, then for IPv6 addresses when that found none.
int lookup_host(const char* key) {
  unsigned char address[16];
  if (nsw::inet_pton(AF_INET6, key, address) == 1) {
    return shown_host(nsw::gethostbyaddr(address, 16, AF_INET6));
  }
  if (nsw::inet_pton(AF_INET, key, address) == 1) {
    return shown_host(nsw::gethostbyaddr(address, 4, AF_INET));
  }
  const int first = shown_host(nsw::gethostbyname(key));
  const nsw::res_state* state = nsw::current_res_state();
  const bool asked_ipv6 =
      state != nullptr && (state->options & nsw::RES_USE_INET6) != 0;
  if (first == kFound || asked_ipv6) {
    return first;
  }
  const int second = shown_host(nsw::gethostbyname2(key, AF_INET6));
  return second == kFound ? kFound : worse(first, second);
}

const char* socket_type_name(int type) {
  switch (type) {
    case SOCK_STREAM:
      return "STREAM";
    case SOCK_DGRAM:
      return "DGRAM";
    case SOCK_RAW:
      return "RAW";
    default:
      return "?";
  }
}

void print_address_info(const addrinfo* list) {
  for (const addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
    sockaddr_in6 v6{};
    sockaddr_in v4{};
    const void* address = &v4.sin_addr;
    if (ai->ai_family == AF_INET6) {
      std::memcpy(&v6, ai->ai_addr, sizeof v6);
      address = &v6.sin6_addr;
    } else {
      std::memcpy(&v4, ai->ai_addr, sizeof v4);
    }
    char text[INET6_ADDRSTRLEN] = "";
    nsw::inet_ntop(ai->ai_family, address, text, sizeof text);
    if (ai == list && ai->ai_canonname != nullptr) {
      std::printf("%-15s %-6s %s\n", text, socket_type_name(ai->ai_socktype),
                  ai->ai_canonname);
    } else {
      std::printf("%-15s %s\n", text, socket_type_name(ai->ai_socktype));
    }
  }
}

// The addresses getaddrinfo gives for stream sockets, in its order.
int lookup_address_info(const char* key) {
  addrinfo hints{};
  hints.ai_flags = AI_CANONNAME;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  const int code = nsw::getaddrinfo(key, nullptr, &hints, &list);
  if (code != 0) {
    return code == EAI_AGAIN ? kTryAgain : kNotFound;
  }
  print_address_info(list);
  nsw::freeaddrinfo(list);
  return kFound;
}

// Digits and dots, starting with a digit: a network number.
bool is_network_number(const char* key) {
  return nsw::is_digit(key[0]) &&
         std::strspn(key, "0123456789.") == std::strlen(key);
}

int lookup_network(const char* key) {
  const netent* network = nullptr;
  if (is_network_number(key)) {
    const in_addr_t number = nsw::inet_network(key);
    if (number == INADDR_NONE) {
      return kNotFound;  // digits and dots, but no network number
    }
    network = nsw::getnetbyaddr(number, AF_INET);
  } else {
    network = nsw::getnetbyname(key);
  }
  if (network == nullptr) {
    return host_status();
  }
  print_network(*network);
  return kFound;
}

// A decimal number of at most `most`, or -1.
long number_of(std::string_view text, long most) {
  if (text.empty() || text.size() > 10) {
    return -1;
  }
  long value = 0;
  for (char c : text) {
    if (!nsw::is_digit(c)) {
      return -1;
    }
    value = value * 10 + (c - '0');
  }
  return value <= most ? value : -1;
}

int lookup_protocol(const char* key) {
  const long number = number_of(key, 0x7fffffff);
  const protoent* protocol =
      number >= 0 ? nsw::getprotobynumber(static_cast<int>(number))
                  : nsw::getprotobyname(key);
  if (protocol == nullptr) {
    return kNotFound;
  }
  print_protocol(*protocol);
  return kFound;
}

// "name", "name/protocol", "port" or "port/protocol".
int lookup_service(const char* key) {
  const std::string_view text = key;
  const std::size_t slash = text.find('/');
  const std::string name(text.substr(0, slash));
  const std::string protocol = slash == std::string_view::npos
                                   ? ""
                                   : std::string(text.substr(slash + 1));
  const char* proto = protocol.empty() ? nullptr : protocol.c_str();
  const servent* service = nullptr;
  if (nsw::is_digit(name[0])) {
    const long port = number_of(name, 0xffff);
    if (port >= 0) {
      service =
          nsw::getservbyport(htons(static_cast<std::uint16_t>(port)), proto);
    }
  } else {
    service = nsw::getservbyname(name.c_str(), proto);
  }
  if (service == nullptr) {
    return kNotFound;
  }
  print_service(*service);
  return kFound;
}

// The group and its members, "(host,user,domain)" each, on one line; an
// absent field is empty.
int lookup_netgroup(const char* key) {
  nsw::setnetgrent(key);
  std::string line;
  const char* host = nullptr;
  const char* user = nullptr;
  const char* domain = nullptr;
  while (nsw::getnetgrent(&host, &user, &domain) == 1) {
    line += std::string(" (") + (host ? host : "") + "," + (user ? user : "") +
            "," + (domain ? domain : "") + ")";
  }
  nsw::endnetgrent();
  if (line.empty()) {
    return kNotFound;
  }
  std::printf("%-21s%s\n", key, line.c_str());
  return kFound;
}

// ---------------------------------------------------------------------------
// Listing a whole database.

// Every entry of a map, from its first: set...ent, get...ent until it
// gives none, end...ent.
template <auto Set, auto Next, auto End, auto Print>
int list_all() {
  Set(0);
  while (const auto* entry = Next()) {
    Print(*entry);
  }
  End();
  return kFound;
}

constexpr auto list_hosts =
    list_all<nsw::sethostent, nsw::gethostent, nsw::endhostent, print_host>;

struct database {
  const char* name;
  int (*lookup)(const char* key);
  int (*list)();  // null: cannot be listed
};

constexpr database kDatabases[] = {
    {"hosts", lookup_host, list_hosts},
    {"ahosts", lookup_address_info, list_hosts},
    {"networks", lookup_network,
     list_all<nsw::setnetent, nsw::getnetent, nsw::endnetent, print_network>},
    {"protocols", lookup_protocol,
     list_all<nsw::setprotoent, nsw::getprotoent, nsw::endprotoent,
              print_protocol>},
    {"services", lookup_service,
     list_all<nsw::setservent, nsw::getservent, nsw::endservent,
              print_service>},
    {"netgroup", lookup_netgroup, nullptr},
};

int look_up(const char* name, char** keys, int count) {
  for (const database& db : kDatabases) {
    if (std::strcmp(db.name, name) != 0) {
      continue;
    }
    if (count == 0) {
      return db.list != nullptr
                 ? db.list()
                 : usage_error("a netgroup cannot be listed: name one", "");
    }
    int status = kFound;
    for (int i = 0; i < count; ++i) {
      const int found = db.lookup(keys[i]);
      if (found == kTryAgain) {
        report_try_again(keys[i]);
      }
      status = worse(status, found);
    }
    return status;
  }
  return usage_error("unknown database: ", name);
}

// ---------------------------------------------------------------------------
// --check

void print_file(const nsw::config_file_check& file) {
  std::printf("%s: %s", file.name, file.path.c_str());
  if (!file.read) {
    std::printf(": not read (no rule asks for it)\n");
  } else if (file.error == ENOENT) {
    std::printf(": not found\n");
  } else if (file.error != 0) {
    std::printf(": cannot be read: %s\n", std::strerror(file.error));
  } else {
    std::printf("\n");
  }
  for (const nsw::config_note& note : file.notes) {
    std::printf("%s:%zu: %s\n", file.path.c_str(), note.line, note.why.c_str());
  }
}

void print_rules(const nsw::config_check& check) {
  std::printf("rules%s:\n", check.default_rules ? " (the defaults)" : "");
  for (const nsw::irs_conf_rule& rule : check.rules) {
    std::printf("  %s %s", nsw::irs_map_name(rule.map),
                nsw::irs_source_name(rule.source));
    const bool merge = (rule.options & nsw::RULE_MERGE) != 0;
    const bool next = (rule.options & nsw::RULE_CONTINUE) != 0;
    if (merge || next) {
      std::printf(" %s%s%s", merge ? "merge" : "", merge && next ? "," : "",
                  next ? "continue" : "");
    }
    std::printf("\n");
  }
}

std::string address_text(in_addr address) {
  char text[INET_ADDRSTRLEN] = "";
  nsw::inet_ntop(AF_INET, &address, text, sizeof text);
  return text;
}

void print_search_list(const nsw::res_state& state) {
  if (state.dnsrch[0] == nullptr || state.dnsrch[0][0] == '\0') {
    return;
  }
  std::printf("  search");
  for (char* const* name = state.dnsrch; *name != nullptr; ++name) {
    std::printf(" %s", *name);
  }
  std::printf("\n");
}

void print_sort_list(const nsw::res_state& state) {
  if (state.sort_count == 0) {
    return;
  }
  std::printf("  sortlist");
  for (unsigned i = 0; i < state.sort_count; ++i) {
    const in_addr mask{state.sortlist[i].mask};
    std::printf(" %s/%s", address_text(state.sortlist[i].address).c_str(),
                address_text(mask).c_str());
  }
  std::printf("\n");
}

// The numbers, then the option words a configuration can set.
void print_options(const nsw::res_state& state) {
  std::printf("  options ndots:%u timeout:%d attempts:%d",
              static_cast<unsigned>(state.ndots), state.timeout,
              state.attempts);
  const struct {
    unsigned long bit;
    const char* word;
  } words[] = {{nsw::RES_DEBUG, "debug"},
               {nsw::RES_USE_INET6, "inet6"},
               {nsw::RES_ROTATE, "rotate"},
               {nsw::RES_NOCHECKNAME, "no-check-names"},
               {nsw::RES_USE_EDNS0, "edns0"}};
  for (const auto& word : words) {
    if ((state.options & word.bit) != 0) {
      std::printf(" %s", word.word);
    }
  }
  if (state.edns_payload != 0) {
    std::printf(" edns-payload:%u", state.edns_payload);
  }
  std::printf("\n");
}

// The settings in the form of the file's own lines.
void print_resolver(const nsw::res_state& state) {
  std::printf("resolver:\n");
  nsw::res_sockaddr_union servers[nsw::MAXNS];
  const int count = nsw::res_getservers(&state, servers, nsw::MAXNS);
  for (int i = 0; i < count; ++i) {
    char text[nsw::RES_NAMESERVER_TEXT_SIZE];
    nsw::res_nameserver_text(servers[i], text, sizeof text);
    std::printf("  nameserver %s\n", text);
  }
  if (state.domain[0] != '\0') {
    std::printf("  domain %s\n", state.domain);
  }
  print_search_list(state);
  print_sort_list(state);
  print_options(state);
}

int check() {
  nsw::config_check result;
  if (!nsw::check_configuration(result)) {
    std::fprintf(stderr, "nswlookup: --check: %s\n", std::strerror(errno));
    return kUsage;
  }
  for (const nsw::config_file_check& file : result.files) {
    print_file(file);
  }
  print_rules(result);
  print_resolver(result.resolver);
  return result.clean() ? kFound : 1;
}

// ---------------------------------------------------------------------------

struct arguments {
  bool check = false;
  int first = 0;  // argv index of the database
};

// The options; a status when the program is done, -1 when it goes on.
int read_options(int argc, char** argv, arguments& args) {
  enum { kEtc = 1, kCheck, kHelp, kVersion };
  static const option kOptions[] = {{"etc", required_argument, nullptr, kEtc},
                                    {"check", no_argument, nullptr, kCheck},
                                    {"help", no_argument, nullptr, kHelp},
                                    {"version", no_argument, nullptr, kVersion},
                                    {nullptr, 0, nullptr, 0}};
  opterr = 0;
  for (int c; (c = getopt_long(argc, argv, "+", kOptions, nullptr)) != -1;) {
    switch (c) {
      case kEtc:
        if (*optarg == '\0') {
          return usage_error("--etc needs a directory", "");
        }
        setenv("ETC", optarg, 1);
        break;
      case kCheck:
        args.check = true;
        break;
      case kHelp:
        std::fputs(kUsageText, stdout);
        return kFound;
      case kVersion:
        std::printf("nswlookup (nsw) %s\n", nsw::version());
        return kFound;
      default:
        return usage_error("unknown option or missing value: ",
                           argv[optind - 1]);
    }
  }
  args.first = optind;
  return -1;
}

int run(int argc, char** argv) {
  arguments args;
  if (const int status = read_options(argc, argv, args); status >= 0) {
    return status;
  }
  if (args.check) {
    return args.first == argc ? check()
                              : usage_error("--check takes no database", "");
  }
  if (args.first == argc) {
    return usage_error("no database named", "");
  }
  return look_up(argv[args.first], argv + args.first + 1,
                 argc - args.first - 1);
}

}  // namespace

int main(int argc, char** argv) {
  nsw::programs::keep_running_when_reader_leaves();
  return nsw::programs::finish_output(run(argc, argv));
}
