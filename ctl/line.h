// The control channel's line protocol, shared by the server and its
// clients: where a command line ends, how it splits into verb and
// arguments, and the form of a response line. None of these keeps state or
// allocates.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace nsw {

// The length of the first line in the `length` bytes at `text`: the offset
// of the CR of the first CR LF pair. -1 when no CR LF pair is there yet. A
// lone LF (or CR) is an ordinary byte of the line.
long ctl_line_end(const char* text, std::size_t length);

// A command line split in place: blanks (spaces only; a tab is part of a
// word) before the verb are skipped, the verb runs to the next blank, which
// is overwritten with NUL, and the arguments are what follows the blanks
// after it. Both point into the line; either may be empty.
struct ctl_command {
  char* verb;
  char* args;
};
ctl_command ctl_split_command(char* line);

// Writes the response line "%03d%c%s\r\n" and its terminator into `out`
// (`size` bytes): the code, "-" when `more` is set or a blank, and the
// text, every byte before the CR LF that is not printable ASCII replaced by
// a blank. The line's length without the terminator; -1 when the line and
// its terminator do not fit (out then holds no complete line).
int ctl_format_response(char* out, std::size_t size, unsigned code, bool more,
                        const char* text);

// Bytes that came from a client as they are written into a log message:
// printable ASCII as it is, except that a backslash is doubled, and every
// other byte as a backslash, "x" and two lower-case hexadecimal digits
// (LF is \x0a). So a client's CR, LF, NUL or terminal escape can neither
// end the log line nor forge another, and the text reads back
// unambiguously. Writes into `out` a terminated text, cut before the first
// byte whose form does not fit (4 * text.size() + 1 bytes always suffice;
// `out` holds at least the terminator), and returns out.data().
const char* ctl_log_text(std::string_view text, std::span<char> out);

}  // namespace nsw
