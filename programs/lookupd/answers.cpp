// The answer to one command line.
//
//   gethostbyname2 NAME FAMILY   211 entry | 210
//   gethostbyaddr ADDRESS FAMILY 211 entry | 210
//   gethostent | sethostent      211 entry | 210 at the end ; 212
//   getnetbyname NAME            221 entry | 220
//   getnetbyaddr NETWORK FAMILY  221 entry | 220
//   getnetent | setnetent        221 entry | 220 at the end ; 222
//   getprotobyname NAME          261 entry | 260
//   getprotobynumber NUMBER      261 entry | 260
//   getprotoent | setprotoent    261 entry | 260 at the end ; 262
//   getservbyname NAME [PROTO]   251 entry | 250
//   getservbyport PORT [PROTO]   251 entry | 250
//   getservent | setservent      251 entry | 250 at the end ; 252
//   setnetgrent GROUP            275
//   getnetgrent                  271 (host,user,domain) | 270 at the end
//   innetgr GROUP (h,u,d)        273 member | 274 not a member
//
// An entry goes out as a body of one line. An entry whose line would be
// longer than a client reads is answered 503 by the lookups and passed over
// by the listings; unknown verbs get 500, wrong arguments 501, and a
// failure to make the maps or the text 504.

#include <netinet/in.h>
#include <sys/socket.h>

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include <nsw/addrtext/inet.h>
#include <nsw/addrtext/inet_net.h>
#include <nsw/platform/syslog.h>
#include <nsw/support/internal/ascii.h>
#include <nsw/support/memcluster.h>
#include <nsw/switch/internal/address_family.h>
#include <nsw/switch/irp/irp_marshall.h>

#include "daemon.h"

