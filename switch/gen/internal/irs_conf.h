// The text of "irs.conf", the switch's rules: one rule per line, made of a
// map name, a source name and an optional comma-separated list of options.
//
//   hosts     local   continue
//   hosts     dns
//
// Parsing is a pure function of the line; the generic accessor (irs_gen_acc)
// reads the file and adds the rules, and the configuration check reads it
// the same way with notes (platform/internal/config_notes.h) to learn which
// lines are passed over and why.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include <nsw/platform/internal/config_notes.h>
#include <nsw/platform/internal/file_reader.h>
#include <nsw/switch/internal/irs_sources.h>

namespace nsw {

// Rule options.
inline constexpr int RULE_MERGE = 1;     // recorded, no effect on lookups
inline constexpr int RULE_CONTINUE = 2;  // ask the next rule after a miss

// Word widths of a rule line: longer words are split at the width, their
// rest becoming the next word.
inline constexpr std::size_t kIrsConfNameWidth = 20;
inline constexpr std::size_t kIrsConfOptionsWidth = 100;
// Longest line of the file; the rest of a longer line is discarded.
inline constexpr std::size_t kIrsConfLineMax = 1023;

// The map number of a map name ("group" .. "netgroup"), exact and
// case-sensitive; -1 for any other text.
int irs_map_number(std::string_view name) noexcept;
// The source number of a source name ("local", "dns", "nis", "irp"); -1
// for any other text.
int irs_source_number(std::string_view name) noexcept;
// The names of a map and a source number (both below their table sizes).
const char* irs_map_name(int map) noexcept;
const char* irs_source_name(int source) noexcept;
// The option bits of a comma-separated options text; unknown words are
// ignored (and noted).
int irs_rule_options(std::string_view text,
                     config_notes* notes = nullptr) noexcept;

// Up to three white-space separated words of a line, each cut at its
// width (map and source names 20, options 100 characters).
struct irs_conf_words {
  int count = 0;
  char map[kIrsConfNameWidth + 1] = {};
  char source[kIrsConfNameWidth + 1] = {};
  char options[kIrsConfOptionsWidth + 1] = {};
  std::size_t cut_width = 0;  // the width of the first word split, or 0
  bool more = false;          // text is left after the third word
};
irs_conf_words split_irs_conf_line(const char* line) noexcept;

struct irs_conf_rule {
  int map;      // irs_map_id
  int source;   // irs_source_id
  int options;  // RULE_MERGE | RULE_CONTINUE
  bool operator==(const irs_conf_rule&) const = default;
};

// The rule of one line (without its newline), or nullopt when the line is
// ignored: empty, a comment ("#" after leading white space), fewer than two
// words, or a map or source name that is not known. Refusing the rules of
// the group and passwd maps and of the "nis" source is left to the
// accessor, as for the default rules. With notes, says why a line that
// is not empty or a comment gives no rule, and what in a rule is ignored.
std::optional<irs_conf_rule> parse_irs_conf_line(
    const char* line, config_notes* notes = nullptr) noexcept;

// Whether the accessor refuses the rule: a rule for the group or passwd
// map, which no source serves, or for the source "nis", which this system
// does not have.
bool irs_rule_refused(const irs_conf_rule& rule) noexcept;

// Reads the open file's rules in order and hands each one that is not
// refused to `add`; lines that give none are passed over. With notes, every
// such line, refused rule and line cut at kIrsConfLineMax is noted.
template <typename Add>
void read_irs_conf(db_file& file, config_notes* notes, Add add) {
  char line[kIrsConfLineMax + 1];
  while (file.read_line(line, sizeof line)) {
    note_line_read(notes, file, kIrsConfLineMax);
    const std::optional<irs_conf_rule> rule = parse_irs_conf_line(line, notes);
    if (!rule) {
      continue;
    }
    if (irs_rule_refused(*rule)) {
      note(notes,
           rule->source == irs_source_nis
               ? "the source \"%s\" does not exist here: the rule is refused"
               : "no source serves the map \"%s\": the rule is refused",
           rule->source == irs_source_nis ? irs_source_name(rule->source)
                                          : irs_map_name(rule->map));
      continue;
    }
    add(*rule);
  }
}

// The rules installed when there is no "irs.conf", in order: group local,
// passwd local, services local, protocols local, hosts dns continue, hosts
// local, networks dns continue, networks local, netgroup local.
std::span<const irs_conf_rule> irs_default_rules() noexcept;

}  // namespace nsw
