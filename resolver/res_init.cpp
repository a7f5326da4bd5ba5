// Resolver state: defaults, configuration text, the thin loader that reads
// the environment and "resolv2", query identifiers and closing.

#include <arpa/inet.h>
#include <net/if.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <string>

#include <nsw/addrtext/inet.h>
#include <nsw/platform/internal/file_reader.h>
#include <nsw/platform/syspath.h>
#include <nsw/resolver/detail/res_config.h>
#include <nsw/resolver/detail/res_debug.h>
#include <nsw/resolver/detail/res_servers.h>
#include <nsw/resolver/detail/res_transport.h>
#include <nsw/resolver/resolv.h>
#include <nsw/support/ascii.h>
#include <nsw/support/failure.h>

namespace nsw {

res_state _res;

namespace {

// Characters kept of a line; the rest of a longer line is dropped.
constexpr std::size_t kLineMax = 5119;
// gethostname into a 255-byte buffer.
constexpr std::size_t kHostNameMax = 255;
// res_init's default number of passes.
constexpr int kInitAttempts = 4;

// A keyword counts only at the start of a line and followed by a blank.
bool starts_with_keyword(const char* line, std::string_view keyword) {
  return std::strncmp(line, keyword.data(), keyword.size()) == 0 &&
         is_blank(line[keyword.size()]);
}

// atoi without its undefined overflow: out-of-range values saturate.
int parse_int(const char* cp) {
  cp = skip_space(cp);
  bool negative = *cp == '-';
  if (*cp == '-' || *cp == '+') {
    ++cp;
  }
  long long value = 0;
  for (; *cp >= '0' && *cp <= '9'; ++cp) {
    if (value <= INT_MAX) {
      value = value * 10 + (*cp - '0');
    }
  }
  if (negative) {
    value = -value;
  }
  if (value > INT_MAX) {
    return INT_MAX;
  }
  return value < INT_MIN ? INT_MIN : static_cast<int>(value);
}

// Copies at most 255 characters of `text` into state->domain and splits it
// in place into the search list: blanks and tabs end words, a newline ends
// the text, at most MAXDNSRCH names. True when a second name was found.
bool split_search_list(res_state* state, const char* text) {
  std::strncpy(state->domain, text, RES_DOMAIN_SIZE - 1);
  state->domain[RES_DOMAIN_SIZE - 1] = '\0';
  char** pp = state->dnsrch;
  char* cp = state->domain;
  *pp++ = cp;
  bool second_word = false;
  bool word_ended = false;
  for (; *cp != '\0' && *cp != '\n' && pp < state->dnsrch + MAXDNSRCH; ++cp) {
    if (is_blank(*cp)) {
      *cp = '\0';
      word_ended = true;
    } else if (word_ended) {
      *pp++ = cp;
      word_ended = false;
      second_word = true;
    }
  }
  // The last name kept ends at its own end even when more words follow.
  while (*cp != '\0' && !is_blank(*cp) && *cp != '\n') {
    ++cp;
  }
  *cp = '\0';
  *pp = nullptr;
  return second_word;
}

// The default search list: the domain, then its parents while they keep at
// least LOCALDOMAINPARTS labels, MAXDFLSRCH names at most.
void derive_search_list(res_state* state) {
  char** pp = state->dnsrch;
  *pp++ = state->domain;
  int dots = 0;
  for (const char* cp = state->domain; *cp != '\0'; ++cp) {
    dots += *cp == '.';
  }
  char* cp = state->domain;
  while (pp < state->dnsrch + MAXDFLSRCH && dots >= LOCALDOMAINPARTS) {
    cp = std::strchr(cp, '.') + 1;
    *pp++ = cp;
    --dots;
  }
  *pp = nullptr;
  NSW_TRACE(state, ";; res_init()... default dnsrch list:\n");
  for (pp = state->dnsrch; *pp != nullptr; ++pp) {
    NSW_TRACE(state, ";;\t%s\n", *pp);
  }
  NSW_TRACE(state, ";;\t..END..\n");
}

void reset_fields(res_state* state) {
  for (res_sockaddr_union& server : state->ext_nameservers) {
    server = {};
  }
  state->nameservers[0] = sockaddr_in{};
  state->nameservers[0].sin_family = AF_INET;
  state->nameservers[0].sin_addr.s_addr = htonl(INADDR_ANY);
  state->nameservers[0].sin_port = htons(53);
  state->nameserver_count = 1;
  state->edns_payload = 0;
  state->ndots = 1;
  state->sort_count = 0;
  state->print_flags = 0;
  state->stream_socket = -1;
  state->private_flags = 0;
  state->qhook = nullptr;
  state->rhook = nullptr;
  state->server_cache.count = 0;
  // The domain survives from an earlier initialisation, as the file or the
  // host name may leave it alone; it must stay a string all the same.
  state->domain[RES_DOMAIN_SIZE - 1] = '\0';
}

// What the lines of one configuration file have set so far, and the line
// being read, for the notes.
struct conf_scan {
  int servers = 0;
  int sorts = 0;
  bool env_domain = false;    // LOCALDOMAIN overrides "domain" and "search"
  bool search_given = false;  // the search list is not to be derived
  const res_conf_sources* sources = nullptr;
  int line = 0;
  std::string_view text;  // the line without its newline

