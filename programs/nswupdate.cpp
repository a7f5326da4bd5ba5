// Sends dynamic updates (RFC 2136) described by commands in the style of
// the usual update clients, read from a file or standard input:
//
//   nswupdate [-d] [-k keyfile] [file]
//
// Commands: server, zone, key, prereq nxdomain|yxdomain|nxrrset|yxrrset,
// update add|delete (or add, delete), show, send, answer, debug, quit. A
// blank line sends too, and so does the end of the input. Without
// "server" and "zone" the records go out with res_nupdate, one message
// to the servers of each zone they touch; otherwise one message for the
// zone to the server named (or to the zone's servers).
//
// Exit status: 0 when every update was sent and applied, 1 when one was
// refused or failed, 2 for a usage or input error, 3 when no server
// answered. A key's secret is never printed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <nsw/addrtext/inet.h>
#include <nsw/dnswire/nameser.h>
#include <nsw/dnswire/ns_name.h>
#include <nsw/dnswire/ns_print.h>
#include <nsw/dnswire/symbols.h>
#include <nsw/resolver/res_sendsigned.h>
#include <nsw/resolver/resolv.h>
#include <nsw/resolver/update/res_update.h>
#include <nsw/support/base64.h>
#include <nsw/support/internal/ascii.h>
#include <nsw/version.h>
#include "program_input.h"
#include "program_output.h"

namespace {

constexpr int kApplied = 0;
constexpr int kRefused = 1;
constexpr int kUsage = 2;
constexpr int kNoServer = 3;

constexpr const char* kUsageLine =
    "usage: nswupdate [-d] [-k keyfile] [file]\n";
constexpr std::size_t kMessageRoom = 65535;
constexpr int kMaxServers = 3;

struct record_deleter {
  void operator()(nsw::upd_record* r) const { nsw::res_freeupdrec(r); }
};
using record_ptr = std::unique_ptr<nsw::upd_record, record_deleter>;

// One record of the batch and its data text, which it points into.
struct entry {
  record_ptr record;
  std::unique_ptr<std::string> data;
};

// A TSIG key; the secret is wiped when the key goes.
struct tsig_key {
  nsw::ns_tsig_key key{};
  std::vector<unsigned char> secret;
  ~tsig_key() { explicit_bzero(secret.data(), secret.size()); }
};

struct session {
  nsw::res_state state{};
  std::optional<sockaddr_in> server;
  std::string zone;
  std::unique_ptr<tsig_key> key;
  std::vector<entry> batch;
  std::vector<unsigned char> answer;  // of the last message sent here
  int status = kApplied;
  bool interactive = false;
};

std::vector<std::string> words_of(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// The text after the first `n` words of the line.
std::string rest_after(const std::string& line, std::size_t n) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < n; ++i) {
    at = line.find_first_not_of(" \t", at);
    at = line.find_first_of(" \t", at);
    if (at == std::string::npos) return "";
  }
  at = line.find_first_not_of(" \t", at);
  return at == std::string::npos ? "" : line.substr(at);
}

using nsw::programs::decimal;
using nsw::programs::symbol;

// --- reading commands ---

struct input_error {
  std::string text;
};

bool valid_name(const std::string& name) {
  unsigned char packed[nsw::NS_MAXCDNAME];
  return nsw::ns_name_pton(name.c_str(), packed, sizeof packed) >= 0;
}

// Checks the record alone in a message, so that text that cannot be read
// is reported at its line.
void check_record(session& s, nsw::upd_record* r) {
  record_ptr zone(
      nsw::res_mkupdrec(nsw::ns_s_zn, ".", nsw::ns_c_in, nsw::ns_t_soa, 0));
  if (zone == nullptr) throw input_error{"out of memory"};
  zone->group_link.next = r;
  std::vector<unsigned char> message(kMessageRoom);
  const int n = nsw::res_nmkupdate(&s.state, zone.get(), message.data(),
                                   static_cast<int>(message.size()));
  r->group_link.prev = r->group_link.next = nsw::upd_unlinked();
  if (n == -2) throw input_error{"record data too long"};
  if (n < 0) throw input_error{"record data that cannot be read"};
}

