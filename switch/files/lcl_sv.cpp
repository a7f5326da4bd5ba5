// The services file: "name port/protocol alias...".

#include <arpa/inet.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <nsw/support/internal/ascii.h>
#include <nsw/support/internal/failure.h>
#include <nsw/switch/files/detail/irs_lcl.h>
#include <nsw/switch/files/detail/lcl_sv.h>
#include <nsw/switch/internal/entry_names.h>
#include <nsw/switch/internal/new_irs_object.h>

namespace nsw {
namespace {

// The port at `p` up to its "/" or ",": `end` is left after that
// separator. Any number strtol reads is taken modulo 65536 ("70000" is
// 4464, "-1" is 65535).
bool parse_port(char* p, std::uint16_t& port, char*& end, config_notes* notes) {
  char* digits_end = nullptr;
  long value = 0;
  {
    const errno_keeper keep;  // an out-of-range number is no failure here
    value = std::strtol(p, &digits_end, 10);
  }
  if (digits_end == p || (*digits_end != '/' && *digits_end != ',')) {
    note(notes,
         digits_end == p ? "\"%.*s\" is not a port: the line is ignored"
                         : "no \"/protocol\" after the port \"%.*s\": the "
                           "line is ignored",
         quoted_length(p), p);
    return false;
  }
  port = static_cast<std::uint16_t>(value);
  if (value < 0 || value > 0xffff) {
    note(notes, "port %.*s is out of range: read as %u",
         static_cast<int>(digits_end - p), p, static_cast<unsigned>(port));
  }
  end = digits_end + 1;
  return true;
}

// The reasons a line without a port is skipped; blank lines and lines that
// start with a blank are not worth one.
void note_no_port(config_notes* notes, const char* line) {
  if (*line != '\0') {
    note(notes, "no port after \"%.*s\": the line is ignored",
         quoted_length(line), line);
  }
}

bool parse_service_line(lcl_sv_private& sv, config_notes* notes) {
  char* line = sv.line;
  if (*line == '#') {
    return false;
  }
  // Name, port and protocol all end at a "#", so cutting the comment first
  // reads each field as far as it runs.
  detail::cut_comment(line);
  char* name_end = skip_word(line);
  if (*name_end == '\0') {
    note_no_port(notes, line);
    return false;
  }
  *name_end = '\0';
  char* port_text = skip_blanks(name_end + 1);
  if (*line == '\0' && *port_text != '\0') {
    note(notes, "the line starts with a blank or tab, so its name is empty");
  }
  std::uint16_t port = 0;
  char* protocol = nullptr;
  if (*port_text == '\0') {
    note_no_port(notes, line);
    return false;
  }
  if (!parse_port(port_text, port, protocol, notes)) {
    return false;
  }
  char* protocol_end = skip_word(protocol);
  sv.aliases[0] = nullptr;
  if (*protocol_end != '\0') {
    *protocol_end = '\0';
    detail::split_aliases(protocol_end + 1, sv.aliases, notes);
  }
  sv.entry.s_name = line;
  sv.entry.s_aliases = sv.aliases;
  sv.entry.s_port = htons(port);
  sv.entry.s_proto = protocol;
  return true;
}

class lcl_sv final : public irs_sv {
 public:
  lcl_sv() noexcept = default;
  // close: the file.
  ~lcl_sv() override = default;

  servent* byname(const char* name, const char* proto) noexcept override;
  servent* byport(int port, const char* proto) noexcept override;
  servent* next() noexcept override;
  void rewind() noexcept override {
    detail::rewind_or_open(sv_.file, "services");
  }
  void minimize() noexcept override { sv_.file.close(); }

 private:
  lcl_sv_private sv_;
};

servent* lcl_sv::next() noexcept {
  if (!sv_.file.is_open()) {
    rewind();
  }
  return irs_lclsv_fnxt(sv_);
}

bool protocol_matches(const servent& entry, const char* proto) {
  return proto == nullptr || std::strcmp(entry.s_proto, proto) == 0;
}

// A line can hold the name only if its text does: the others are passed
// over without being split, which is most of the cost of a lookup.
servent* lcl_sv::byname(const char* name, const char* proto) noexcept {
  rewind();
  while (sv_.file.read_line(sv_.line, sizeof sv_.line)) {
    if (std::strstr(sv_.line, name) == nullptr ||
        !parse_service_line(sv_, nullptr)) {
      continue;
    }
    servent& entry = sv_.entry;
    if (detail::names_entry(entry.s_name, entry.s_aliases, name) &&
        protocol_matches(entry, proto)) {
      return &entry;
    }
  }
  return nullptr;
}

servent* lcl_sv::byport(int port, const char* proto) noexcept {
  rewind();
  while (servent* entry = irs_lclsv_fnxt(sv_)) {
    if (entry->s_port == port && protocol_matches(*entry, proto)) {
      return entry;
    }
  }
  return nullptr;
}

}  // namespace

servent* irs_lclsv_fnxt(lcl_sv_private& sv, config_notes* notes) noexcept {
  while (sv.file.read_line(sv.line, sizeof sv.line)) {
    note_line_read(notes, sv.file, lcl_sv_private::kLineSize - 1);
    if (parse_service_line(sv, notes)) {
      return &sv.entry;
    }
  }
  return nullptr;
}

std::unique_ptr<irs_sv> irs_lcl_sv(irs_acc& acc) noexcept {
  static_cast<void>(acc);
  return detail::new_irs_object<irs_sv, lcl_sv>();
}

}  // namespace nsw
