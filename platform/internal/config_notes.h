// What a reader of a configuration or database file says about the lines
// it ignores, refuses or reads otherwise than they are written: the line's
// number and why.
//
// Every reader takes a pointer to notes that is null on the lookup paths,
// where it notes nothing and reads exactly as it always does; a check of
// the configuration hands notes in to learn what was passed over. The
// reader names the line (at_line) before it adds notes about it.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>
#include <vector>

#include <nsw/platform/internal/file_reader.h>

namespace nsw {

struct config_note {
  std::size_t line = 0;  // 1 for the first line of the file
  std::string why;
  bool operator==(const config_note&) const = default;
};

class config_notes {
 public:
  // The line that the next notes are about.
  void at_line(std::size_t line) noexcept { line_ = line; }

  // A note about the current line, printf-style. Control characters from
  // the file are shown as \ooo, so a note never carries them to a
  // terminal; the text is cut at max_text characters. When memory runs out
  // the note is lost and lost() says so; the reading goes on unchanged.
  void add(const char* format, ...) noexcept
      __attribute__((format(printf, 2, 3)));

  const std::vector<config_note>& list() const noexcept { return notes_; }
  bool lost() const noexcept { return lost_; }

  // add with the arguments in a va_list.
  void vadd(const char* format, va_list args) noexcept
      __attribute__((format(printf, 2, 0)));

  static constexpr std::size_t max_text = 240;

 private:
  std::size_t line_ = 0;
  std::vector<config_note> notes_;
  bool lost_ = false;
};

// How much of the word at `word` a note quotes, as "%.*s": up to a blank,
// tab, newline or NUL, at most 64 characters.
int quoted_length(const char* word) noexcept;

// notes->add(format, ...) when `notes` is not null; nothing otherwise.
void note(config_notes* notes, const char* format, ...) noexcept
    __attribute__((format(printf, 2, 3)));

// Names the line `file` read last as the one the next notes are about,
// and notes that its tail was dropped when the reader kept only `kept`
// characters of it. Nothing when `notes` is null.
void note_line_read(config_notes* notes, const db_file& file,
                    std::size_t kept) noexcept;

}  // namespace nsw
