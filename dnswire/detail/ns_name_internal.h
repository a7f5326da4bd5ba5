// Span-based cores of the name functions, shared inside this folder. The
// public functions of ns_name.h convert their pointer pairs to spans and
// call these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include <nsw/dnswire/internal/wire_reader.h>

namespace nsw::detail {

// ns_name_pton that also gives the length written (`written`, root byte
// included) on success.
int text_to_wire(const char* src, unsigned char* dst, std::size_t dstsiz,
                 std::size_t& written);

// Expands the name at offset `start` of `msg` into `out` (at most 255
// bytes are used). Returns the number of bytes the name occupies at
// `start`, or -1 with errno EMSGSIZE.
int unpack_name(wire_bytes msg, std::size_t start, std::span<std::uint8_t> out);

// Moves `pos` past the name there: 0, or -1 with errno EMSGSIZE when the
// name is malformed or runs past the end (`pos` is then unchanged). A name
// cut off exactly at the end of `msg` counts as skipped.
int skip_name(wire_bytes msg, std::size_t& pos);
// The same at the position of `reader`: false, and the reader failed, when
// the name is malformed or runs past the end.
bool skip_name(wire_reader& reader);

// True when the character at `pos` of `text` is escaped: an odd run of
// backslashes stands directly before it.
bool escaped_at(const char* text, std::size_t pos);

}  // namespace nsw::detail
