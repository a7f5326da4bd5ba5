// The line parsers of the networks and protocols files, and the readers
// that the configuration check runs over each database file: the maps'
// own parsers, with notes. Internal to the local-file source.
#pragma once

#include <netdb.h>

#include <nsw/platform/internal/config_notes.h>
#include <nsw/platform/internal/file_reader.h>
#include <nsw/switch/files/detail/db_fields.h>
#include <nsw/switch/irs.h>

namespace nsw::detail {

// One entry of the networks file and the storage it points into.
struct network_line {
  nwent entry;
  alias_array aliases = {};
  unsigned char address[4] = {};
};

// "name number alias...": false when the line gives no entry (a number
// that inet_net_pton refuses skips the line, whatever the text). The
// entry's texts point into `line`; `out` is left alone on false.
bool parse_network_line(char* line, network_line& out,
                        config_notes* notes = nullptr) noexcept;

// One entry of the protocols file and its alias array.
struct protocol_line {
  protoent entry{};
  alias_array aliases = {};
};

// "name number alias...": a number field that is not a number gives 0, as
// atoi reads it, and the line is kept (and noted). False when the line
// gives no entry.
bool parse_protocol_line(char* line, protocol_line& out,
                         config_notes* notes = nullptr) noexcept;

// Reads the whole netgroup file at `path` as the netgroup map does and
// expands every group in it, noting the lines it passes over and every
// group that has no members because its expansion fails (and why). False
// with errno when the file cannot be opened (or memory runs out).
bool check_netgroup_file(const char* path, config_notes& notes) noexcept;

}  // namespace nsw::detail
