// Runs every lookup and enumeration of the switch over a whole
// configuration tree taken from the input: the files and environment that
// a user, or whoever chose ETC, supplies.
//
// The input is a list of parts. A line "%%name" starts the part `name`,
// which holds the bytes after that line up to the next such line; bytes
// before the first one are ignored and a part given twice is the two
// joined. The parts:
//   irs.conf hosts networks protocol services netgroup resolv2 hesiod.conf
//            files of that name under ETC (absent: no such file)
//   aliases  the file HOSTALIASES names
//   RES_OPTIONS LOCALDOMAIN HES_DOMAIN NET_ORDER
//            those variables, without the part's last newline (absent:
//            unset)
//   keys     one name per line, looked up in every map (at most kMaxKeys;
//            absent: a few usual names)
//
// Nothing leaves the machine: the process first moves into a network
// namespace of its own, where only loopback exists and nothing listens, so
// every DNS question is refused at once; a "nameserver" line that names
// anything but a loopback address (127.x, ::1, with or without a port) is
// rewritten to 127.0.0.1, and
// RES_OPTIONS always ends in "timeout:1 attempts:1".
//
// Properties: no memory fault; every entry returned is well formed (names
// terminated, alias and address lists ended, address lengths those of the
// family); every enumeration ends; no descriptor stays open once the
// lookup state is destroyed; the configuration check of the same tree
// gives well-formed notes and the resolver the lookups used.
#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netdb.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nsw/addrinfo/addrinfo.h>
#include <nsw/addrtext/inet.h>
#include <nsw/platform/syslog.h>
#include <nsw/resolver/resolv.h>
#include <nsw/switch/check/internal/config_check.h>
#include <nsw/switch/irs.h>
#include <nsw/switch/netdb.h>
#include "fuzz/dnswire/fuzz_check.h"

namespace {

using Parts = std::map<std::string, std::string, std::less<>>;

constexpr std::size_t kMaxKeys = 8;
// More entries than any input of a sane size can list: an enumeration that
// reaches it does not end.
constexpr int kMaxEntries = 1 << 20;

const char* const kFiles[] = {"irs.conf", "hosts",      "networks",
                              "protocol", "services",   "netgroup",
                              "resolv2",  "hesiod.conf"};
// RES_OPTIONS aside, which is always set.
const char* const kVariables[] = {"LOCALDOMAIN", "HES_DOMAIN", "NET_ORDER"};
const char* const kDefaultKeys[] = {"localhost", "127.0.0.1", "::1", "tcp",
                                    "domain"};

// --- the input ---

// Takes the next line, with its newline if it has one, off `text`.
std::string_view take_line(std::string_view& text) {
  const std::size_t end = text.find('\n');
  const std::size_t length =
      end == std::string_view::npos ? text.size() : end + 1;
  const std::string_view line = text.substr(0, length);
  text.remove_prefix(length);
  return line;
}

std::string_view without_newline(std::string_view line) {
  if (line.ends_with('\n')) line.remove_suffix(1);
  return line;
}

Parts split_parts(std::string_view input) {
  Parts parts;
  std::string* current = nullptr;
  while (!input.empty()) {
    const std::string_view line = take_line(input);
    if (line.starts_with("%%")) {
      current = &parts[std::string(without_newline(line.substr(2)))];
    } else if (current != nullptr) {
      current->append(line);
    }
  }
  return parts;
}

// Whether `rest` is empty, or a port (":" or "#" and digits), then
// trailing blanks only.
bool port_and_blanks_only(std::string_view rest) {
  if (!rest.empty() && (rest.front() == ':' || rest.front() == '#')) {
    rest.remove_prefix(1);
    rest.remove_prefix(
        std::min(rest.find_first_not_of("0123456789"), rest.size()));
  }
  return rest.find_first_not_of(" \t") == std::string_view::npos;
}

// True for "nameserver", blanks, then "127." followed by digits and dots
// only, or "::1" (bare or in brackets), an optional port, and trailing
// blanks: whatever inet_aton makes of the first lies in 127.0.0.0/8, since
// its first number is the top byte in every form.
bool names_loopback_server(std::string_view line) {
  constexpr std::string_view keyword = "nameserver";
  if (!line.starts_with(keyword)) return false;
  std::size_t at = keyword.size();
  const std::size_t blanks = line.find_first_not_of(" \t", at);
  if (blanks == at || blanks == std::string_view::npos) return false;
  line.remove_prefix(blanks);
  for (const std::string_view v6 : {"[::1]", "::1"}) {
    if (line.starts_with(v6)) {
      const std::string_view rest = line.substr(v6.size());
      // A bare "::1" takes no ":port": that would be another address.
      return (v6.front() == '[' || rest.empty() || rest.front() != ':') &&
             port_and_blanks_only(rest);
    }
  }
  if (!line.starts_with("127.")) return false;
  const std::size_t tail =
      std::min(line.find_first_not_of("0123456789."), line.size());
  return port_and_blanks_only(line.substr(tail));
}

// The resolver file with every line that mentions "nameserver" (also as
// part of a longer line, which the resolver reads in pieces) either naming
// a loopback server or replaced by one that does.
std::string loopback_servers_only(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    std::string_view line = take_line(text);
    const std::string_view body = without_newline(line);
    if (body.find("nameserver") != std::string_view::npos &&
        !names_loopback_server(body)) {
      line = "nameserver 127.0.0.1\n";
    }
    out.append(line);
  }
  return out;
}