  // Reports the line (or `word` of it) as ignored or refused.
  void note(const char* why, std::string_view word = {}) const {
    if (sources != nullptr && sources->report) {
      const char* file =
          sources->file_name != nullptr ? sources->file_name : "resolv2";
      sources->report({file, line, text, word, why});
    }
  }
};

// The word starting at `cp`, up to a blank, tab, newline or NUL.
std::string_view word_at(const char* cp) {
  std::size_t length = 0;
  while (cp[length] != '\0' && cp[length] != '\n' && !is_blank(cp[length])) {
    ++length;
  }
  return {cp, length};
}

bool is_empty_argument(const char* arg) { return *arg == '\0' || *arg == '\n'; }

void conf_domain(res_state* state, conf_scan& scan, const char* arg) {
  std::strncpy(state->domain, arg, RES_DOMAIN_SIZE - 1);
  state->domain[RES_DOMAIN_SIZE - 1] = '\0';
  state->domain[std::strcspn(state->domain, " \t\n")] = '\0';
  scan.search_given = false;
}

// A server of either family on any port; an IPv4 one takes its classic
// entry, an IPv6 one the extended entry beside a cleared classic one.
void conf_nameserver(res_state* state, conf_scan& scan, const char* arg) {
  if (is_empty_argument(arg)) {
    scan.note("empty argument");
    return;
  }
  if (scan.servers >= MAXNS) {
    scan.note("more than 3 name servers", word_at(arg));
    return;
  }
  res_sockaddr_union server;
  const char* why = nullptr;
  if (!detail::parse_server(arg, scan.sources->interface_index, server, why)) {
    scan.note(why, word_at(arg));
    return;
  }
  const int place = scan.servers++;
  state->nameservers[place] = sockaddr_in{};
  state->ext_nameservers[place] = {};
  if (server.sa.sa_family == AF_INET) {
    state->nameservers[place] = server.sin;
  } else {
    state->ext_nameservers[place] = server;
  }
}

void conf_search(res_state* state, conf_scan& scan, const char* line) {
  const char* arg = skip_blanks(line + 6);
  if (is_empty_argument(arg)) {
    scan.note("empty argument");
  } else if (scan.env_domain) {
    scan.note("LOCALDOMAIN is set");
  } else if (line[0] == 'd') {
    conf_domain(state, scan, arg);
  } else {
    split_search_list(state, arg);
    scan.search_given = true;
  }
}

void set_options(res_state* state, const char* text, const char* source,
                 const conf_scan* scan);
int parse_sortlist(const char* text, res_sortlist_entry* list, int count,
                   const conf_scan* scan);

void conf_line(res_state* state, conf_scan& scan, const char* line) {
  if (line[0] == ';' || line[0] == '#') {
    return;
  }
  if (starts_with_keyword(line, "domain") ||
      starts_with_keyword(line, "search")) {
    conf_search(state, scan, line);
  } else if (starts_with_keyword(line, "nameserver")) {
    conf_nameserver(state, scan, skip_blanks(line + 10));
  } else if (starts_with_keyword(line, "sortlist")) {
    scan.sorts = parse_sortlist(line + 8, state->sortlist, scan.sorts, &scan);
  } else if (starts_with_keyword(line, "options")) {
    set_options(state, line + 7, "conf", &scan);
  } else if (*skip_space(line) != '\0') {
    static constexpr std::string_view keywords[] = {
        "domain", "search", "nameserver", "sortlist", "options"};
    const std::string_view word = word_at(line);
    const bool known = std::find(std::begin(keywords), std::end(keywords),
                                 word) != std::end(keywords);
    scan.note(known ? "empty argument" : "unknown keyword", word);
  }
}

// Each line goes to conf_line followed by its newline, if it had one (the
// "options" debug line shows the text as it stands). A line longer than
// kLineMax keeps its start, as the file's reader does.
void conf_file(res_state* state, conf_scan& scan, std::string_view text) {
  char line[kLineMax + 2];
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::size_t length = text.copy(line, std::min(end, kLineMax));
    scan.text = std::string_view(line, length);
    ++scan.line;
    if (end < text.size()) {
      line[length++] = '\n';
    }
    line[length] = '\0';
    text.remove_prefix(std::min(end + 1, text.size()));
    conf_line(state, scan, line);
  }
  if (scan.servers > 1) {
    state->nameserver_count = scan.servers;
  }
  state->sort_count = static_cast<unsigned>(scan.sorts) & 0xfu;
}

void domain_from_hostname(res_state* state, const char* hostname) {
  const char* dot = std::strchr(hostname, '.');
  if (dot != nullptr) {
    std::strncpy(state->domain, dot + 1, RES_DOMAIN_SIZE - 1);
    state->domain[RES_DOMAIN_SIZE - 1] = '\0';
  }
}

// --- option words ---

struct option_word {
  std::string_view prefix;
  void (*apply)(res_state* state, const char* value, const char* text,
                const char* source);
};

void option_ndots(res_state* state, const char* value, const char*,
                  const char*) {
  int n = parse_int(value);
  state->ndots =
      static_cast<unsigned>(n > RES_MAXNDOTS ? RES_MAXNDOTS : n) & 0xfu;
  NSW_TRACE(state, ";;\tndots=%d\n", static_cast<int>(state->ndots));
}

void option_timeout(res_state* state, const char* value, const char*,
                    const char*) {
  int n = parse_int(value);
  state->timeout = n > RES_MAXRETRANS ? RES_MAXRETRANS : n;
}

void option_attempts(res_state* state, const char* value, const char*,
                     const char*) {
  int n = parse_int(value);
  state->attempts = n > RES_MAXRETRY ? RES_MAXRETRY : n;
}

void option_debug(res_state* state, const char*, const char* text,
                  const char* source) {
  if (!(state->options & RES_DEBUG)) {
    std::printf(";; res_setoptions(\"%s\", \"%s\")..\n", text, source);
    state->options |= RES_DEBUG;
  }
  std::printf(";;\tdebug\n");
}

void option_edns_payload(res_state* state, const char* value, const char*,
                         const char*) {
  state->edns_payload = static_cast<unsigned>(
      std::clamp(parse_int(value), static_cast<int>(RES_EDNS_PAYLOAD_MIN),
                 static_cast<int>(RES_EDNS_PAYLOAD_MAX)));
}

template <unsigned long Bit>
void option_bit(res_state* state, const char*, const char*, const char*) {
  state->options |= Bit;
}

constexpr option_word kOptionWords[] = {
    {"ndots:", option_ndots},
    {"timeout:", option_timeout},
    {"attempts:", option_attempts},
    {"debug", option_debug},
    {"inet6", option_bit<RES_USE_INET6>},
    {"rotate", option_bit<RES_ROTATE>},
    {"no-check-names", option_bit<RES_NOCHECKNAME>},
    {"edns0", option_bit<RES_USE_EDNS0>},
    {"edns-payload:", option_edns_payload},
};

// False when no option word starts `word`.
bool apply_option_word(res_state* state, const char* word, const char* text,
                       const char* source) {
  for (const option_word& option : kOptionWords) {
    if (std::strncmp(word, option.prefix.data(), option.prefix.size()) == 0) {
      option.apply(state, word + option.prefix.size(), text, source);
      return true;
    }
  }
  return false;
}

// res_setoptions, reporting the words it does not know to `scan` (if any).
void set_options(res_state* state, const char* text, const char* source,
                 const conf_scan* scan) {
  NSW_TRACE(state, ";; res_setoptions(\"%s\", \"%s\")...\n", text, source);
  const char* cp = text;
  while (*cp != '\0') {
    cp = skip_blanks(cp);
    if (!apply_option_word(state, cp, text, source) && scan != nullptr &&
        !word_at(cp).empty()) {
      scan->note("unknown option", word_at(cp));
    }
    cp = skip_word(cp);
  }
}

// --- sort list ---

bool ends_sort_part(char c, bool address_part) {
  unsigned char u = static_cast<unsigned char>(c);
  return c == '\0' || c == ';' || u > 0x7f || is_space(u) ||
         (address_part && (c == '/' || c == '&'));
}

// An address or mask part as inet_aton reads it: the part alone, ended by
// NUL. It lives on the stack, so configuring a state never allocates.
struct sort_part {
  char text[kLineMax + 1];
  bool whole;  // false: longer than a line, so no address
};

// Copies the text from cp up to the end of the part; cp moves past it.
void take_sort_part(const char*& cp, bool address_part, sort_part& part) {
  std::size_t length = 0;
  for (; !ends_sort_part(*cp, address_part); ++cp) {
    if (length < kLineMax) {
      part.text[length] = *cp;
    }
    ++length;
  }
  part.whole = length <= kLineMax;
  part.text[std::min(length, kLineMax)] = '\0';
}

// inet_aton of the next part; false when it is not an address.
bool parse_sort_part(const char*& cp, bool address_part, in_addr& address) {
  sort_part part;
  take_sort_part(cp, address_part, part);
  return part.whole && nsw::inet_aton(part.text, &address) != 0;
}

}  // namespace

