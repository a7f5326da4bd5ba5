// Unpacks and uncompresses a name at every offset of an arbitrary message.
// Properties: no access outside the message; a success occupies bytes
// inside the message, agrees with skipping, and gives a well-formed
// uncompressed name of at most 255 bytes that prints as text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <nsw/dnswire/nameser.h>
#include <nsw/dnswire/ns_name.h>
#include "fuzz_check.h"

namespace {

using nsw::NS_MAXCDNAME;
using nsw::NS_MAXDNAME;

// Length of a well-formed uncompressed name, or 0.
std::size_t uncompressed_length(const unsigned char* name, std::size_t room) {
  std::size_t pos = 0;
  while (pos < room) {
    unsigned n = name[pos];
    if (n == 0) return pos + 1;
    if (n > 63) return 0;
    pos += n + 1;
  }
  return 0;
}

void check_offset(const unsigned char* msg, const unsigned char* eom,
                  std::size_t offset) {
  const unsigned char* src = msg + offset;
  const auto size = static_cast<std::size_t>(eom - msg);
  unsigned char name[NS_MAXCDNAME];
  const int n = nsw::ns_name_unpack(msg, eom, src, name, sizeof name);
  char text[NS_MAXDNAME];
  const int t = nsw::ns_name_uncompress(msg, eom, src, text, sizeof text);
  const int skipped = nsw::dn_skipname(src, eom);
  if (n < 0) {
    FUZZ_CHECK(t < 0);
    return;
  }
  FUZZ_CHECK(n > 0 && static_cast<std::size_t>(n) <= size - offset);
  FUZZ_CHECK(uncompressed_length(name, sizeof name) != 0);
  FUZZ_CHECK(t == n);
  FUZZ_CHECK(skipped == n);
  FUZZ_CHECK(std::strlen(text) < sizeof text);
  // The text converts back to the same wire name.
  unsigned char back[NS_MAXCDNAME];
  FUZZ_CHECK(nsw::ns_name_pton(text, back, sizeof back) >= 0);
  FUZZ_CHECK(std::memcmp(back, name, uncompressed_length(name, sizeof name)) ==
             0);
  char expanded[NS_MAXDNAME];
  FUZZ_CHECK(nsw::dn_expand(msg, eom, src, expanded,
                            static_cast<int>(sizeof expanded)) == n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  // A copy of exactly `size` bytes, so any read past the end is caught.
  const std::vector<unsigned char> msg(data, data + size);
  for (std::size_t offset = 0; offset < size; ++offset) {
    check_offset(msg.data(), msg.data() + size, offset);
  }
  return 0;
}