// --- the process's setting ---

// A network namespace of the process's own, with loopback up and no
// server in it; the target refuses to run anywhere else.
void enter_private_network() {
  if (unshare(CLONE_NEWNET) != 0 &&
      unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
    std::fprintf(stderr,
                 "fuzz_config: no private network namespace (%s); "
                 "refusing to run\n",
                 std::strerror(errno));
    std::exit(1);
  }
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  if (fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &request) == 0) {
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    ioctl(fd, SIOCSIFFLAGS, &request);
  }
  if (fd >= 0) close(fd);
}

// The directory ETC names, removed when the process ends.
struct ConfDir {
  std::filesystem::path path;
  ConfDir() {
    char name[] = "/tmp/nsw-fuzz-config-XXXXXX";
    if (mkdtemp(name) == nullptr) {
      std::perror("fuzz_config: mkdtemp");
      std::exit(1);
    }
    path = name;
    setenv("ETC", name, 1);
    setenv("HOSTALIASES", (path / "aliases").c_str(), 1);
    unsetenv("IRPDSERVER");
  }
  ~ConfDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  ConfDir(const ConfDir&) = delete;
  ConfDir& operator=(const ConfDir&) = delete;
};

// Standard output goes to /dev/null while an input runs: the resolver's
// "debug" option, which inputs set often, prints a trace of every query.
class QuietOutput {
 public:
  QuietOutput() {
    std::fflush(stdout);
    dup2(null_, STDOUT_FILENO);
  }
  ~QuietOutput() {
    std::fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
  }
  QuietOutput(const QuietOutput&) = delete;
  QuietOutput& operator=(const QuietOutput&) = delete;

 private:
  static inline const int null_ = open("/dev/null", O_WRONLY | O_CLOEXEC);
  static inline const int saved_ = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
};

// The descriptors that the lookups could have left open: sockets and the
// files of the configuration directory. (Counting them all would not do:
// libFuzzer opens pipes of its own at times.)
std::vector<std::string> library_descriptors(const ConfDir& dir) {
  std::vector<std::string> found;
  const std::string files = dir.path.string() + "/";
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ignored;
    const std::string target =
        std::filesystem::read_symlink(entry.path(), ignored).string();
    if (target.starts_with("socket:") || target.starts_with(files)) {
      found.push_back(entry.path().filename().string() + " " + target);
    }
  }
  return found;
}

void check_all_closed(const ConfDir& dir) {
  const std::vector<std::string> open = library_descriptors(dir);
  for (const std::string& line : open) {
    std::fprintf(stderr, "fuzz_config: still open: %s\n", line.c_str());
  }
  FUZZ_CHECK(open.empty());
}