namespace nsw::lookupd {

namespace {

// A command's words, split in place: the verb and up to three arguments.
struct command_words {
  std::string text;  // the line, NUL after every word
  const char* verb = "";
  const char* args[3] = {};
  int count = 0;  // arguments
  bool too_many = false;
};

command_words split(std::string_view line) {
  command_words words;
  words.text.assign(line);
  char* p = words.text.data();
  for (int word = 0;; ++word) {
    while (is_blank(*p)) *p++ = '\0';
    if (*p == '\0') break;
    if (word == 0) {
      words.verb = p;
    } else if (word <= 3) {
      words.args[word - 1] = p;
      words.count = word;
    } else {
      words.too_many = true;
    }
    while (*p != '\0' && !is_blank(*p)) ++p;
  }
  return words;
}

// Printable ASCII, blanks and bytes above 0x7f; no other control character
// reaches a lookup.
bool clean(std::string_view line) {
  for (unsigned char c : line) {
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  }
  return true;
}

std::string reply(int code, std::string_view text) {
  return std::to_string(code) + " " + std::string(text) + "\r\n";
}

// --- entries ---

// A writer's text as one line to send, its block given back: "" when the
// writer failed (`written` not 0) or the line would be longer than a
// client reads (its CR LF included).
std::string sendable(int written, char* text, std::size_t size) {
  if (written != 0) {
    return "";
  }
  std::string line(text);
  memput(text, size);
  return line.size() + 2 > max_line ? "" : line;
}

// The record's text, or "" when it cannot be sent in one line.
template <typename Record>
std::string record_text(const Record* record,
                        int (*marshall)(const Record*, char**,
                                        std::size_t*) noexcept) {
  char* text = nullptr;
  std::size_t size = 0;
  const int written = marshall(record, &text, &size);
  return sendable(written, text, size);
}

std::string entry_reply(int code, std::string_view what,
                        const std::string& record) {
  return reply(code, what) + record + "\r\n.\r\n";
}

// A lookup's answer: the entry, the miss, or why the entry is not sent.
template <typename Record>
std::string lookup_reply(const Record* found, int code, const char* miss,
                         int (*marshall)(const Record*, char**,
                                         std::size_t*) noexcept) {
  if (found == nullptr) {
    return reply(code - 1, miss);
  }
  const std::string text = record_text(found, marshall);
  return text.empty() ? reply(code_entry_too_long, "Entry too long to send")
                      : entry_reply(code, "Found", text);
}

const char* name_of(const hostent* e) { return e->h_name; }
const char* name_of(const nwent* e) { return e->n_name; }
const char* name_of(const protoent* e) { return e->p_name; }
const char* name_of(const servent* e) { return e->s_name; }

// A listing's next entry that can be sent; those that cannot are passed
// over, and logged.
template <typename Record, typename Next>
std::string listing_reply(Next next, int code, const char* end,
                          int (*marshall)(const Record*, char**,
                                          std::size_t*) noexcept) {
  while (const Record* entry = next()) {
    const std::string text = record_text(entry, marshall);
    if (!text.empty()) {
      return entry_reply(code, "Next entry", text);
    }
    syslog(LOG_WARNING, "entry \"%s\" cannot be sent in one line; passed over",
           name_of(entry));
  }
  return reply(code - 1, end);
}

// --- arguments ---

// A decimal number in [min, max]; false for anything else.
bool number(const char* text, long long min, long long max, long long& out) {
  const char* end = text + std::strlen(text);
  const auto [stop, error] = std::from_chars(text, end, out);
  return error == std::errc() && stop == end && out >= min && out <= max;
}

std::string bad_arguments() {
  return reply(code_bad_arguments, "Bad arguments");
}

using handler = std::string (*)(lookup_context&, const command_words&);

// --- hosts ---

std::string host_by_name(lookup_context& c, const command_words& w) {
  const int af = detail::family_of_word(w.args[1]);
  if (af < 0) return bad_arguments();
  return lookup_reply(c.shared.map<irs_ho>().byname2(w.args[0], af), 211,
                      "Host not found", irp_marshall_ho);
}

std::string host_by_address(lookup_context& c, const command_words& w) {
  const int af = detail::family_of_word(w.args[1]);
  unsigned char address[16];
  if (af < 0 || inet_pton(af, w.args[0], address) != 1) {
    return bad_arguments();
  }
  const int length = detail::host_address_size(af);
  return lookup_reply(c.shared.map<irs_ho>().byaddr(address, length, af), 211,
                      "Host not found", irp_marshall_ho);
}

std::string host_next(lookup_context& c, const command_words&) {
  return listing_reply<hostent>([&c] { return c.own.next_host(); }, 211,
                                "No more hosts", irp_marshall_ho);
}

// --- networks ---

std::string network_by_name(lookup_context& c, const command_words& w) {
  return lookup_reply(c.shared.map<irs_nw>().byname(w.args[0], AF_INET), 221,
                      "Network not found", irp_marshall_nw);
}

std::string network_by_address(lookup_context& c, const command_words& w) {
  unsigned char address[4] = {};
  if (detail::family_of_word(w.args[1]) != AF_INET) return bad_arguments();
  const int bits = inet_net_pton(AF_INET, w.args[0], address, sizeof address);
  if (bits < 0) return bad_arguments();
  return lookup_reply(c.shared.map<irs_nw>().byaddr(address, bits, AF_INET),
                      221, "Network not found", irp_marshall_nw);
}

std::string network_next(lookup_context& c, const command_words&) {
  return listing_reply<nwent>([&c] { return c.own.next_network(); }, 221,
                              "No more networks", irp_marshall_nw);
}

// --- protocols ---

std::string protocol_by_name(lookup_context& c, const command_words& w) {
  return lookup_reply(c.shared.map<irs_pr>().byname(w.args[0]), 261,
                      "Protocol not found", irp_marshall_pr);
}

std::string protocol_by_number(lookup_context& c, const command_words& w) {
  long long value = 0;
  if (!number(w.args[0], INT32_MIN, INT32_MAX, value)) return bad_arguments();
  return lookup_reply(c.shared.map<irs_pr>().bynumber(static_cast<int>(value)),
                      261, "Protocol not found", irp_marshall_pr);
}

std::string protocol_next(lookup_context& c, const command_words&) {
  return listing_reply<protoent>([&c] { return c.own.next_protocol(); }, 261,
                                 "No more protocols", irp_marshall_pr);
}

// --- services ---

std::string service_by_name(lookup_context& c, const command_words& w) {
  return lookup_reply(c.shared.map<irs_sv>().byname(w.args[0], w.args[1]), 251,
                      "Service not found", irp_marshall_sv);
}

std::string service_by_port(lookup_context& c, const command_words& w) {
  long long port = 0;
  if (!number(w.args[0], 0, 65535, port)) return bad_arguments();
  const int net_port = htons(static_cast<std::uint16_t>(port));
  return lookup_reply(c.shared.map<irs_sv>().byport(net_port, w.args[1]), 251,
                      "Service not found", irp_marshall_sv);
}

std::string service_next(lookup_context& c, const command_words&) {
  return listing_reply<servent>([&c] { return c.own.next_service(); }, 251,
                                "No more services", irp_marshall_sv);
}

// --- restarts ---

template <listings::kind Which, int Code>
std::string restart(lookup_context& c, const command_words&) {
  if (!c.own.restart(Which)) {
    return reply(code_cannot_answer, "No memory");
  }
  return reply(Code, "Listing restarted");
}

// --- netgroups ---

std::string netgroup_restart(lookup_context& c, const command_words& w) {
  irs_ng* groups = c.own.netgroups();
  if (groups == nullptr) return reply(code_cannot_answer, "No memory");
  groups->rewind(w.args[0]);
  return reply(275, "Listing started");
}

std::string member_text(const char* host, const char* user,
                        const char* domain) {
  char* text = nullptr;
  std::size_t size = 0;
  const int written = irp_marshall_ng(host, user, domain, &text, &size);
  return sendable(written, text, size);
}

std::string netgroup_next(lookup_context& c, const command_words&) {
  irs_ng* groups = c.own.netgroups();
  if (groups == nullptr) return reply(code_cannot_answer, "No memory");
  const char* host = nullptr;
  const char* user = nullptr;
  const char* domain = nullptr;
  while (groups->next(&host, &user, &domain) == 1) {
    const std::string text = member_text(host, user, domain);
    if (!text.empty()) return entry_reply(271, "Next member", text);
    syslog(LOG_WARNING, "a member of a netgroup cannot be sent; passed over");
  }
  return reply(270, "No more members");
}

std::string netgroup_test(lookup_context& c, const command_words& w) {
  char* parts[3] = {};
  if (irp_unmarshall_ng(&parts[0], &parts[1], &parts[2], w.args[1]) != 0) {
    return bad_arguments();
  }
  const int member =
      c.shared.map<irs_ng>().test(w.args[0], parts[0], parts[1], parts[2]);
  for (char* part : parts) std::free(part);
  return member > 0 ? reply(273, "Member") : reply(274, "Not a member");
}

struct command {
  const char* verb;
  int min_args;
  int max_args;
  handler run;
};

constexpr command commands[] = {
    {"gethostbyname2", 2, 2, host_by_name},
    {"gethostbyaddr", 2, 2, host_by_address},
    {"gethostent", 0, 0, host_next},
    {"sethostent", 0, 0, restart<listings::hosts, 212>},
    {"getnetbyname", 1, 1, network_by_name},
    {"getnetbyaddr", 2, 2, network_by_address},
    {"getnetent", 0, 0, network_next},
    {"setnetent", 0, 0, restart<listings::networks, 222>},
    {"getprotobyname", 1, 1, protocol_by_name},
    {"getprotobynumber", 1, 1, protocol_by_number},
    {"getprotoent", 0, 0, protocol_next},
    {"setprotoent", 0, 0, restart<listings::protocols, 262>},
    {"getservbyname", 1, 2, service_by_name},
    {"getservbyport", 1, 2, service_by_port},
    {"getservent", 0, 0, service_next},
    {"setservent", 0, 0, restart<listings::services, 252>},
    {"setnetgrent", 1, 1, netgroup_restart},
    {"getnetgrent", 0, 0, netgroup_next},
    {"innetgr", 2, 2, netgroup_test},
};

std::string dispatch(lookup_context& context, std::string_view line) {
  if (!clean(line)) {
    return bad_arguments();
  }
  const command_words words = split(line);
  for (const command& c : commands) {
    if (std::strcmp(c.verb, words.verb) != 0) continue;
    if (words.too_many || words.count < c.min_args ||
        words.count > c.max_args) {
      return bad_arguments();
    }
    return c.run(context, words);
  }
  return reply(code_unknown_command, "Unknown command");
}

}  // namespace

// Memory that runs out while an answer is made costs that answer only.
std::string answer(lookup_context& context, std::string_view line) {
  try {
    return dispatch(context, line);
  } catch (const std::bad_alloc&) {
    return "504 No memory\r\n";  // short enough to need no allocation
  }
}

}  // namespace nsw::lookupd