std::uint32_t res_natural_mask(in_addr address) {
  std::uint32_t host = ntohl(address.s_addr);
  if ((host & 0x80000000u) == 0) {
    return htonl(0xff000000u);
  }
  if ((host & 0xc0000000u) == 0x80000000u) {
    return htonl(0xffff0000u);
  }
  return htonl(0xffffff00u);
}

namespace {

int parse_sortlist(const char* text, res_sortlist_entry* list, int count,
                   const conf_scan* scan) {
  const char* cp = text;
  while (count < MAXRESOLVSORT) {
    cp = skip_blanks(cp);
    if (*cp == '\0' || *cp == '\n' || *cp == ';') {
      break;
    }
    const char* entry_start = cp;
    in_addr address{};
    if (parse_sort_part(cp, true, address)) {
      in_addr mask{};
      list[count].address = address;
      list[count].mask = res_natural_mask(address);
      if (*cp == '/' || *cp == '&') {
        ++cp;
        if (parse_sort_part(cp, false, mask)) {
          list[count].mask = mask.s_addr;
        }
      }
      ++count;
    } else {
      // An entry that is not an address is skipped whole, and at least one
      // character goes, so a stray "/", control or high byte cannot stall
      // the walk.
      cp = entry_start + 1;
      while (*cp != '\0' && *cp != '\n' && *cp != ';' && !is_blank(*cp)) {
        ++cp;
      }
      if (scan != nullptr) {
        scan->note("not a sort-list entry",
                   std::string_view(entry_start, static_cast<std::size_t>(
                                                     cp - entry_start)));
      }
    }
  }
  return count;
}

}  // namespace

