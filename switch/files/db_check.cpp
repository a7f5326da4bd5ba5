// Each database file read whole with its map's own parsers and notes.
#include <nsw/switch/files/internal/db_check.h>

#include <cerrno>
#include <string>
#include <string_view>

#include <nsw/platform/internal/file_reader.h>
#include <nsw/switch/files/detail/db_lines.h>
#include <nsw/switch/files/detail/hosts_line.h>
#include <nsw/switch/files/detail/lcl_sv.h>

namespace nsw {

namespace {

// Hands every line of the file to `parse`, which notes.
template <typename Parse>
bool check_lines(const char* path, config_notes& notes, Parse parse) {
  db_file file;
  if (!file.open(path)) {
    return false;
  }
  std::string line;
  while (file.read_line(line)) {
    note_line_read(&notes, file, db_file::max_line);
    parse(line.data());
  }
  return true;
}

// The host map reads a line's address and aliases only when it needs
// them; the check reads both on every line.
void check_hosts_line(char* line, config_notes& notes) {
  detail::hosts_fields fields;
  unsigned char address[16];
  char* aliases[detail::kMaxAliases + 1];
  if (detail::split_hosts_line(line, fields, &notes) &&
      detail::parse_hosts_address(fields.address, false, address, &notes) !=
          0) {
    detail::split_aliases(fields.aliases, aliases, &notes);
  }
}

bool check_services(const char* path, config_notes& notes) {
  lcl_sv_private sv;
  if (!sv.file.open(path)) {
    return false;
  }
  while (irs_lclsv_fnxt(sv, &notes) != nullptr) {
  }
  return true;
}

bool check_file(std::string_view name, const char* path, config_notes& notes) {
  if (name == "hosts") {
    return check_lines(path, notes,
                       [&notes](char* line) { check_hosts_line(line, notes); });
  }
  if (name == "networks") {
    detail::network_line parsed;
    return check_lines(path, notes, [&](char* line) {
      detail::parse_network_line(line, parsed, &notes);
    });
  }
  if (name == "protocol") {
    detail::protocol_line parsed;
    return check_lines(path, notes, [&](char* line) {
      detail::parse_protocol_line(line, parsed, &notes);
    });
  }
  if (name == "services") {
    return check_services(path, notes);
  }
  if (name == "netgroup") {
    return detail::check_netgroup_file(path, notes);
  }
  errno = EINVAL;
  return false;
}

}  // namespace

bool check_db_file(const char* name, const char* path,
                   config_notes& notes) noexcept {
  try {
    return check_file(name, path, notes);
  } catch (...) {  // only allocations throw here
    errno = ENOMEM;
    return false;
  }
}

}  // namespace nsw
