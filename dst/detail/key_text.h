// Lines "Label: <base64>\n" of private key files.
#pragma once

#include <cstddef>
#include <string_view>

#include <nsw/support/internal/output_cursor.h>

namespace nsw {

// Appends `label`, the base64 of `bytes` and a newline to `out`, a cursor
// that keeps its terminator (text_cursor::keeping_terminator), and
// terminates the text. False, with the cursor's failure set, when the line
// does not fit.
bool dst_s_put_field(detail::text_cursor& out, std::string_view label,
                     const unsigned char* bytes, std::size_t len);

// Decodes the value of the first line of `text` that begins with `label`
// into `out`, which holds capacity + 1 bytes (the decoder needs a spare
// byte for an unfinished last group). The byte count (0 for an empty
// value), or -1 when the line is missing, its value is not base64 or it
// decodes to more than `capacity` bytes.
int dst_s_get_field(std::string_view text, std::string_view label,
                    unsigned char* out, std::size_t capacity);

}  // namespace nsw