void add_record(session& s, int section, const std::string& owner, int rr_class,
                int type, unsigned long ttl, int operation,
                const std::string& data) {
  if (!valid_name(owner)) throw input_error{"not a domain name: " + owner};
  entry e;
  e.record.reset(nsw::res_mkupdrec(section, owner.c_str(),
                                   static_cast<unsigned>(rr_class),
                                   static_cast<unsigned>(type), ttl));
  if (e.record == nullptr) throw input_error{"out of memory"};
  e.data = std::make_unique<std::string>(data);
  e.record->operation = operation;
  e.record->data = reinterpret_cast<const unsigned char*>(e.data->data());
  e.record->data_size = static_cast<unsigned>(e.data->size());
  if (!data.empty() || section == nsw::ns_s_ud) check_record(s, e.record.get());
  s.batch.push_back(std::move(e));
}

// "[class] type" at words[at], moving `at` past them.
void class_and_type(const std::vector<std::string>& words, std::size_t& at,
                    int& rr_class, int& type) {
  if (at < words.size()) {
    if (const auto c = symbol(nsw::p_class_syms, "CLASS", words[at])) {
      int found = 0;
      nsw::sym_ston(nsw::p_type_syms, words[at].c_str(), &found);
      if (found == 0) {
        rr_class = *c;
        ++at;
      }
    }
  }
  if (at >= words.size()) throw input_error{"a type is missing"};
  const auto t = symbol(nsw::p_type_syms, "TYPE", words[at]);
  if (!t) throw input_error{"unknown type: " + words[at]};
  type = *t;
  ++at;
}

void prereq_command(session& s, const std::string& line,
                    const std::vector<std::string>& words) {
  if (words.size() < 3) throw input_error{"prereq needs a kind and a name"};
  const std::string& kind = words[1];
  const std::string& name = words[2];
  if (kind == "nxdomain" || kind == "yxdomain") {
    if (words.size() != 3) throw input_error{"unexpected text after the name"};
    add_record(s, nsw::ns_s_pr, name, nsw::ns_c_in, nsw::ns_t_any, 0,
               kind == "nxdomain" ? nsw::upd_nxdomain : nsw::upd_yxdomain, "");
    return;
  }
  if (kind != "nxrrset" && kind != "yxrrset") {
    throw input_error{"unknown prerequisite: " + kind};
  }
  std::size_t at = 3;
  int rr_class = nsw::ns_c_in;
  int type = 0;
  class_and_type(words, at, rr_class, type);
  const std::string data = rest_after(line, at);
  if (kind == "nxrrset" && !data.empty()) {
    throw input_error{"nxrrset takes no data"};
  }
  add_record(s, nsw::ns_s_pr, name, rr_class, type, 0,
             kind == "nxrrset" ? nsw::upd_nxrrset : nsw::upd_yxrrset, data);
}

// "update add name ttl [class] type data" and "update delete name [ttl]
// [class] [type [data]]"; `first` is the index of "add" or "delete".
void update_command(session& s, const std::string& line,
                    const std::vector<std::string>& words, std::size_t first) {
  const std::string& op = words[first];
  const bool add = op == "add";
  if (!add && op != "delete" && op != "del") {
    throw input_error{"unknown update: " + op};
  }
  if (words.size() < first + 2) throw input_error{"a name is missing"};
  const std::string& name = words[first + 1];
  std::size_t at = first + 2;
  unsigned long ttl = 0;
  if (at < words.size() && nsw::ns_parse_ttl(words[at].c_str(), &ttl) == 0 &&
      nsw::is_digit(words[at][0])) {
    ++at;
  } else if (add) {
    throw input_error{"add needs a TTL"};
  }
  int rr_class = nsw::ns_c_in;
  int type = nsw::ns_t_any;
  if (add || at < words.size()) class_and_type(words, at, rr_class, type);
  const std::string data = rest_after(line, at);
  if (add && data.empty()) throw input_error{"add needs record data"};
  add_record(s, nsw::ns_s_ud, name, rr_class, type, ttl,
             add ? nsw::upd_add : nsw::upd_delete, data);
}

