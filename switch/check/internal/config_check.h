// The configuration the library would read now, checked: each
// configuration and database file (where it is read from, whether it is
// there, the lines its reader passes over or reads otherwise than written,
// and why), the switch's rules and the resolver settings that follow.
// Nothing is looked up and nothing is sent: the files are only read, by
// the readers the lookups use, with notes (platform/internal/config_notes.h).
#pragma once

#include <string>
#include <vector>

#include <nsw/platform/internal/config_notes.h>
#include <nsw/resolver/resolv.h>
#include <nsw/switch/gen/internal/irs_conf.h>

namespace nsw {

struct config_file_check {
  const char* name = "";  // "irs.conf", "resolv2", "hosts", ...
  std::string path;       // where the library reads it from
  // Whether a lookup reads it at all: a database file only when a rule
  // asks the local files for its map, "hesiod.conf" only when a rule names
  // the DNS. A file that is not read is not opened here either.
  bool read = true;
  int error = 0;  // 0: read; ENOENT: not there; else why it cannot be read
  std::vector<config_note> notes;  // in line order
};

struct config_check {
  // "irs.conf", "resolv2", "hosts", "networks", "protocol", "services",
  // "netgroup", "hesiod.conf", and the file HOSTALIASES names when it is
  // set (only looked for: its lines are not checked).
  std::vector<config_file_check> files;
  bool default_rules = false;        // "irs.conf" could not be opened
  std::vector<irs_conf_rule> rules;  // the rules in effect, in order
  res_state resolver{};              // as a lookup initialises it

  // True when nothing was passed over: no file has a note, and every file
  // was read or is simply not there.
  bool clean() const noexcept;
};

// Fills `out` from the files under ETC (or the fixed directory) and the
// environment, as the first lookup of this thread would read them. False
// with errno ENOMEM when memory ran out (`out` is then incomplete).
bool check_configuration(config_check& out) noexcept;

}  // namespace nsw
