/*
 * Splits database lines in place by writing terminators into them, reads their numbers and
 * restarts a file for a new scan. The noting overload of the splitter runs the plain one first and
 * then works out from the altered line what to report, so both accept the same lines.
 */
#include <nsw/switch/files/detail/db_fields.h>

#include <climits>
#include <cstring>

#include <nsw/platform/syspath.h>

namespace nsw::detail {

void cut_comment(char* line) noexcept {
  if (char* comment = std::strchr(line, '#'); comment != nullptr) {
    *comment = '\0';
  }
}

bool split_name_value(char* line, name_value_fields& fields) noexcept {
  if (*line == '#') {
    return false;
  }
  cut_comment(line);
  char* name_end = skip_word(line);
  if (*name_end == '\0') {
    return false;
  }
  *name_end = '\0';
  char* value = skip_blanks(name_end + 1);
  char* value_end = skip_word(value);
  fields.name = line;
  fields.value = value;
  // With nothing after the value, `rest` stays on its terminator and reads as empty text.
  fields.rest = value_end;
  if (*value_end != '\0') {
    *value_end = '\0';
    fields.rest = value_end + 1;
  }
  return true;
}

int saturating_atoi(const char* text) noexcept {
  while (*text == ' ' || (*text >= '\t' && *text <= '\r')) {
    ++text;
  }
  const bool negative = *text == '-';
  if (*text == '-' || *text == '+') {
    ++text;
  }
  // Accumulated as a negative number, whose range reaches INT_MIN.
  long long value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    // Once the value is at or below INT_MIN further digits are skipped but still consumed; one
    // more step from above it reaches about -21 billion at most, well inside long long.
    if (value > -static_cast<long long>(INT_MAX) - 1) {
      value = value * 10 - (*text - '0');
    }
  }
  if (negative) {
    return value < INT_MIN ? INT_MIN : static_cast<int>(value);
  }
  return -value > INT_MAX ? INT_MAX : static_cast<int>(-value);
}

bool split_name_value(char* line, name_value_fields& fields,
                      config_notes* notes, const char* value_kind) noexcept {
  const bool split = split_name_value(line, fields);
  // The "#" test still works after the split, which leaves a line starting with one untouched.
  if (notes == nullptr || line[0] == '#') {
    return split;
  }
  if (!split) {
    if (line[0] != '\0') {
      notes->add("no %s after \"%.*s\": the line is ignored", value_kind,
                 quoted_length(line), line);
    }
    return split;
  }
  // A line of blanks alone splits successfully into empty fields, so it is told apart here to keep
  // it from being noted; the result stays true.
  const bool blank = fields.name[0] == '\0' && fields.value[0] == '\0' &&
                     *skip_blanks(fields.rest) == '\0';
  if (fields.name[0] == '\0' && !blank) {
    notes->add("the line starts with a blank or tab, so its name is empty");
  }
  return split;
}

// Returns no status: after a failed open the caller finds the file closed.
void rewind_or_open(db_file& file, const char* name) noexcept {
  if (file.is_open() && file.rewind()) {
    return;
  }
  file.open(system_file_path(name));
}

}  // namespace nsw::detail