void write_file(const std::filesystem::path& path, const Parts& parts,
                const char* name) {
  const auto part = parts.find(name);
  if (part == parts.end()) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    return;
  }
  const std::string text = std::string_view(name) == "resolv2"
                               ? loopback_servers_only(part->second)
                               : part->second;
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::string variable_value(const Parts& parts, const char* name) {
  return std::string(without_newline(parts.find(name)->second));
}

void set_up(const ConfDir& dir, const Parts& parts) {
  for (const char* name : kFiles) write_file(dir.path / name, parts, name);
  write_file(dir.path / "aliases", parts, "aliases");
  for (const char* name : kVariables) {
    if (parts.contains(name)) {
      setenv(name, variable_value(parts, name).c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  // The input's options first, so the short waits always win.
  const std::string options = parts.contains("RES_OPTIONS")
                                  ? variable_value(parts, "RES_OPTIONS")
                                  : std::string();
  setenv("RES_OPTIONS", (options + " timeout:1 attempts:1").c_str(), 1);
}

// The rewriting of "nameserver" lines held: the shared resolver state
// names loopback servers only (0.0.0.0, the default, is this host too).
void check_servers_loopback() {
  if (!(nsw::_res.options & nsw::RES_INIT)) return;
  nsw::res_sockaddr_union servers[nsw::MAXNS];
  const int count = nsw::res_getservers(&nsw::_res, servers, nsw::MAXNS);
  for (int i = 0; i < count; ++i) {
    if (servers[i].sa.sa_family == AF_INET6) {
      FUZZ_CHECK(IN6_IS_ADDR_LOOPBACK(&servers[i].sin6.sin6_addr));
      continue;
    }
    const std::uint32_t address = ntohl(servers[i].sin.sin_addr.s_addr);
    FUZZ_CHECK(address >> 24 == 127 || address == 0);
  }
}

// The configuration check reads the same files with notes: each note names
// a line and says something, without control characters, and the
// resolver it configures asks the servers the lookups asked.
void check_configuration_check() {
  nsw::config_check check;
  FUZZ_CHECK(nsw::check_configuration(check));
  for (const nsw::config_file_check& file : check.files) {
    for (const nsw::config_note& note : file.notes) {
      FUZZ_CHECK(note.line >= 1 && !note.why.empty());
      for (const char c : note.why) {
        FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f);
      }
    }
  }
  const nsw::res_state* used = nsw::current_res_state();
  if (used == nullptr || !(used->options & nsw::RES_INIT)) return;
  // In any order: "rotate" turns the lookups' list before each query.
  const auto servers = [](const nsw::res_state& state) {
    std::vector<std::uint32_t> list;
    for (int i = 0; i < state.nameserver_count && i < nsw::MAXNS; ++i) {
      list.push_back(state.nameservers[i].sin_addr.s_addr);
    }
    std::sort(list.begin(), list.end());
    return list;
  };
  FUZZ_CHECK(servers(check.resolver) == servers(*used));
}

// Forgets the lookup state, the resolver state and the log socket, so the
// next input starts from nothing.
void reset() {
  nsw::irs_destroy();
  nsw::res_nclose(&nsw::_res);
  nsw::_res = nsw::res_state{};
  nsw::closelog();
}

std::vector<std::string> keys_of(const Parts& parts) {
  std::vector<std::string> keys;
  const auto part = parts.find("keys");
  if (part == parts.end()) {
    keys.assign(std::begin(kDefaultKeys), std::end(kDefaultKeys));
    return keys;
  }
  std::string_view text = part->second;
  while (!text.empty() && keys.size() < kMaxKeys) {
    keys.emplace_back(without_newline(take_line(text)));
  }
  return keys;
}

// --- checking what comes back ---

// What the checks read goes here, so no read can be left out.
volatile std::size_t sink = 0;

void check_text(const char* text) {
  FUZZ_CHECK(text != nullptr);
  sink = sink + std::strlen(text);
}

void check_list(char* const* list) {
  FUZZ_CHECK(list != nullptr);
  for (; *list != nullptr; ++list) check_text(*list);
}

// True when there is an entry.
bool check_host(const hostent* host) {
  if (host == nullptr) return false;
  check_text(host->h_name);
  check_list(host->h_aliases);
  FUZZ_CHECK((host->h_addrtype == AF_INET && host->h_length == 4) ||
             (host->h_addrtype == AF_INET6 && host->h_length == 16));
  FUZZ_CHECK(host->h_addr_list != nullptr);
  for (char* const* a = host->h_addr_list; *a != nullptr; ++a) {
    for (int i = 0; i < host->h_length; ++i) sink = sink + ((*a)[i] & 0xffu);
  }
  return true;
}

void check_net(const netent* net) {
  if (net == nullptr) return;
  check_text(net->n_name);
  check_list(net->n_aliases);
}

void check_proto(const protoent* proto) {
  if (proto == nullptr) return;
  check_text(proto->p_name);
  check_list(proto->p_aliases);
}

void check_serv(const servent* serv) {
  if (serv == nullptr) return;
  check_text(serv->s_name);
  check_list(serv->s_aliases);
  check_text(serv->s_proto);
}

void check_addrinfo(const addrinfo* list) {
  for (int n = 0; list != nullptr; list = list->ai_next, ++n) {
    FUZZ_CHECK(n < kMaxEntries && list->ai_addr != nullptr);
    FUZZ_CHECK((list->ai_family == AF_INET &&
                list->ai_addrlen == sizeof(sockaddr_in)) ||
               (list->ai_family == AF_INET6 &&
                list->ai_addrlen == sizeof(sockaddr_in6)));
    if (list->ai_canonname != nullptr) check_text(list->ai_canonname);
  }
}

// --- the lookups ---

template <typename Next, typename Check>
void enumerate(Next next, Check check) {
  int n = 0;
  for (auto* entry = next(); entry != nullptr; entry = next()) {
    check(entry);
    FUZZ_CHECK(++n < kMaxEntries);
  }
}

void enumerate_all(int stayopen) {
  nsw::sethostent(stayopen);
  enumerate(nsw::gethostent, check_host);
  nsw::endhostent();
  nsw::setnetent(stayopen);
  enumerate(nsw::getnetent, check_net);
  nsw::endnetent();
  nsw::setprotoent(stayopen);
  enumerate(nsw::getprotoent, check_proto);
  nsw::endprotoent();
  nsw::setservent(stayopen);
  enumerate(nsw::getservent, check_serv);
  nsw::endservent();
}

// The entry's first address looked up again, as the reverse lookup.
void host_by_its_address(const hostent* host) {
  if (!check_host(host) || host->h_addr_list[0] == nullptr) return;
  const int af = host->h_addrtype;
  const int length = host->h_length;
  char address[16];
  std::memcpy(address, host->h_addr_list[0], static_cast<std::size_t>(length));
  check_host(nsw::gethostbyaddr(address, length, af));
}

void host_node(hostent* host) {
  check_host(host);
  if (host != nullptr) nsw::freehostent(host);
}

void hosts_by_address(const std::string& key) {
  unsigned char address[16];
  int error = 0;
  if (nsw::inet_pton(AF_INET, key.c_str(), address) == 1) {
    check_host(nsw::gethostbyaddr(address, 4, AF_INET));
    host_node(nsw::getipnodebyaddr(address, 4, AF_INET, &error));
  }
  if (nsw::inet_pton(AF_INET6, key.c_str(), address) == 1) {
    check_host(nsw::gethostbyaddr(address, 16, AF_INET6));
    host_node(nsw::getipnodebyaddr(address, 16, AF_INET6, &error));
  }
}

void hosts(const std::string& key) {
  const char* name = key.c_str();
  host_by_its_address(nsw::gethostbyname(name));
  host_by_its_address(nsw::gethostbyname2(name, AF_INET6));
  check_host(nsw::gethostbyname2(name, AF_INET));
  int error = 0;
  host_node(nsw::getipnodebyname(name, AF_INET6, AI_V4MAPPED | AI_ALL, &error));
  host_node(nsw::getipnodebyname(name, AF_INET, AI_ADDRCONFIG, &error));
  hosts_by_address(key);
}

void networks(const std::string& key) {
  const netent* net = nsw::getnetbyname(key.c_str());
  check_net(net);
  if (net != nullptr) {
    const std::uint32_t number = static_cast<std::uint32_t>(net->n_net);
    const int type = net->n_addrtype;
    check_net(nsw::getnetbyaddr(number, type));
  }
  check_net(nsw::getnetbyaddr(nsw::inet_network(key.c_str()), AF_INET));
}

void protocols_and_services(const std::string& key) {
  const int number = std::atoi(key.c_str());
  const protoent* proto = nsw::getprotobyname(key.c_str());
  check_proto(proto);
  if (proto != nullptr) check_proto(nsw::getprotobynumber(proto->p_proto));
  check_proto(nsw::getprotobynumber(number));
  const servent* serv = nsw::getservbyname(key.c_str(), nullptr);
  check_serv(serv);
  if (serv != nullptr) {
    const int port = serv->s_port;
    const std::string proto_name = serv->s_proto;
    check_serv(nsw::getservbyport(port, proto_name.c_str()));
  }
  check_serv(nsw::getservbyname(key.c_str(), "udp"));
  check_serv(
      nsw::getservbyport(htons(static_cast<std::uint16_t>(number)), nullptr));
}

void netgroups(const std::string& key) {
  nsw::setnetgrent(key.c_str());
  const char* host = nullptr;
  const char* user = nullptr;
  const char* domain = nullptr;
  std::string member[3];
  bool have_member = false;
  for (int n = 0; nsw::getnetgrent(&host, &user, &domain) == 1; ++n) {
    FUZZ_CHECK(n < kMaxEntries);
    const char* texts[] = {host, user, domain};
    for (int i = 0; i < 3; ++i) {
      if (texts[i] != nullptr) check_text(texts[i]);
      if (!have_member) member[i] = texts[i] != nullptr ? texts[i] : "";
    }
    have_member = true;
  }
  nsw::endnetgrent();
  static_cast<void>(nsw::innetgr(key.c_str(), key.c_str(), nullptr, nullptr));
  if (have_member) {
    static_cast<void>(nsw::innetgr(key.c_str(), member[0].c_str(),
                                   member[1].c_str(), member[2].c_str()));
  }
}

void addresses(const std::string& host, const std::string& service) {
  const addrinfo hints[] = {
      {AI_CANONNAME, AF_UNSPEC, SOCK_STREAM, 0, 0, nullptr, nullptr, nullptr},
      {0, AF_INET6, SOCK_DGRAM, 0, 0, nullptr, nullptr, nullptr},
  };
  for (const addrinfo& hint : hints) {
    for (const char* serv :
         {service.c_str(), static_cast<const char*>(nullptr)}) {
      addrinfo* list = nullptr;
      if (nsw::getaddrinfo(host.c_str(), serv, &hint, &list) == 0) {
        check_addrinfo(list);
        nsw::freeaddrinfo(list);
      }
    }
  }
}

void look_up(const std::vector<std::string>& keys) {
  for (std::size_t i = 0; i < keys.size(); ++i) {
    hosts(keys[i]);
    networks(keys[i]);
    protocols_and_services(keys[i]);
    netgroups(keys[i]);
    addresses(keys[i], keys[(i + 1) % keys.size()]);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  static const bool isolated = (enter_private_network(), true);
  static const ConfDir dir;
  static_cast<void>(isolated);
  const Parts parts =
      split_parts(std::string_view(reinterpret_cast<const char*>(data), size));
  set_up(dir, parts);
  {
    const QuietOutput quiet;
    look_up(keys_of(parts));
    enumerate_all(0);
    enumerate_all(1);
    check_configuration_check();
  }
  check_servers_loopback();
  reset();
  check_all_closed(dir);
  return 0;
}
