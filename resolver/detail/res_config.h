// Configuring a resolver state from text. Nothing here but
// res_read_conf_file reads files or the environment: res_vinit gathers its
// inputs and hands them to res_configure, and the tests call these
// functions with tables.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nsw/resolver/resolv.h>

namespace nsw {

// A line of the configuration file that was ignored, or a part of a line
// that was refused, and why.
struct res_conf_note {
  const char* file;       // res_conf_sources::file_name, or "resolv2"
  int line;               // counted from 1
  std::string_view text;  // the whole line, without its newline
  std::string_view word;  // the part refused; empty for a whole line
  // "not an address", "bad port", "unknown interface", "more than 3 name
  // servers", "empty argument", "unknown keyword", "unknown option",
  // "not a sort-list entry", "LOCALDOMAIN is set"
  const char* why;
};
using res_conf_reporter = std::function<void(const res_conf_note&)>;

// Everything the configuration of a state depends on.
struct res_conf_sources {
  const char* localdomain = nullptr;  // LOCALDOMAIN, or null when unset
  // The lines of "resolv2" as the library's line reader gives them (one CR
  // before a newline dropped, at most 5119 characters kept of a line),
  // each followed by a newline; none when the file cannot be opened.
  std::optional<std::string_view> file;
  const char* hostname = nullptr;     // the host name, or null if unknown
  const char* res_options = nullptr;  // RES_OPTIONS, or null when unset
  // The index of a network interface by name (if_nametoindex), for the
  // scope of a link-local server; null: only numeric scopes are read.
  unsigned (*interface_index)(const char* name) = nullptr;
  // The file's path, for the notes; null: "resolv2".
  const char* file_name = nullptr;
  // Called for every line (or part of one) of the file that is ignored or
  // refused, in file order; comments and blank lines are not reported.
  // Nothing else calls out of res_configure. Empty: no notes.
  res_conf_reporter report;
};

// Resets the state's servers, limits, hooks, sort list and transport fields
// to their defaults and applies the sources: LOCALDOMAIN, the file's lines,
// the host name's domain, the derived search list and RES_OPTIONS; then sets
// RES_INIT. Leaves timeout, attempts, options and id otherwise as they are.
void res_configure(res_state* state, const res_conf_sources& sources);

// Applies option words ("ndots:", "timeout:", "attempts:", "debug",
// "inet6", "rotate", "no-check-names", "edns0", "edns-payload:")
// separated by blanks or tabs; `source` names the origin in debug lines
// ("conf", "env").
void res_setoptions(res_state* state, const char* text, const char* source);

// Parses sort-list entries ("address[/&mask]", separated by blanks or tabs,
// ended by the end of text, a newline or ";") into list[count..], at most
// MAXRESOLVSORT in all. Returns the new count.
int res_parse_sortlist(const char* text, res_sortlist_entry* list, int count);

// The configuration file res_vinit reads: "resolv2" under ETC, or the
// host's "resolv.conf" in its place; `text` holds its lines as
// res_conf_sources::file takes them, or nothing when it cannot be opened
// (or memory ran short).
struct res_conf_file {
  std::string path;
  std::optional<std::string> text;
};
res_conf_file res_read_conf_file();

// The natural mask (network order) of an address in network order:
// 255.0.0.0 for top bit 0, 255.255.0.0 for top bits 10, else 255.255.255.0.
std::uint32_t res_natural_mask(in_addr address);

}  // namespace nsw
