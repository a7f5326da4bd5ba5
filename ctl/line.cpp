#include <nsw/ctl/line.h>

#include <cstdio>
#include <cstring>

#include <nsw/support/internal/ascii.h>
#include <nsw/support/internal/output_cursor.h>

namespace nsw {

namespace {

bool printable_ascii(char c) { return c >= ' ' && c <= '~'; }

}  // namespace

long ctl_line_end(const char* text, std::size_t length) {
  // Only a LF that follows a CR ends the line; a LF at offset 0 has no CR
  // before it.
  std::size_t from = 1;
  while (from < length) {
    const void* lf = std::memchr(text + from, '\n', length - from);
    if (lf == nullptr) {
      return -1;
    }
    const auto at =
        static_cast<std::size_t>(static_cast<const char*>(lf) - text);
    if (text[at - 1] == '\r') {
      return static_cast<long>(at - 1);
    }
    from = at + 1;
  }
  return -1;
}

// Only the space character separates: a tab is part of a word.
ctl_command ctl_split_command(char* line) {
  char* verb = skip_char(line, ' ');
  char* end = std::strchr(verb, ' ');
  if (end == nullptr) {
    return {verb, verb + std::strlen(verb)};
  }
  *end = '\0';
  return {verb, skip_char(end + 1, ' ')};
}

int ctl_format_response(char* out, std::size_t size, unsigned code, bool more,
                        const char* text) {
  // The code is printed as the signed number the line format names, so a
  // code too wide for three digits simply makes the line longer.
  const int n = std::snprintf(out, size, "%03d%c%s\r\n", static_cast<int>(code),
                              more ? '-' : ' ', text);
  if (n < 0 || static_cast<std::size_t>(n) >= size) {
    return -1;
  }
  const auto line_end = static_cast<std::size_t>(n) - 2;
  for (std::size_t i = 0; i < line_end; ++i) {
    if (!printable_ascii(out[i])) {
      out[i] = ' ';
    }
  }
  return n;
}

const char* ctl_log_text(std::string_view text, std::span<char> out) {
  static constexpr char hex[] = "0123456789abcdef";
  auto writer = detail::text_cursor::keeping_terminator(out);
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const char hex_form[4] = {'\\', 'x', hex[byte >> 4], hex[byte & 0xf]};
    const bool fits = c == '\\'            ? writer.put("\\\\")
                      : printable_ascii(c) ? writer.put(c)
                                           : writer.write(hex_form, 4);
    if (!fits) {
      break;
    }
  }
  writer.terminate();
  return out.data();
}

}  // namespace nsw
