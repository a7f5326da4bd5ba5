// Configuring a resolver state from text. Nothing here reads files or the
// environment: res_vinit gathers its inputs and hands them to
// res_configure, and the tests call these functions with tables.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include <nsw/platform/internal/config_notes.h>
#include <nsw/resolver/resolv.h>

namespace nsw {

// Everything the configuration of a state depends on.
struct res_conf_sources {
  const char* localdomain = nullptr;  // LOCALDOMAIN, or null when unset
  // The lines of "resolv2" as the library's line reader gives them (one CR
  // before a newline dropped, at most 5119 characters kept of a line),
  // each followed by a newline; none when the file cannot be opened.
  std::optional<std::string_view> file;
  const char* hostname = nullptr;     // the host name, or null if unknown
  const char* res_options = nullptr;  // RES_OPTIONS, or null when unset
  // Where the file's lines that are ignored, or read otherwise than
  // written, are noted (numbered from 1); null: nowhere, and nothing else
  // changes.
  config_notes* notes = nullptr;
  // The index of a network interface by name (if_nametoindex), for the
  // scope of a link-local server; null: only numeric scopes are read.
  unsigned (*interface_index)(const char* name) = nullptr;
};

// Resets the state's servers, limits, hooks, sort list and transport fields
// to their defaults and applies the sources: LOCALDOMAIN, the file's lines,
// the host name's domain, the derived search list and RES_OPTIONS; then sets
// RES_INIT. Leaves timeout, attempts, options and id otherwise as they are.
void res_configure(res_state* state, const res_conf_sources& sources);

// Applies option words ("ndots:", "timeout:", "attempts:", "debug",
// "inet6", "rotate", "no-check-names", "edns0", "edns-payload:") separated
// by blanks or tabs; `source` names the origin in debug lines ("conf",
// "env"). With notes, unknown words and numbers beyond their limits are
// noted.
void res_setoptions(res_state* state, const char* text, const char* source,
                    config_notes* notes = nullptr);

// Parses sort-list entries ("address[/&mask]", separated by blanks or tabs,
// ended by the end of text, a newline or ";") into list[count..], at most
// MAXRESOLVSORT in all. Returns the new count. With notes, entries that
// are not addresses, masks that are not and entries past the limit are
// noted.
int res_parse_sortlist(const char* text, res_sortlist_entry* list, int count,
                       config_notes* notes = nullptr);

// The natural mask (network order) of an address in network order:
// 255.0.0.0 for top bit 0, 255.255.0.0 for top bits 10, else 255.255.255.0.
std::uint32_t res_natural_mask(in_addr address);

}  // namespace nsw
