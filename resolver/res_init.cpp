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
#include <new>
#include <string>

#include <nsw/addrtext/inet.h>
#include <nsw/platform/internal/file_reader.h>
#include <nsw/platform/syspath.h>
#include <nsw/resolver/detail/res_config.h>
#include <nsw/resolver/detail/res_debug.h>
#include <nsw/resolver/detail/res_servers.h>
#include <nsw/resolver/detail/res_transport.h>
#include <nsw/resolver/internal/res_check.h>
#include <nsw/resolver/resolv.h>
#include <nsw/support/internal/ascii.h>
#include <nsw/support/internal/failure.h>

namespace nsw {

constinit thread_local res_state _res;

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

// What the lines of one configuration file have set so far.
struct conf_scan {
  int servers = 0;
  int sorts = 0;
  bool env_domain = false;        // LOCALDOMAIN overrides "domain" and "search"
  bool search_given = false;      // the search list is not to be derived
  config_notes* notes = nullptr;  // see res_conf_sources
  std::size_t line = 0;           // the number of the line being read
  unsigned (*interface_index)(const char*) = nullptr;  // see res_conf_sources
};

// The words of a "domain" or "search" argument that the state cannot keep:
// past 255 characters, after the first for "domain", past MAXDNSRCH names
// for "search".
void note_domain_words(config_notes* notes, const char* keyword,
                       const char* arg) {
  const std::size_t length = std::strcspn(arg, "\n");
  if (length > RES_DOMAIN_SIZE - 1) {
    note(notes, "\"%s\" longer than %zu characters: the rest is ignored",
         keyword, std::size_t{RES_DOMAIN_SIZE - 1});
  }
  int words = 0;
  for (const char* cp = skip_blanks(arg); *cp != '\0' && *cp != '\n';
       cp = skip_blanks(cp + std::strcspn(cp, " \t\n"))) {
    ++words;
  }
  const int most = keyword[0] == 'd' ? 1 : MAXDNSRCH;
  if (words > most) {
    note(notes, "\"%s\" takes at most %d name%s: the rest are ignored", keyword,
         most, most == 1 ? "" : "s");
  }
}

constexpr std::string_view kKeywords[] = {"domain", "search", "nameserver",
                                          "sortlist", "options"};

// Why a line that is not a comment is ignored: a keyword without a blank
// after it, or a word that is no keyword. Blank lines are not noted.
void note_ignored_line(config_notes* notes, const char* line) {
  const char* word = skip_blanks(line);
  if (notes == nullptr || *word == '\0' || *word == '\n') {
    return;
  }
  const std::string_view first(word, std::strcspn(word, " \t\n"));
  for (std::string_view keyword : kKeywords) {
    if (first == keyword) {
      note(notes,
           word == line ? "\"%.*s\" without a value: the line is ignored"
                        : "\"%.*s\" does not start the line: the line "
                          "is ignored",
           quoted_length(word), word);
      return;
    }
  }
  note(notes, "unknown keyword \"%.*s\": the line is ignored",
       quoted_length(word), word);
}

void conf_domain(res_state* state, conf_scan& scan, const char* arg) {
  std::strncpy(state->domain, arg, RES_DOMAIN_SIZE - 1);
  state->domain[RES_DOMAIN_SIZE - 1] = '\0';
  state->domain[std::strcspn(state->domain, " \t\n")] = '\0';
  scan.search_given = false;
}

// A server of either family on any port.
void conf_nameserver(res_state* state, conf_scan& scan, const char* arg) {
  res_sockaddr_union server;
  const char* why = nullptr;
  if (!detail::parse_server(arg, scan.interface_index, server, why)) {
    note(scan.notes, "name server \"%.*s\" %s: the line is ignored",
         quoted_length(arg), arg, why);
    return;
  }
  detail::set_server(*state, scan.servers++, server);
}

void conf_line(res_state* state, conf_scan& scan, const char* line) {
  if (line[0] == ';' || line[0] == '#') {
    return;
  }
  if (starts_with_keyword(line, "domain") ||
      starts_with_keyword(line, "search")) {
    const char* keyword = line[0] == 'd' ? "domain" : "search";
    const char* arg = skip_blanks(line + 6);
    if (*arg == '\0' || *arg == '\n') {
      note(scan.notes, "\"%s\" without a value: the line is ignored", keyword);
      return;
    }
    if (scan.env_domain) {
      note(scan.notes, "\"%s\" is ignored: LOCALDOMAIN is set", keyword);
      return;
    }
    note_domain_words(scan.notes, keyword, arg);
    if (line[0] == 'd') {
      conf_domain(state, scan, arg);
    } else {
      split_search_list(state, arg);
      scan.search_given = true;
    }
  } else if (starts_with_keyword(line, "nameserver")) {
    if (scan.servers < MAXNS) {
      conf_nameserver(state, scan, skip_blanks(line + 10));
    } else {
      note(scan.notes, "more than %d name servers: the line is ignored", MAXNS);
    }
  } else if (starts_with_keyword(line, "sortlist")) {
    scan.sorts =
        res_parse_sortlist(line + 8, state->sortlist, scan.sorts, scan.notes);
  } else if (starts_with_keyword(line, "options")) {
    res_setoptions(state, line + 7, "conf", scan.notes);
  } else {
    note_ignored_line(scan.notes, line);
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
    if (end < text.size()) {
      line[length++] = '\n';
    }
    line[length] = '\0';
    text.remove_prefix(std::min(end + 1, text.size()));
    if (scan.notes != nullptr) {
      scan.notes->at_line(++scan.line);
    }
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
  int most = 0;   // the largest number the option takes, if it takes one
  int least = 0;  // the smallest, if it has one
  // The number the option left in the state, if it takes one.
  int (*held)(const res_state* state) = nullptr;
};

// Whether a number's text, to the end of its word, is an optional sign
// and digits: what parse_int reads whole, not stopping at other text.
bool whole_number(const char* value) {
  const char* cp = value + (*value == '-' || *value == '+' ? 1 : 0);
  const char* digits = cp;
  while (is_digit(*cp)) {
    ++cp;
  }
  return cp != digits && (*cp == '\0' || *cp == '\n' || is_blank(*cp));
}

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
    {"ndots:", option_ndots, RES_MAXNDOTS, 0,
     [](const res_state* s) { return static_cast<int>(s->ndots); }},
    {"timeout:", option_timeout, RES_MAXRETRANS, 0,
     [](const res_state* s) { return s->timeout; }},
    {"attempts:", option_attempts, RES_MAXRETRY, 0,
     [](const res_state* s) { return s->attempts; }},
    {"debug", option_debug},
    {"inet6", option_bit<RES_USE_INET6>},
    {"rotate", option_bit<RES_ROTATE>},
    {"no-check-names", option_bit<RES_NOCHECKNAME>},
    {"edns0", option_bit<RES_USE_EDNS0>},
    {"edns-payload:", option_edns_payload,
     static_cast<int>(RES_EDNS_PAYLOAD_MAX),
     static_cast<int>(RES_EDNS_PAYLOAD_MIN),
     [](const res_state* s) { return static_cast<int>(s->edns_payload); }},
};

// Says how an option's number was read where that differs from what is
// written: text that is not a number ("attempts:O" reads as 0, as by atoi,
// and then no query is ever sent), or a number beyond the option's range.
void note_option_number(const option_word& option, const char* word,
                        const res_state* state, config_notes* notes) {
  const char* value = word + option.prefix.size();
  const int written = parse_int(value);
  const int used = option.held(state);
  if (!whole_number(value)) {
    note(notes, "option \"%.*s\" is not a number: read as %d",
         quoted_length(word), word, used);
  } else if (written > option.most) {
    note(notes, "option \"%.*s\" is above %d: %d is used", quoted_length(word),
         word, option.most, used);
  } else if (option.least != 0 && written < option.least) {
    note(notes, "option \"%.*s\" is below %d: %d is used", quoted_length(word),
         word, option.least, used);
  } else if (written != used) {
    note(notes, "option \"%.*s\" is out of range: read as %d",
         quoted_length(word), word, used);
  }
}

void apply_option_word(res_state* state, const char* word, const char* text,
                       const char* source, config_notes* notes) {
  for (const option_word& option : kOptionWords) {
    if (std::strncmp(word, option.prefix.data(), option.prefix.size()) == 0) {
      option.apply(state, word + option.prefix.size(), text, source);
      if (option.held != nullptr && notes != nullptr) {
        note_option_number(option, word, state, notes);
      }
      return;
    }
  }
  if (*word != '\0' && *word != '\n') {
    note(notes, "unknown option \"%.*s\": ignored", quoted_length(word), word);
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

int res_parse_sortlist(const char* text, res_sortlist_entry* list, int count,
                       config_notes* notes) {
  const char* cp = text;
  for (;;) {
    cp = skip_blanks(cp);
    if (*cp == '\0' || *cp == '\n' || *cp == ';') {
      break;
    }
    if (count >= MAXRESOLVSORT) {
      note(notes, "more than %d sortlist entries: the rest are ignored",
           MAXRESOLVSORT);
      break;
    }
    const char* entry_start = cp;
    in_addr address{};
    if (parse_sort_part(cp, true, address)) {
      in_addr mask{};
      list[count].address = address;
      list[count].mask = res_natural_mask(address);
      if (*cp == '/' || *cp == '&') {
        const char* mask_start = ++cp;
        if (parse_sort_part(cp, false, mask)) {
          list[count].mask = mask.s_addr;
        } else {
          note(notes,
               "sortlist mask \"%.*s\" is not an address: the natural "
               "mask is used",
               quoted_length(mask_start), mask_start);
        }
      }
      ++count;
    } else {
      note(notes, "sortlist entry \"%.*s\" is not an address: ignored",
           quoted_length(entry_start), entry_start);
      // An entry that is not an address is skipped whole, and at least one
      // character goes, so a stray "/", control or high byte cannot stall
      // the walk.
      cp = entry_start + 1;
      while (*cp != '\0' && *cp != '\n' && *cp != ';' && !is_blank(*cp)) {
        ++cp;
      }
    }
  }
  return count;
}

void res_setoptions(res_state* state, const char* text, const char* source,
                    config_notes* notes) {
  NSW_TRACE(state, ";; res_setoptions(\"%s\", \"%s\")...\n", text, source);
  const char* cp = text;
  while (*cp != '\0') {
    cp = skip_blanks(cp);
    apply_option_word(state, cp, text, source, notes);
    cp = skip_word(cp);
  }
}

void res_configure(res_state* state, const res_conf_sources& sources) {
  reset_fields(state);
  conf_scan scan;
  scan.interface_index = sources.interface_index;
  scan.notes = sources.notes;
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

// The lines of "resolv2" (or, without it, of the host's "resolv.conf",
// whose lines the parser reads alike) as the library's line reader gives
// them, each followed by a newline; nothing when the file cannot be opened
// (errno says why). Lines cut at kLineMax are noted.
std::optional<std::string> read_conf_file(config_notes* notes) {
  db_file file;
  if (!file.open(system_file_path("resolv2"))) {
    return std::nullopt;
  }
  std::optional<std::string> text;
  try {
    text.emplace();
    char line[kLineMax + 1];
    while (file.read_line(line, sizeof line)) {
      note_line_read(notes, file, kLineMax);
      text->append(line).push_back('\n');
    }
  } catch (const std::bad_alloc&) {
    text.reset();
  }
  return text;
}

// Closes the calling thread's `_res` when the thread ends, once `_res` has
// been initialised (a state never initialised holds no sockets).
struct default_state_closer {
  bool armed = false;
  ~default_state_closer() {
    if (armed) {
      res_nclose(&_res);
    }
  }
};
thread_local default_state_closer closer;

// res_vinit, with the file's lines noted in `notes` when it is not null.
// 0 when the file was read, else why it could not be opened (errno).
int configure_state(res_state* state, int preinit, config_notes* notes) {
  if (state == &_res) {
    closer.armed = true;
  }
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
  sources.notes = notes;
  sources.interface_index = if_nametoindex;
  std::optional<std::string> file = read_conf_file(notes);
  const int file_error = file ? 0 : errno;
  if (file) {
    sources.file = *file;
  }
  char hostname[kHostNameMax + 1] = {};
  if (gethostname(hostname, kHostNameMax) == 0) {
    sources.hostname = hostname;
  }
  res_configure(state, sources);
  return file_error;
}

}  // namespace

int res_vinit(res_state* state, int preinit) {
  configure_state(state, preinit, nullptr);
  return 0;
}

int res_ninit_noting(res_state* state, config_notes& notes) {
  return configure_state(state, 0, &notes);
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