int res_parse_sortlist(const char* text, res_sortlist_entry* list, int count) {
  return parse_sortlist(text, list, count, nullptr);
}

void res_setoptions(res_state* state, const char* text, const char* source) {
  set_options(state, text, source, nullptr);
}

void res_configure(res_state* state, const res_conf_sources& sources) {
  reset_fields(state);
  conf_scan scan;
  scan.sources = &sources;
  if (sources.localdomain != nullptr) {
    scan.env_domain = true;
    // Leading blanks would make the first name empty, and the host name's
    // domain written over that empty name would then garble the others.
    scan.search_given =
        split_search_list(state, skip_blanks(sources.localdomain));
  }
  if (sources.file) {
    conf_file(state, scan, *sources.file);
  }
  if (state->domain[0] == '\0' && sources.hostname != nullptr) {
    domain_from_hostname(state, sources.hostname);
  }
  if (!scan.search_given) {
    derive_search_list(state);
  }
  if (sources.res_options != nullptr) {
    res_setoptions(state, sources.res_options, "env");
  }
  state->options |= RES_INIT;
}

namespace {

// The lines of the file at `path` as the library's line reader gives them,
// each followed by a newline; nothing when the file cannot be opened.
std::optional<std::string> read_conf_text(const char* path) {
  db_file file;
  if (!file.open(path)) {
    return std::nullopt;
  }
  std::optional<std::string> text;
  try {
    text.emplace();
    char line[kLineMax + 1];
    while (file.read_line(line, sizeof line)) {
      text->append(line).push_back('\n');
    }
  } catch (const std::bad_alloc&) {
    text.reset();
  }
  return text;
}

}  // namespace

