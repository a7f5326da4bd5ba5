// Base64 text of byte strings, with the standard alphabet and "=" padding.
#pragma once

#include <cstddef>

namespace nsw {

// Encodes srclength bytes of src into target, NUL-terminated. The number of
// characters written without the NUL; -1 when target (targsize bytes) cannot
// hold them and the NUL.
int b64_ntop(const unsigned char* src, std::size_t srclength, char* target,
             std::size_t targsize);

// Decodes the NUL-terminated text src into target (targsize bytes). White
// space is skipped; the text ends at its NUL or at its padding, after which
// only white space may follow. A null target only counts the bytes. The
// number of bytes decoded; -1 for a character outside the alphabet, a
// malformed end, nonzero unused bits in the last group, or too little room.
// Decoding needs one spare byte in target for an unfinished group: "YQ=="
// needs two.
int b64_pton(const char* src, unsigned char* target, std::size_t targsize);

}  // namespace nsw
