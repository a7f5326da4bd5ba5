/*
 * Turns one configuration line into an irs_conf_rule: a map number, a source number and option
 * bits. parse_irs_conf_line passes over blank and comment lines, has split_irs_conf_line copy up
 * to three words into fixed buffers, looks the first two up in the name tables and hands the third
 * to irs_rule_options. An unknown map or source costs the whole line, an unknown option only
 * itself, and both are reported through the caller's config_notes. A name's position in its table
 * is its number, so the lookups in both directions rest on the table order.
 */
#include <nsw/switch/gen/internal/irs_conf.h>

#include <array>
#include <cstring>

#include <nsw/support/assertions.h>
#include <nsw/support/internal/ascii.h>

namespace nsw {

namespace {

// find_name returns the index, so the order has to agree with the irs_map_ constants that such
// numbers are compared with: "services" at index 2 must be irs_map_services.
constexpr std::array<std::string_view, irs_nmap> kMapNames = {
    "group", "passwd",   "services", "protocols",
    "hosts", "networks", "netgroup"};
constexpr std::array<std::string_view, irs_nacc> kSourceNames = {"local", "dns",
                                                                 "nis", "irp"};

// Option words are compared in their first 49 characters.
constexpr std::size_t kOptionWordMax = 49;

// Hosts and networks ask dns first, and RULE_CONTINUE lets a miss there go on to the local row
// that follows. The other maps have a single local row without options.
constexpr irs_conf_rule kDefaultRules[] = {
    {irs_map_group, irs_source_local, 0},
    {irs_map_passwd, irs_source_local, 0},
    {irs_map_services, irs_source_local, 0},
    {irs_map_protocols, irs_source_local, 0},
    {irs_map_hosts, irs_source_dns, RULE_CONTINUE},
    {irs_map_hosts, irs_source_local, 0},
    {irs_map_networks, irs_source_dns, RULE_CONTINUE},
    {irs_map_networks, irs_source_local, 0},
    {irs_map_netgroup, irs_source_local, 0},
};

template <std::size_t N>
int find_name(const std::array<std::string_view, N>& names,
              std::string_view name) {
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == name) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

bool ends_word(char c) { return c == '\0' || is_space(c); }

// One word of at most `width` characters into `out` (width + 1 bytes);
// null when the line has no more words. `cut_width` is set to the width
// when the word goes on past it (and none was cut before).
const char* take_word(const char* cp, char* out, std::size_t width,
                      std::size_t& cut_width) {
  cp = skip_space(cp);
  if (*cp == '\0') {
    return nullptr;
  }
  std::size_t length = 0;
  // A longer word stops at the width and the returned pointer stays inside it, so the next call
  // takes the rest as a new word: with width 4, "abcdefg" gives "abcd" and then "efg".
  while (length < width && !ends_word(cp[length])) {
    ++length;
  }
  std::memcpy(out, cp, length);
  out[length] = '\0';
  if (cut_width == 0 && !ends_word(cp[length])) {
    cut_width = width;
  }
  return cp + length;
}

// The notes of a line that gives no rule: which name is not known.
void note_unknown_names(config_notes* notes, const irs_conf_words& words,
                        int map, int source) {
  // When both names are unknown, only the map is reported.
  if (map < 0) {
    note(notes, "unknown map \"%s\": the line is ignored", words.map);
  } else if (source < 0) {
    note(notes, "unknown source \"%s\": the line is ignored", words.source);
  }
}

}  // namespace

// A number the tables give is always below the table size; the checks keep
// a grown table from indexing past the rule lists and source instances.
static int checked_map_number(const char* name) {
  const int n = irs_map_number(name);
  // A negative number means the name is unknown, which is an input error for the caller to report,
  // so it passes through without the assertion.
  if (n >= 0) {
    INSIST(n < irs_nmap);
  }
  return n;
}

static int checked_source_number(const char* name) {
  const int n = irs_source_number(name);
  if (n >= 0) {
    INSIST(n < irs_nacc);
  }
  return n;
}

int irs_map_number(std::string_view name) noexcept {
  return find_name(kMapNames, name);
}

int irs_source_number(std::string_view name) noexcept {
  return find_name(kSourceNames, name);
}

const char* irs_map_name(int map) noexcept {
  // The number is not range-checked: a negative one turns into a huge index. data() can serve as a
  // C string because each view covers a whole string literal.
  return kMapNames[static_cast<std::size_t>(map)].data();
}

const char* irs_source_name(int source) noexcept {
  return kSourceNames[static_cast<std::size_t>(source)].data();
}

int irs_rule_options(std::string_view text, config_notes* notes) noexcept {
  int bits = 0;
  // Empty words are skipped silently, so "merge,,continue" sets both bits, and "merge," ends the
  // loop once its comma is removed.
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    std::string_view word = text.substr(0, comma);
    word = word.substr(0, kOptionWordMax);
    if (word == "merge") {
      bits |= RULE_MERGE;
    } else if (word == "continue") {
      bits |= RULE_CONTINUE;
    } else if (!word.empty()) {
      note(notes, "unknown option \"%.*s\": ignored",
           static_cast<int>(word.size()), word.data());
    }
    if (comma == std::string_view::npos) {
      break;
    }
    text.remove_prefix(comma + 1);
  }
  return bits;
}

