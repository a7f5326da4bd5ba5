// Reading the library's configuration and database files ("irs.conf",
// hosts, networks, protocol, services, netgroup, "hesiod.conf", "resolv2",
// the host-alias file).
//
// A file is opened read-only, non-blocking and close-on-exec, and used only
// when it is a regular file: a pipe, a device, a directory or a socket counts
// as a file that cannot be opened (a pipe without writer would block the
// caller, and a directory opens and then fails to read).
//
// Both line readers apply the same rules: a line ends at a newline or at
// the end of the file (a last line without newline is a line; an empty file
// has none); one CR directly before the newline, or at the end of the file,
// is dropped; a NUL byte ends the line's text and the rest of the line is
// discarded. A line that does not fit keeps its first part, and the rest up
// to its newline is discarded, never read as a line of its own.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace nsw {

class db_file {
 public:
  // Longest text the growing reader keeps of one line.
  static constexpr std::size_t max_line = std::size_t{1} << 20;

  db_file() noexcept = default;
  ~db_file() { close(); }
  db_file(const db_file&) = delete;
  db_file& operator=(const db_file&) = delete;

  // Opens `path` (closing a file that was open). False with errno when it
  // cannot be opened: as open(2) left it, EINVAL for a file that is not a
  // regular file, ENOMEM when the read buffer cannot be allocated.
  bool open(const char* path) noexcept;
  bool is_open() const noexcept { return fd_ >= 0; }
  // Closes the descriptor; the reader can be opened again.
  void close() noexcept;
  // Goes back to the first line. False with errno (EBADF when not open).
  bool rewind() noexcept;

  // The next line's text in `line`, which grows geometrically (its capacity
  // is kept from call to call) up to max_line characters; when the line is
  // longer, or memory runs out first, `line` holds what was read. False at
  // the end of the file, on a read error (errno set) or when not open.
  bool read_line(std::string& line) noexcept;
  // The next line's text, at most size - 1 characters and a terminating
  // NUL, in `buffer` (size >= 1). False as above, `buffer` then empty.
  bool read_line(char* buffer, std::size_t size) noexcept;

  // Whether the line last read was longer than what was kept (a NUL had
  // not ended its text first): its tail was discarded.
  bool line_was_cut() const noexcept { return cut_end_ >= 0; }
  // The last character of a cut line as the file holds it, one CR before
  // its newline not counted (so a reader of continued lines can tell that
  // the discarded tail ended in a backslash); -1 when the line was not cut.
  int cut_line_end() const noexcept { return cut_end_; }

  // The number of the line last read: 1 for the first line after open or
  // rewind, 0 before any.
  std::size_t line_number() const noexcept { return lines_; }

 private:
  template <typename Sink>
  bool scan_line(Sink& sink) noexcept;
  bool fill() noexcept;

  static constexpr std::size_t buffer_size = 8192;

  int fd_ = -1;
  std::unique_ptr<char[]> buffer_;
  std::size_t begin_ = 0;  // first unread byte of buffer_
  std::size_t end_ = 0;    // end of the bytes read into buffer_
  bool at_end_ = false;    // the descriptor gave end of file or an error
  int cut_end_ = -1;       // see cut_line_end
  std::size_t lines_ = 0;  // see line_number
};

}  // namespace nsw