res_conf_file res_read_conf_file() {
  res_conf_file file;
  // "resolv2", or without it the host's "resolv.conf", whose lines the
  // parser reads alike.
  const char* path = system_file_path("resolv2");
  try {
    file.path = path;
  } catch (const std::bad_alloc&) {
    return file;
  }
  file.text = read_conf_text(path);
  return file;
}

int res_vinit(res_state* state, int preinit) {
  // Initialising forgets the sockets, so an initialised state closes them
  // first or they would stay open for good. A state never initialised holds
  // none, whatever its descriptor fields say.
  if (state->options & RES_INIT) {
    res_nclose(state);
  }
  if (!preinit) {
    state->timeout = RES_TIMEOUT;
    state->attempts = RES_DFLRETRY;
    state->options = RES_DEFAULT;
    state->id = static_cast<std::uint16_t>(res_randomid());
  }
  res_conf_sources sources;
  // Programs running with raised privileges ignore the environment, so a
  // caller cannot choose their search list or options.
  sources.localdomain = secure_getenv("LOCALDOMAIN");
  sources.res_options = secure_getenv("RES_OPTIONS");
  // Only the text is kept: the path's buffer is the next path's.
  std::optional<std::string> file = read_conf_text(system_file_path("resolv2"));
  if (file) {
    sources.file = *file;
  }
  sources.interface_index = if_nametoindex;
  char hostname[kHostNameMax + 1] = {};
  if (gethostname(hostname, kHostNameMax) == 0) {
    sources.hostname = hostname;
  }
  res_configure(state, sources);
  return 0;
}

int res_ninit(res_state* state) { return res_vinit(state, 0); }

int res_init() {
  if (_res.timeout == 0) {
    _res.timeout = RES_TIMEOUT;
  }
  if (_res.attempts == 0) {
    _res.attempts = kInitAttempts;
  }
  if (!(_res.options & RES_INIT)) {
    _res.options = RES_DEFAULT;
  }
  if (_res.id == 0) {
    _res.id = static_cast<std::uint16_t>(res_randomid());
  }
  return res_vinit(&_res, 1);
}

void res_nclose(res_state* state) {
  detail::transport_io& io = detail::current_transport_io();
  if (state->stream_socket >= 0) {
    io.close(state->stream_socket);
    state->stream_socket = -1;
    state->private_flags &= ~(RES_F_VC | RES_F_CONN);
  }
  res_server_cache& cache = state->server_cache;
  for (int i = 0; i < cache.count && i < MAXNS; ++i) {
    if (cache.sockets[i] != -1) {
      io.close(cache.sockets[i]);
      cache.sockets[i] = -1;
    }
  }
}

}  // namespace nsw
