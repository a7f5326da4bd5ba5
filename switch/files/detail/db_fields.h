// Pieces shared by the maps of the database files: words separated by
// blanks and tabs (support/internal/ascii.h), alias lists, numbers and the
// rewind rule. Internal to the switch; every function works in place on the
// line's own text.
#pragma once

#include <cerrno>
#include <cstddef>
#include <memory>

#include <nsw/platform/internal/config_notes.h>
#include <nsw/platform/internal/file_reader.h>
#include <nsw/support/internal/ascii.h>
#include <nsw/switch/files/detail/hosts_line.h>

namespace nsw::detail {

// An entry keeps at most kMaxAliases aliases (hosts_line.h); alias arrays
// have one more slot for the terminating null.
using alias_array = char * [kMaxAliases + 1];

// Ends the line's text at its first "#".
void cut_comment(char* line) noexcept;

// The two leading fields of a "name value alias..." line (networks,
// protocols), terminated in the line, and the alias text after them.
struct name_value_fields {
  char* name = nullptr;
  char* value = nullptr;  // may be empty
  char* rest = nullptr;
};

// Splits `line` (no newline): a line starting with "#" is skipped, the
// rest is cut at its first "#", the name runs to the first blank or tab
// (a line without one is skipped), the value follows the blanks after it.
// False when the line is to be skipped.
bool split_name_value(char* line, name_value_fields& fields) noexcept;

// The number at `text` as atoi reads it (leading white space, a sign,
// decimal digits; 0 without digits), saturating at the int range instead
// of overflowing.
int saturating_atoi(const char* text) noexcept;

// split_name_value, noting why a line gives no entry, or an entry with an
// empty name, for `value_kind` ("network number"): no value after the
// name, or a line that starts with a blank or tab. Blank lines and
// comments are not noted.
bool split_name_value(char* line, name_value_fields& fields,
                      config_notes* notes, const char* value_kind) noexcept;

// Rewinds `file`, or (re)opens the database `name` (where system_file_path
// finds it) when it is not open or cannot seek. The file is closed when it
// cannot be opened.
void rewind_or_open(db_file& file, const char* name) noexcept;

}  // namespace nsw::detail