void server_command(session& s, const std::vector<std::string>& words) {
  if (words.size() < 2 || words.size() > 3) {
    throw input_error{"server needs an address and maybe a port"};
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  if (nsw::inet_pton(AF_INET, words[1].c_str(), &a.sin_addr) != 1) {
    throw input_error{"not an IPv4 address: " + words[1]};
  }
  unsigned long port = nsw::NS_DEFAULTPORT;
  if (words.size() == 3) {
    const auto p = decimal(words[2], 65535);
    if (!p || *p == 0) throw input_error{"bad port: " + words[2]};
    port = *p;
  }
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  s.server = a;
}

// "[algorithm:]name secret": the algorithm is hmac-sha256 unless named.
std::unique_ptr<tsig_key> parse_key(const std::vector<std::string>& words) {
  if (words.size() != 3) throw input_error{"key needs [alg:]name and secret"};
  auto k = std::make_unique<tsig_key>();
  std::string name = words[1];
  std::string alg = nsw::NS_TSIG_ALG_HMAC_SHA256;
  if (const auto colon = name.find(':'); colon != std::string::npos) {
    alg = name.substr(0, colon);
    name = name.substr(colon + 1);
    if (nsw::equal_ignoring_case(alg.c_str(), "hmac-md5", 9)) {
      alg = nsw::NS_TSIG_ALG_HMAC_MD5;
    }
  }
  if (!valid_name(name) || name.size() >= sizeof k->key.name ||
      alg.size() >= sizeof k->key.alg) {
    throw input_error{"not a key name: " + name};
  }
  k->secret.resize(words[2].size());
  const int n =
      nsw::b64_pton(words[2].c_str(), k->secret.data(), k->secret.size());
  if (n <= 0) throw input_error{"the secret is not base64"};
  k->secret.resize(static_cast<std::size_t>(n));
  std::strcpy(k->key.name, name.c_str());
  std::strcpy(k->key.alg, alg.c_str());
  k->key.data = k->secret.data();
  k->key.len = n;
  return k;
}

// --- sending ---

// The batch with prerequisites before updates (the message wants its
// sections in order), linked through `link` (res_nupdate's list) or the
// group link (one message).
std::vector<nsw::upd_record*> ordered(session& s) {
  std::vector<nsw::upd_record*> records;
  for (entry& e : s.batch) records.push_back(e.record.get());
  std::stable_sort(records.begin(), records.end(),
                   [](const nsw::upd_record* a, const nsw::upd_record* b) {
                     return a->section < b->section;
                   });
  return records;
}

// The batch as one update message of `zone` into `message`: its length
// or res_nmkupdate's failure. The records are left on no zone list.
int build_message(session& s, const char* zone,
                  std::vector<unsigned char>& message) {
  record_ptr zone_record(
      nsw::res_mkupdrec(nsw::ns_s_zn, zone, nsw::ns_c_in, nsw::ns_t_soa, 0));
  if (zone_record == nullptr) return -1;
  std::vector<nsw::upd_record*> records = ordered(s);
  zone_record->group_link.next = records.front();
  for (std::size_t i = 0; i < records.size(); ++i) {
    records[i]->group_link.next =
        i + 1 < records.size() ? records[i + 1] : nullptr;
  }
  message.assign(kMessageRoom, 0);
  const int n = nsw::res_nmkupdate(&s.state, zone_record.get(), message.data(),
                                   static_cast<int>(message.size()));
  for (nsw::upd_record* r : records) {
    r->group_link = {nsw::upd_unlinked(), nsw::upd_unlinked()};
  }
  return n;
}

int status_of_send_error(int error) {
  return error == ETIMEDOUT || error == ECONNREFUSED ? kNoServer : kRefused;
}

// The distinct zones of the batch, or -1 (errno set) when one is not found.
// A zone is its name and class, as res_nupdate groups the records.
int count_zones(session& s) {
  std::vector<std::pair<std::string, int>> zones;
  for (entry& e : s.batch) {
    char zone[nsw::NS_MAXDNAME];
    in_addr addrs[kMaxServers];
    const int rr_class = e.record->rr_class;
    if (nsw::res_findzonecut(&s.state, e.record->owner,
                             static_cast<nsw::ns_class>(rr_class), 0, zone,
                             sizeof zone, addrs, kMaxServers) < 0) {
      return -1;
    }
    if (std::none_of(zones.begin(), zones.end(), [&](const auto& z) {
          return z.second == rr_class &&
                 nsw::ns_samename(z.first.c_str(), zone) == 1;
        })) {
      zones.emplace_back(zone, rr_class);
    }
  }
  return static_cast<int>(zones.size());
}

int send_by_zones(session& s) {
  const int zones = count_zones(s);
  if (zones < 0) {
    std::fprintf(stderr, "nswupdate: no zone found: %s\n",
                 std::strerror(errno));
    return status_of_send_error(errno);
  }
  std::vector<nsw::upd_record*> records = ordered(s);
  for (std::size_t i = 0; i < records.size(); ++i) {
    records[i]->link.prev = i == 0 ? nullptr : records[i - 1];
    records[i]->link.next = i + 1 < records.size() ? records[i + 1] : nullptr;
  }
  errno = 0;
  const int done = nsw::res_nupdate(&s.state, records.front(),
                                    s.key ? &s.key->key : nullptr);
  const int error = errno;
  for (nsw::upd_record* r : records) {
    r->link = {nsw::upd_unlinked(), nsw::upd_unlinked()};
  }
  std::printf("%d of %d zone%s updated\n", done, zones, zones == 1 ? "" : "s");
  if (done == zones) return kApplied;
  return status_of_send_error(error);
}

// The zone named, or the one that holds the first record's owner; and
// the servers: the one named, or the zone's.
bool resolve_target(session& s, std::string& zone,
                    std::vector<sockaddr_in>& servers) {
  char found[nsw::NS_MAXDNAME];
  in_addr addrs[kMaxServers];
  zone = s.zone;
  if (zone.empty() || !s.server) {
    const char* name =
        zone.empty() ? s.batch.front().record->owner : zone.c_str();
    const int n = nsw::res_findzonecut(&s.state, name, nsw::ns_c_in, 0, found,
                                       sizeof found, addrs, kMaxServers);
    if (n <= 0) return false;
    if (zone.empty()) zone = found;
    for (int i = 0; i < n && !s.server; ++i) {
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(nsw::NS_DEFAULTPORT);
      a.sin_addr = addrs[i];
      servers.push_back(a);
    }
  }
  if (s.server) servers.push_back(*s.server);
  return true;
}

int send_to_server(session& s) {
  std::string zone;
  std::vector<sockaddr_in> servers;
  if (!resolve_target(s, zone, servers)) {
    std::fprintf(stderr, "nswupdate: no zone or server found: %s\n",
                 std::strerror(errno));
    return status_of_send_error(errno);
  }
  std::vector<unsigned char> message;
  const int n = build_message(s, zone.c_str(), message);
  if (n < 0) {
    std::fprintf(stderr, "nswupdate: the update cannot be built (%d)\n", n);
    return kUsage;
  }
  nsw::res_state state = s.state;
  state.stream_socket = -1;
  state.server_cache = nsw::res_server_cache{};
  state.nameserver_count = static_cast<int>(servers.size());
  std::copy(servers.begin(), servers.end(), state.nameservers);
  s.answer.assign(kMessageRoom, 0);
  const int length =
      s.key ? nsw::res_nsendsigned(&state, message.data(), n, &s.key->key,
                                   s.answer.data(),
                                   static_cast<int>(s.answer.size()))
            : nsw::res_nsend(&state, message.data(), n, s.answer.data(),
                             static_cast<int>(s.answer.size()));
  const int error = errno;
  nsw::res_nclose(&state);
  if (length < 0) {
    s.answer.clear();
    std::fprintf(stderr, "nswupdate: no answer: %s\n", std::strerror(error));
    return status_of_send_error(error);
  }
  s.answer.resize(std::min(static_cast<std::size_t>(length), s.answer.size()));
  const unsigned rcode = nsw::dns_header::rcode(s.answer.data());
  std::printf("update of %s: %s\n", zone.c_str(),
              nsw::p_rcode(static_cast<int>(rcode)));
  return rcode == nsw::ns_r_noerror ? kApplied : kRefused;
}

void send_batch(session& s) {
  if (s.batch.empty()) return;
  const int status =
      s.server || !s.zone.empty() ? send_to_server(s) : send_by_zones(s);
  s.status = std::max(s.status, status);
  s.batch.clear();
}

// The batch as the message it makes, and the settings (the key by its
// name alone).
void show(session& s) {
  if (s.server) {
    char text[INET_ADDRSTRLEN];
    nsw::inet_ntop(AF_INET, &s.server->sin_addr, text, sizeof text);
    std::printf("server %s %u\n", text, ntohs(s.server->sin_port));
  }
  if (!s.zone.empty()) std::printf("zone %s\n", s.zone.c_str());
  if (s.key) {
    std::printf("key %s:%s (secret not shown)\n", s.key->key.alg,
                s.key->key.name);
  }
  if (s.batch.empty()) return;
  std::vector<unsigned char> message;
  const int n =
      build_message(s, s.zone.empty() ? "." : s.zone.c_str(), message);
  nsw::res_state shown{};
  if (n > 0) nsw::res_pquery(&shown, message.data(), n, stdout);
}

// --- the command loop ---

// Runs one line; false when the input ends here (quit).
bool run_line(session& s, const std::string& line) {
  const std::vector<std::string> words = words_of(line);
  if (words.empty()) {
    send_batch(s);
    return true;
  }
  const std::string& command = words[0];
  if (command[0] == ';' || command[0] == '#') return true;
  if (command == "server") {
    server_command(s, words);
  } else if (command == "zone") {
    if (words.size() != 2 || !valid_name(words[1])) {
      throw input_error{"zone needs one domain name"};
    }
    s.zone = words[1];
  } else if (command == "key") {
    s.key = parse_key(words);
  } else if (command == "prereq") {
    prereq_command(s, line, words);
  } else if (command == "update") {
    if (words.size() < 2) throw input_error{"update needs add or delete"};
    update_command(s, line, words, 1);
  } else if (command == "add" || command == "delete" || command == "del") {
    update_command(s, line, words, 0);
  } else if (command == "send") {
    send_batch(s);
  } else if (command == "show") {
    show(s);
  } else if (command == "answer") {
    nsw::res_state shown{};
    if (!s.answer.empty()) {
      nsw::res_pquery(&shown, s.answer.data(),
                      static_cast<int>(s.answer.size()), stdout);
    }
  } else if (command == "debug") {
    s.state.options |= nsw::RES_DEBUG;
  } else if (command == "quit") {
    return false;
  } else {
    throw input_error{"unknown command: " + command};
  }
  return true;
}

// Reads commands until the end or "quit"; an input error ends the run
// (status 2, nothing more sent) unless the input is a terminal.
int run(session& s, std::istream& in) {
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    try {
      if (!run_line(s, line)) return s.status;
    } catch (const input_error& e) {
      std::fprintf(stderr, "nswupdate: line %d: %s\n", number, e.text.c_str());
      if (!s.interactive) return kUsage;
      s.status = std::max(s.status, kUsage);
    }
    std::fflush(stdout);
  }
  send_batch(s);
  return s.status;
}

