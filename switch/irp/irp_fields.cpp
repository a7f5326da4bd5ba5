/*
 * Turns delimited text fields into numbers, address families, strings and lists, and writes lists
 * back as comma-separated text. field_cursor hands out views into the text it walks, and the
 * readers turn such a view into a value or a malloc'ed copy that the caller must free. Lists are
 * arrays ended by a null pointer, which free_list and put_list depend on. Readers that fail set
 * errno, EINVAL for malformed text and ENOMEM when memory runs out.
 */
#include <nsw/switch/irp/detail/irp_fields.h>

#include <sys/socket.h>

#include <charconv>
#include <cstring>

#include <nsw/support/internal/ascii.h>
#include <nsw/switch/internal/address_family.h>

namespace nsw::detail {

void put_list(text_cursor& out, char* const* list) noexcept {
  for (char* const* item = list; item != nullptr && *item != nullptr; ++item) {
    if (item != list) {
      out.put(',');
    }
    out.put(*item);
  }
}

std::size_t text_length(const char* text) noexcept {
  return text == nullptr ? 0 : std::strlen(text);
}

// Counts one extra byte per item, so "a" and "b" give 4 where put_list writes the 3 characters
// "a,b".
std::size_t joined_length(char* const* list) noexcept {
  std::size_t length = 0;
  for (char* const* item = list; item != nullptr && *item != nullptr; ++item) {
    length += std::strlen(*item) + 1;
  }
  return length;
}

// Every field, the last included, must be followed by the separator; text without one is an error
// and leaves the field unchanged.
bool field_cursor::next(std::string_view& field) noexcept {
  const std::size_t end = rest_.find(separator_);
  if (end == std::string_view::npos) {
    errno = EINVAL;
    return false;
  }
  field = rest_.substr(0, end);
  rest_.remove_prefix(end + 1);
  return true;
}

void free_list(char** list) noexcept {
  if (list == nullptr) {
    return;
  }
  for (char** item = list; *item != nullptr; ++item) {
    std::free(*item);
  }
  std::free(list);
}

char* copy_text(std::string_view text) noexcept {
  auto* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy == nullptr) {
    return fail_null(ENOMEM);
  }
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  return copy;
}

char* read_text(std::string_view field, bool may_be_empty) noexcept {
  if (field.empty() && !may_be_empty) {
    return fail_null(EINVAL);
  }
  return copy_text(field);
}

namespace {

// Number and type fields are read into a scratch text of this size.
constexpr std::size_t kScratchSize = 24;

}  // namespace

bool read_number(std::string_view field, long long min, long long max,
                 long long& value) noexcept {
  // The length limit counts leading blanks and the sign too.
  if (field.empty() || field.size() >= kScratchSize) {
    return fail_false(EINVAL);
  }
  while (!field.empty() && is_space(field.front())) {
    field.remove_prefix(1);
  }
  // from_chars takes a "-" itself, but not a "+".
  if (!field.empty() && field.front() == '+') {
    field.remove_prefix(1);
    // Without this check "+-5" would pass, as from_chars accepts the minus.
    if (field.empty() || !is_digit(field.front())) {
      return fail_false(EINVAL);
    }
  }
  long long parsed = 0;
  const char* end = field.data() + field.size();
  const auto [stop, error] = std::from_chars(field.data(), end, parsed);
  if (error != std::errc() || stop != end || parsed < min || parsed > max) {
    return fail_false(EINVAL);
  }
  value = parsed;
  return true;
}

int read_family(std::string_view field) noexcept {
  const int af = family_of_word(field);
  return af >= 0 ? af : fail_int(EINVAL);
}

namespace {

// Elements of a list field that is neither empty nor has an empty element.
std::size_t count_elements(std::string_view field) {
  std::size_t count = 1;
  for (char c : field) {
    count += c == ',' ? 1 : 0;
  }
  return count;
}

// Needs a field that is not empty, which split_list checks first.
bool has_empty_element(std::string_view field) {
  return field.front() == ',' || field.back() == ',' ||
         field.find(",,") != std::string_view::npos;
}

}  // namespace

char** split_list(std::string_view field) noexcept {
  if (!field.empty() && has_empty_element(field)) {
    return fail_null(EINVAL);
  }
  const std::size_t count = field.empty() ? 0 : count_elements(field);
  // The zeroed extra slot ends the list, and zeroed slots let free_list release a half-filled one.
  // An empty field gives a list with no items, not null.
  auto* list = static_cast<char**>(std::calloc(count + 1, sizeof(char*)));
  if (list == nullptr) {
    return fail_null(ENOMEM);
  }
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t end = field.find(',');
    list[i] = copy_text(field.substr(0, end));
    if (list[i] == nullptr) {
      free_list(list);
      return fail_null(ENOMEM);
    }
    field.remove_prefix(end == std::string_view::npos ? field.size() : end + 1);
  }
  return list;
}

}  // namespace nsw::detail
