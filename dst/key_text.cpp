#include <cstring>
#include <optional>
#include <string_view>

#include <nsw/dst/detail/dst_internal.h>
#include <nsw/dst/detail/key_text.h>
#include <nsw/support/base64.h>

namespace nsw {

namespace {

// Base64 characters of the longest value a private key file can hold.
constexpr std::size_t kMaxValueText = 8192;

// The value of the first line beginning with `label`, up to its newline;
// nothing when no line begins with it.
std::optional<std::string_view> find_value(std::string_view text,
                                           std::string_view label) {
  std::size_t line = 0;
  while (line < text.size()) {
    std::size_t end = text.find('\n', line);
    if (end == std::string_view::npos) {
      end = text.size();
    }
    const std::string_view current = text.substr(line, end - line);
    if (current.starts_with(label)) {
      return current.substr(label.size());
    }
    line = end + 1;
  }
  return std::nullopt;
}

}  // namespace

bool dst_s_put_field(detail::text_cursor& out, std::string_view label,
                     const unsigned char* bytes, std::size_t len) {
  if (!out.put(label)) {
    return false;
  }
  // The newline takes the place of the NUL that ends the base64 text.
  const int n = b64_ntop(bytes, len, out.next(), out.room());
  if (n < 0 || !out.skip(static_cast<std::size_t>(n)) || !out.put('\n')) {
    out.fail();
    return false;
  }
  return out.terminate();
}

int dst_s_get_field(std::string_view text, std::string_view label,
                    unsigned char* out, std::size_t capacity) {
  const std::optional<std::string_view> found = find_value(text, label);
  if (!found || found->size() > kMaxValueText) {
    return -1;
  }
  const std::string_view value = *found;
  char copy[kMaxValueText + 1];
  const scoped_cleanse clear(copy, sizeof copy);
  std::memcpy(copy, value.data(), value.size());
  copy[value.size()] = '\0';
  const int n = b64_pton(copy, out, capacity + 1);
  if (n < 0 || static_cast<std::size_t>(n) > capacity) {
    return -1;
  }
  return n;
}

}  // namespace nsw
