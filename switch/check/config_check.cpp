// Every file the switch and the resolver read, through their own readers
// with notes: "irs.conf" first, since its rules decide which of the others
// a lookup reads.
#include <nsw/switch/check/internal/config_check.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <new>

#include <nsw/platform/internal/file_reader.h>
#include <nsw/platform/regular_file.h>
#include <nsw/platform/syspath.h>
#include <nsw/resolver/internal/res_check.h>
#include <nsw/support/internal/failure.h>
#include <nsw/switch/dns/internal/hesiod_check.h>
#include <nsw/switch/files/internal/db_check.h>

namespace nsw {

namespace {

// The database file of each map the local source serves.
struct database {
  int map;
  const char* file;
};
constexpr database kDatabases[] = {
    {irs_map_hosts, "hosts"},        {irs_map_networks, "networks"},
    {irs_map_protocols, "protocol"}, {irs_map_services, "services"},
    {irs_map_netgroup, "netgroup"},
};

config_file_check& add_file(config_check& out, const char* name,
                            const char* path) {
  config_file_check& file = out.files.emplace_back();
  file.name = name;
  file.path = path;
  return file;
}

// The outcome of a reader: the notes, and why the file was not read (0
// when it was). Notes of cut lines come first from some readers: they are
// put in line order.
// A note that could not be kept for want of memory fails the whole check
// (check_configuration turns the throw into ENOMEM): a check that dropped a
// line's note must not look clean.
void finish(config_file_check& file, int error, const config_notes& notes) {
  if (notes.lost()) {
    throw std::bad_alloc();
  }
  file.error = error;
  file.notes = notes.list();
  std::stable_sort(file.notes.begin(), file.notes.end(),
                   [](const config_note& a, const config_note& b) {
                     return a.line < b.line;
                   });
}

void check_irs_conf(config_check& out) {
  config_file_check& file =
      add_file(out, "irs.conf", getos2path("ETC", "irs.conf"));
  config_notes notes;
  db_file reader;
  // An empty path names no file: the name did not fit the path buffer.
  const bool read =
      file.path.empty() ? fail_false(ENOENT) : reader.open(file.path.c_str());
  if (read) {
    read_irs_conf(reader, &notes, [&out](const irs_conf_rule& rule) {
      out.rules.push_back(rule);
    });
  } else {
    out.default_rules = true;
    for (const irs_conf_rule& rule : irs_default_rules()) {
      if (!irs_rule_refused(rule)) {
        out.rules.push_back(rule);
      }
    }
  }
  finish(file, read ? 0 : errno, notes);
}

void check_resolver(config_check& out) {
  config_file_check& file =
      add_file(out, "resolv2", system_file_path("resolv2"));
  config_notes notes;
  out.resolver = res_state{};
  finish(file, res_ninit_noting(&out.resolver, notes), notes);
  res_nclose(&out.resolver);
}

bool rules_name(const config_check& out, int source, int map) {
  for (const irs_conf_rule& rule : out.rules) {
    if (rule.source == source && (map < 0 || rule.map == map)) {
      return true;
    }
  }
  return false;
}

void check_databases(config_check& out) {
  for (const database& db : kDatabases) {
    config_file_check& file = add_file(out, db.file, system_file_path(db.file));
    file.read = rules_name(out, irs_source_local, db.map);
    if (file.read) {
      config_notes notes;
      const bool read = check_db_file(db.file, file.path.c_str(), notes);
      finish(file, read ? 0 : errno, notes);
    }
  }
}

void check_hesiod(config_check& out) {
  config_file_check& file =
      add_file(out, "hesiod.conf", getos2path("ETC", "hesiod.conf"));
  file.read = rules_name(out, irs_source_dns, -1);
  if (file.read) {
    config_notes notes;
    const bool read = check_hesiod_conf(file.path.c_str(), notes);
    finish(file, read ? 0 : errno, notes);
  }
}

// The host-alias file is only looked for: whether a lookup can open it.
void check_host_aliases(config_check& out) {
  const char* path = secure_getenv("HOSTALIASES");
  if (path == nullptr) {
    return;
  }
  config_file_check& file = add_file(out, "HOSTALIASES", path);
  const int fd = open_regular_file(path);
  file.error = fd < 0 ? errno : 0;
  if (fd >= 0) {
    ::close(fd);
  }
}

}  // namespace

bool config_check::clean() const noexcept {
  for (const config_file_check& file : files) {
    if (!file.notes.empty() || (file.error != 0 && file.error != ENOENT)) {
      return false;
    }
  }
  return true;
}

bool check_configuration(config_check& out) noexcept {
  try {
    out = config_check{};
    check_irs_conf(out);
    check_resolver(out);
    check_databases(out);
    check_hesiod(out);
    check_host_aliases(out);
  } catch (...) {  // only allocations throw here
    errno = ENOMEM;
    return false;
  }
  return true;
}

}  // namespace nsw