// The key from a file holding one "key [alg:]name secret" line, so that
// the secret need not stand on a command line.
bool read_key_file(session& s, const char* path) {
  std::ifstream file(path);
  std::string line;
  while (file && std::getline(file, line)) {
    const std::vector<std::string> words = words_of(line);
    if (words.empty() || words[0][0] == ';' || words[0][0] == '#') continue;
    if (words[0] != "key") break;
    try {
      s.key = parse_key(words);
      return true;
    } catch (const input_error& e) {
      std::fprintf(stderr, "nswupdate: %s: %s\n", path, e.text.c_str());
      return false;
    }
  }
  std::fprintf(stderr, "nswupdate: %s: no key line\n", path);
  return false;
}

int usage_error(const char* why) {
  std::fprintf(stderr, "nswupdate: %s\n%s", why, kUsageLine);
  return kUsage;
}

int main_of(int argc, char** argv) {
  session s;
  nsw::res_ninit(&s.state);
  const char* key_file = nullptr;
  const char* input = nullptr;
  bool debug = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help") {
      std::fputs(kUsageLine, stdout);
      return kApplied;
    }
    if (arg == "--version") {
      std::printf("nswupdate (nsw) %s\n", nsw::version());
      return kApplied;
    }
    if (arg == "-d") {
      debug = true;
    } else if (arg == "-k") {
      if (++i == argc) return usage_error("-k needs a key file");
      key_file = argv[i];
    } else if (arg[0] == '-' && arg.size() > 1) {
      return usage_error(("unknown option: " + arg).c_str());
    } else if (input != nullptr) {
      return usage_error("more than one input file");
    } else {
      input = argv[i];
    }
  }
  if (debug) s.state.options |= nsw::RES_DEBUG;
  if (key_file != nullptr && !read_key_file(s, key_file)) return kUsage;
  int status = kApplied;
  if (input == nullptr || std::strcmp(input, "-") == 0) {
    s.interactive = isatty(STDIN_FILENO) != 0;
    status = run(s, std::cin);
  } else {
    std::ifstream file(input);
    if (!file) {
      std::fprintf(stderr, "nswupdate: cannot read %s\n", input);
      return kUsage;
    }
    status = run(s, file);
  }
  nsw::res_nclose(&s.state);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  nsw::programs::keep_running_when_reader_leaves();
  const int status = main_of(argc, argv);
  return nsw::programs::finish_output(status);
}
