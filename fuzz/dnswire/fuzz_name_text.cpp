// Presentation text to wire and back. Properties: text that converts gives
// a wire name that prints, and the printed text converts to the same wire
// name; compressing the text gives what converting and packing give; the
// checks and comparisons never read past the text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include <nsw/dnswire/nameser.h>
#include <nsw/dnswire/ns_name.h>
#include "fuzz_check.h"

namespace {

using nsw::NS_MAXCDNAME;
using nsw::NS_MAXDNAME;

std::size_t wire_length(const unsigned char* name) {
  std::size_t pos = 0;
  while (name[pos] != 0) pos += name[pos] + 1u;
  return pos + 1;
}

void check_checks(const char* text) {
  FUZZ_CHECK(nsw::res_hnok(text) >= 0);
  FUZZ_CHECK(nsw::res_ownok(text) >= 0);
  FUZZ_CHECK(nsw::res_mailok(text) >= 0);
  FUZZ_CHECK(nsw::res_dnok(text) >= 0);
  FUZZ_CHECK(nsw::ns_samedomain(text, text) == 1);
  char canon[NS_MAXDNAME];
  if (nsw::ns_makecanon(text, canon, sizeof canon) == 0) {
    // The canonical form may be one byte too long to be made canonical.
    FUZZ_CHECK(nsw::ns_samename(text, canon) >= -1);
    FUZZ_CHECK(nsw::ns_subdomain(text, canon) >= 0);
  }
}

// Well-formed text keeps its canonical form when made canonical again.
void check_canonical(const char* printed) {
  char canon[NS_MAXDNAME];
  FUZZ_CHECK(nsw::ns_makecanon(printed, canon, sizeof canon) == 0);
  FUZZ_CHECK(nsw::ns_samename(printed, canon) == 1);
}

// The parent of a printed name is the same domain and a strict superdomain.
void check_parent(const unsigned char* wire, const char* printed) {
  if (wire[0] == 0 || wire[wire[0] + 1] == 0) return;
  char parent[NS_MAXDNAME];
  FUZZ_CHECK(nsw::ns_name_ntop(wire + wire[0] + 1, parent, sizeof parent) > 0);
  FUZZ_CHECK(nsw::ns_samedomain(printed, parent) == 1);
  FUZZ_CHECK(nsw::ns_subdomain(printed, parent) == 1);
  FUZZ_CHECK(nsw::ns_samedomain(parent, printed) == 0);
}

// dn_comp, which converts in one pass where it can, against converting
// and packing in two steps: the same result, bytes and table, for rooms
// around the name's length and for a table that is absent, empty, or
// holds a name sharing suffixes with common text.
void check_compress(const char* text) {
  unsigned char wire[NS_MAXCDNAME];
  const bool converts = nsw::ns_name_pton(text, wire, sizeof wire) >= 0;
  const int length = converts ? static_cast<int>(wire_length(wire)) : 8;
  const unsigned char held[] = {3, 'O', 'r', 'G', 0};
  for (int kind = 0; kind < 3; ++kind) {
    for (int room : {length - 1, length, length + 1, 2, 300}) {
      unsigned char one[320] = {};
      unsigned char two[320] = {};
      const unsigned char* table_one[4] = {one, nullptr};
      const unsigned char* table_two[4] = {two, nullptr};
      std::size_t at = 12;
      if (kind == 2) {
        std::memcpy(one + at, held, sizeof held);
        std::memcpy(two + at, held, sizeof held);
        table_one[1] = one + at;
        table_two[1] = two + at;
        at += sizeof held;
      }
      const unsigned char** t1 = kind == 0 ? nullptr : table_one;
      const unsigned char** t2 = kind == 0 ? nullptr : table_two;
      const int expected =
          converts ? nsw::ns_name_pack(wire, two + at, room, t2, table_two + 4)
                   : -1;
      const int got = nsw::dn_comp(text, one + at, room, t1, table_one + 4);
      FUZZ_CHECK(got == expected);
      if (got < 0) continue;
      FUZZ_CHECK(
          std::memcmp(one + at, two + at, static_cast<std::size_t>(got)) == 0);
      for (int i = 1; i < 4; ++i) {
        FUZZ_CHECK((table_one[i] == nullptr) == (table_two[i] == nullptr));
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  // The text ends at the first NUL or at the end of the input.
  std::string text(reinterpret_cast<const char*>(data), size);
  text.resize(std::strlen(text.c_str()));
  check_checks(text.c_str());
  check_compress(text.c_str());
  unsigned char wire[NS_MAXCDNAME];
  const int qualified = nsw::ns_name_pton(text.c_str(), wire, sizeof wire);
  if (qualified < 0) return 0;
  FUZZ_CHECK(qualified == 0 || qualified == 1);
  const std::size_t length = wire_length(wire);
  FUZZ_CHECK(length <= NS_MAXCDNAME);

  char printed[NS_MAXDNAME];
  const int n = nsw::ns_name_ntop(wire, printed, sizeof printed);
  FUZZ_CHECK(n > 0 && static_cast<std::size_t>(n) == std::strlen(printed) + 1);
  unsigned char back[NS_MAXCDNAME];
  FUZZ_CHECK(nsw::ns_name_pton(printed, back, sizeof back) >= 0);
  FUZZ_CHECK(wire_length(back) == length);
  FUZZ_CHECK(std::memcmp(back, wire, length) == 0);

  unsigned char lowered[NS_MAXCDNAME];
  FUZZ_CHECK(nsw::ns_name_ntol(wire, lowered, sizeof lowered) ==
             static_cast<int>(length));
  char printed_lower[NS_MAXDNAME];
  FUZZ_CHECK(nsw::ns_name_ntop(lowered, printed_lower, sizeof printed_lower) >
             0);
  FUZZ_CHECK(nsw::ns_samename(printed, printed_lower) == 1);
  check_canonical(printed);
  check_parent(wire, printed);
  return 0;
}
