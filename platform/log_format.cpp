#include <nsw/platform/detail/log_format.h>

#include <cstring>
#include <string_view>

#include <nsw/support/internal/output_cursor.h>

namespace nsw {

namespace {

// Flags, field width, precision, argument positions and length modifiers:
// the characters that may stand between a "%" and its conversion letter.
bool is_directive_modifier(char c) {
  return c != '\0' && std::strchr("0123456789.*$-+ #'IhlLqjzZt", c) != nullptr;
}

using detail::text_cursor;

// Text of the format, with a "%" doubled so that it stays literal.
void put_literal(text_cursor& out, char c) {
  if (c == '%') {
    out.put("%%");
  } else {
    out.put(c);
  }
}

void put_literal(text_cursor& out, std::string_view text) {
  for (char c : text) {
    put_literal(out, c);
  }
}

}  // namespace

std::size_t rewrite_log_format(const char* format, const char* error_text,
                               std::span<char> out) {
  // Each piece goes whole or not at all, leaving room for the terminator;
  // after the first that does not fit, nothing more goes.
  auto writer = text_cursor::keeping_terminator(out);
  // The directive being read: its "%" and the modifiers seen so far.
  std::string_view open;
  const char* p = format;
  while (*p != '\0' && writer.ok()) {
    if (p[0] == '%' && p[1] == 'm') {
      put_literal(writer, open);
      open = {};
      put_literal(writer, error_text);
      p += 2;
    } else if (!open.empty()) {
      open = std::string_view(open.data(), open.size() + 1);
      if (!is_directive_modifier(*p)) {
        writer.put(open);
        open = {};
      }
      ++p;
    } else if (*p == '%') {
      open = std::string_view(p, 1);
      ++p;
    } else {
      put_literal(writer, *p);
      ++p;
    }
  }
  // A format that ends inside a directive keeps that tail as plain text.
  put_literal(writer, open);
  writer.terminate();
  return writer.length();
}

std::size_t escape_log_text(std::string_view text, std::span<char> out) {
  static constexpr char hex[] = "0123456789abcdef";
  text_cursor writer(out);
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const bool control = byte < 0x20 || byte == 0x7f;
    const char form[4] = {'\\', 'x', hex[byte >> 4], hex[byte & 0xf]};
    if (!(control ? writer.write(form, sizeof form) : writer.put(c))) {
      break;
    }
  }
  return writer.length();
}

}  // namespace nsw
