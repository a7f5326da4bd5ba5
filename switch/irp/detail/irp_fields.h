// What the record writers and readers share: the block a writer fills, an
// appender over it, the field cursor of the readers and the list routines.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <span>
#include <string_view>

#include <nsw/support/internal/failure.h>
#include <nsw/support/internal/output_cursor.h>
#include <nsw/support/memcluster.h>

namespace nsw::detail {

// Field separators.
inline constexpr char kIrpFieldSep = ':';
inline constexpr char kIrpHostSep = '@';  // IPv6 addresses hold ':'

// --- writing ---

// Records are written through a text cursor that keeps its terminator; a
// text that does not fit sets its failure, which the writers' size checks
// never let happen.

// The elements joined by ",", nothing after the last.
void put_list(text_cursor& out, char* const* list) noexcept;

// The length of a text, 0 for null.
std::size_t text_length(const char* text) noexcept;
// The length of the list's elements joined, plus one per element.
std::size_t joined_length(char* const* list) noexcept;

// Finishes a writer: a size query, a check of the caller's buffer or a new
// block of needed + 2 bytes, then fill(writer) and the terminator, which
// ends the text even when fill fails. The block made here goes back when
// fill fails; 0 or -1 with errno.
template <typename Fill>
int write_record(char** text, std::size_t* size, std::size_t needed,
                 Fill fill) noexcept {
  if (text == nullptr) {
    *size = needed;
    return 0;
  }
  const bool own = *text == nullptr;
  if (!own && *size < needed) {
    return fail_int(EINVAL);
  }
  const std::size_t room = own ? needed + 2 : *size;
  char* out = own ? static_cast<char*>(memget(room)) : *text;
  if (out == nullptr) {
    return fail_int(ENOMEM);
  }
  auto writer = text_cursor::keeping_terminator(std::span(out, room));
  const bool filled = fill(writer) && writer.ok();
  writer.terminate();
  if (!filled) {
    if (own) {
      errno_keeper keep;
      memput(out, room);
    }
    return -1;
  }
  if (own) {
    *text = out;
    *size = room;
  }
  return 0;
}

// --- reading ---

// The fields of a record's text, each ended by the separator.
class field_cursor {
 public:
  field_cursor(const char* text, char separator) noexcept
      : rest_(text), separator_(separator) {}
  // The next field, without its separator; false with EINVAL when no
  // separator follows.
  bool next(std::string_view& field) noexcept;

 private:
  std::string_view rest_;
  char separator_;
};

// Frees each element, then the array; null does nothing.
void free_list(char** list) noexcept;

inline void release_c(char* text) noexcept { std::free(text); }
inline void release_c(char** list) noexcept { free_list(list); }

// A text or a list from std::malloc, freed unless released.
template <typename T>
class c_owned {
 public:
  c_owned() noexcept = default;
  ~c_owned() { release_c(p_); }
  c_owned(const c_owned&) = delete;
  c_owned& operator=(const c_owned&) = delete;
  c_owned& operator=(T* p) noexcept {
    release_c(p_);
    p_ = p;
    return *this;
  }
  T* get() const noexcept { return p_; }
  T* release() noexcept {
    T* p = p_;
    p_ = nullptr;
    return p;
  }

 private:
  T* p_ = nullptr;
};

// A new string holding `text`; null with ENOMEM.
char* copy_text(std::string_view text) noexcept;
// A text field that may be empty, or (name fields) must not be: null with
// EINVAL or ENOMEM.
char* read_text(std::string_view field, bool may_be_empty) noexcept;
// A decimal number in [min, max]: leading white space, an optional sign,
// then digits only, the field at most 23 characters. False with EINVAL.
bool read_number(std::string_view field, long long min, long long max,
                 long long& value) noexcept;
// "AF_INET" or "AF_INET6"; -1 with EINVAL for any other field.
int read_family(std::string_view field) noexcept;
// The elements of a ","-separated field as a new null-terminated array of
// new strings; an empty field is an empty list. A field that begins or
// ends with ",", or holds two adjacent commas, fails with EINVAL.
char** split_list(std::string_view field) noexcept;

}  // namespace nsw::detail
