#include <nsw/platform/detail/log_format.h>

#include <cstring>
#include <string_view>

namespace nsw {

namespace {

// Flags, field width, precision, argument positions and length modifiers:
// the characters that may stand between a "%" and its conversion letter.
bool is_directive_modifier(char c) {
  return c != '\0' && std::strchr("0123456789.*$-+ #'IhlLqjzZt", c) != nullptr;
}

// Appends whole units to a bounded buffer; after the first unit that does
// not fit, nothing more is appended.
class FormatWriter {
 public:
  explicit FormatWriter(std::span<char> out) : out_(out) {}

  bool full() const { return full_; }

  void unit(std::string_view text) {
    if (full_ || text.size() > out_.size() - 1 - used_) {
      full_ = true;
      return;
    }
    std::memcpy(out_.data() + used_, text.data(), text.size());
    used_ += text.size();
  }

  void literal(char c) {
    if (c == '%') {
      unit("%%");
    } else {
      unit(std::string_view(&c, 1));
    }
  }

  void literal(std::string_view text) {
    for (char c : text) {
      literal(c);
    }
  }

  std::size_t finish() {
    out_[used_] = '\0';
    return used_;
  }

 private:
  std::span<char> out_;
  std::size_t used_ = 0;
  bool full_ = false;
};

}  // namespace

std::size_t rewrite_log_format(const char* format, const char* error_text,
                               std::span<char> out) {
  FormatWriter writer(out);
  // The directive being read: its "%" and the modifiers seen so far.
  std::string_view open;
  const char* p = format;
  while (*p != '\0' && !writer.full()) {
    if (p[0] == '%' && p[1] == 'm') {
      writer.literal(open);
      open = {};
      writer.literal(error_text);
      p += 2;
    } else if (!open.empty()) {
      open = std::string_view(open.data(), open.size() + 1);
      if (!is_directive_modifier(*p)) {
        writer.unit(open);
        open = {};
      }
      ++p;
    } else if (*p == '%') {
      open = std::string_view(p, 1);
      ++p;
    } else {
      writer.literal(*p);
      ++p;
    }
  }
  // A format that ends inside a directive keeps that tail as plain text.
  writer.literal(open);
  return writer.finish();
}

std::size_t escape_log_text(std::string_view text, std::span<char> out) {
  static constexpr char hex[] = "0123456789abcdef";
  std::size_t used = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const bool control = byte < 0x20 || byte == 0x7f;
    const std::size_t length = control ? 4 : 1;
    if (length > out.size() - used) {
      break;
    }
    if (control) {
      const char form[4] = {'\\', 'x', hex[byte >> 4], hex[byte & 0xf]};
      std::memcpy(out.data() + used, form, sizeof form);
    } else {
      out[used] = c;
    }
    used += length;
  }
  return used;
}

}  // namespace nsw
