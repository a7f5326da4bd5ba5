// The protocols file ("protocol"): "name number alias...".

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include <nsw/platform/internal/file_reader.h>
#include <nsw/switch/files/detail/db_fields.h>
#include <nsw/switch/files/detail/db_lines.h>
#include <nsw/switch/files/detail/irs_lcl.h>
#include <nsw/switch/internal/entry_names.h>
#include <nsw/switch/internal/new_irs_object.h>

namespace nsw {
namespace {

// One line buffer and one parsed entry serve the whole map, so the entry a call returns is
// overwritten by the next lookup or next(). byname and bynumber start by rewinding the same file,
// which also moves the position of an enumeration in progress.
class lcl_pr final : public irs_pr {
 public:
  lcl_pr() noexcept = default;
  // close: the file and the line buffer.
  ~lcl_pr() override = default;

  protoent* byname(const char* name) noexcept override;
  protoent* bynumber(int number) noexcept override;
  protoent* next() noexcept override;
  void rewind() noexcept override { detail::rewind_or_open(file_, "protocol"); }
  void minimize() noexcept override { file_.close(); }

 private:
  protoent* read_entry() noexcept;
  bool parse_line() noexcept {
    return detail::parse_protocol_line(line_.data(), parsed_);
  }

  db_file file_;
  std::string line_;  // the entry's texts point into it
  detail::protocol_line parsed_;
};

// A protocol number as written, for the notes: digits only, and within
// the range of an int (atoi saturates past it).
void note_protocol_number(config_notes* notes, const char* text, int value) {
  const std::string_view digits(text, std::strspn(text, "0123456789"));
  // The digits must run to the end of the text: "6x" and "-1" both get this note.
  if (digits.empty() || text[digits.size()] != '\0') {
    note(notes, "protocol number \"%.*s\" is not a number: read as %d",
         quoted_length(text), text, value);
    return;
  }
  // For a text of zeros only, find_first_not_of gives npos; the min turns that into the length, so
  // substr returns an empty view instead of throwing.
  const std::string_view significant =
      digits.substr(std::min(digits.find_first_not_of('0'), digits.size()));
  constexpr std::string_view kMost = "2147483647";
  // With leading zeros gone, a longer text is a larger number, and texts of equal length compare
  // as numbers do: "2147483648" is noted, "0000000000006" is not.
  if (significant.size() > kMost.size() ||
      (significant.size() == kMost.size() && significant > kMost)) {
    note(notes, "protocol number %.*s is out of range: read as %d",
         quoted_length(text), text, value);
  }
}

protoent* lcl_pr::read_entry() noexcept {
  while (file_.read_line(line_)) {
    if (parse_line()) {
      return &parsed_.entry;
    }
  }
  return nullptr;
}

// After minimize has closed the file, enumeration starts again from the first entry.
protoent* lcl_pr::next() noexcept {
  if (!file_.is_open()) {
    rewind();
  }
  return read_entry();
}

// A line can hold the name only if its text does: the others are passed
// over without being split.
protoent* lcl_pr::byname(const char* name) noexcept {
  rewind();
  while (file_.read_line(line_)) {
    // The text search is only a filter: "ip" is also found in "ipv6 41", so names_entry decides on
    // the split fields.
    if (line_.find(name) != std::string::npos && parse_line() &&
        detail::names_entry(parsed_.entry.p_name, parsed_.entry.p_aliases,
                            name)) {
      return &parsed_.entry;
    }
  }
  return nullptr;
}

// Entries are compared in file order, so the first of several lines with the same number is
// returned.
protoent* lcl_pr::bynumber(int number) noexcept {
  rewind();
  while (protoent* entry = read_entry()) {
    if (entry->p_proto == number) {
      return entry;
    }
  }
  return nullptr;
}

}  // namespace

// The entry points into `line` and `out.aliases` rather than owning copies, so both must outlive
// its use.
bool detail::parse_protocol_line(char* line, protocol_line& out,
                                 config_notes* notes) noexcept {
  name_value_fields fields;
  if (!split_name_value(line, fields, notes, "protocol number")) {
    return false;
  }
  detail::split_aliases(fields.rest, out.aliases, notes);
  out.entry.p_name = fields.name;
  out.entry.p_aliases = out.aliases;
  out.entry.p_proto = saturating_atoi(fields.value);
  if (notes != nullptr) {
    // Tested first, since an empty value would otherwise be noted as not a number.
    if (fields.name[0] == '\0' && fields.value[0] == '\0') {
      notes->add("a line of blanks is read as a protocol without a name");
    } else {
      note_protocol_number(notes, fields.value, out.entry.p_proto);
    }
  }
  return true;
}

// The accessor is not used: the map has its own file and buffer.
std::unique_ptr<irs_pr> irs_lcl_pr(irs_acc& acc) noexcept {
  static_cast<void>(acc);
  return detail::new_irs_object<irs_pr, lcl_pr>();
}

}  // namespace nsw