irs_conf_words split_irs_conf_line(const char* line) noexcept {
  irs_conf_words words;
  struct field {
    char* out;
    std::size_t width;
  };
  const field fields[] = {{words.map, kIrsConfNameWidth},
                          {words.source, kIrsConfNameWidth},
                          {words.options, kIrsConfOptionsWidth}};
  const char* cp = line;
  for (const field& f : fields) {
    // Null means that the line ran out, so count ends as the number of buffers filled.
    cp = take_word(cp, f.out, f.width, words.cut_width);
    if (cp == nullptr) {
      break;
    }
    ++words.count;
  }
  // cp is non-null here only when all three words were taken. For "hosts dns merge x" count is 3
  // and more is true; the tail of a cut options word also sets it.
  words.more = cp != nullptr && *skip_space(cp) != '\0';
  return words;
}

std::optional<irs_conf_rule> parse_irs_conf_line(const char* line,
                                                 config_notes* notes) noexcept {
  const char* start = skip_space(line);
  // '#' starts a comment only as the first character after leading space. Later in the line it is
  // an ordinary word, so in "hosts dns # x" it is read as the options.
  if (*start == '\0' || *start == '#') {
    return std::nullopt;
  }
  const irs_conf_words words = split_irs_conf_line(start);
  // This comes before the other checks because a cut shifts the words: the tail of an overlong map
  // name is read as the source, and the notes that follow would puzzle without this one.
  if (words.cut_width != 0) {
    note(notes, "a word longer than %zu characters is split in two",
         words.cut_width);
  }
  if (words.count < 2) {
    note(notes, "no source after \"%s\": the line is ignored", words.map);
    return std::nullopt;
  }
  const int map = checked_map_number(words.map);
  const int source = checked_source_number(words.source);
  if (map < 0 || source < 0) {
    note_unknown_names(notes, words, map, source);
    return std::nullopt;
  }
  if (words.more) {
    note(notes, "words after the options are ignored");
  }
  return irs_conf_rule{map, source, irs_rule_options(words.options, notes)};
}

// True for group and passwd with any source, and for nis with any map. parse_irs_conf_line does
// not apply this test, so "passwd local" still parses to a rule and the caller has to ask
// separately.
bool irs_rule_refused(const irs_conf_rule& rule) noexcept {
  return rule.map == irs_map_group || rule.map == irs_map_passwd ||
         rule.source == irs_source_nis;
}

std::span<const irs_conf_rule> irs_default_rules() noexcept {
  return kDefaultRules;
}

}  // namespace nsw
