// Packs the names found in an arbitrary message into a new message with a
// compression table, then reads them back. Properties: every packed name
// unpacks to the name given (ignoring case); a failed pack leaves the table
// as it was; remembered names lie below offset 0x4000 and before the
// output position; rollback cuts the table where asked.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <nsw/dnswire/nameser.h>
#include <nsw/dnswire/ns_name.h>
#include "fuzz_check.h"

namespace {

using nsw::NS_MAXCDNAME;
using Name = std::vector<unsigned char>;
using Table = std::vector<const unsigned char*>;

// Lower-cased copies of the names that unpack at the offsets of `msg`.
std::vector<Name> names_in(const std::vector<unsigned char>& msg) {
  std::vector<Name> names;
  const unsigned char* eom = msg.data() + msg.size();
  for (std::size_t offset = 0; offset < msg.size() && names.size() < 64;
       ++offset) {
    unsigned char name[NS_MAXCDNAME];
    if (nsw::ns_name_unpack(msg.data(), eom, msg.data() + offset, name,
                            sizeof name) < 0) {
      continue;
    }
    unsigned char lower[NS_MAXCDNAME];
    const int n = nsw::ns_name_ntol(name, lower, sizeof lower);
    FUZZ_CHECK(n > 0);
    names.emplace_back(lower, lower + n);
  }
  return names;
}

void check_table(const Table& table, const unsigned char* out) {
  for (std::size_t i = 1; i < table.size() && table[i] != nullptr; ++i) {
    FUZZ_CHECK(table[i] >= table[0] && table[i] < out);
    FUZZ_CHECK(table[i] - table[0] < 0x4000);
  }
}

// Packs `name` at `pos` and checks the outcome; returns the bytes written.
std::size_t pack_one(std::vector<unsigned char>& buf, std::size_t pos,
                     Table& table, const Name& name, int room) {
  const Table before = table;
  unsigned char* out = buf.data() + pos;
  const int n = nsw::ns_name_pack(name.data(), out, room, table.data(),
                                  table.data() + table.size());
  if (n < 0) {
    FUZZ_CHECK(table == before);
    return 0;
  }
  FUZZ_CHECK(n > 0 && n <= room);
  unsigned char back[NS_MAXCDNAME];
  FUZZ_CHECK(nsw::ns_name_unpack(buf.data(), out + n, out, back, sizeof back) ==
             n);
  unsigned char lower[NS_MAXCDNAME];
  FUZZ_CHECK(nsw::ns_name_ntol(back, lower, sizeof lower) ==
             static_cast<int>(name.size()));
  FUZZ_CHECK(std::memcmp(lower, name.data(), name.size()) == 0);
  check_table(table, out + n);
  return static_cast<std::size_t>(n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::vector<unsigned char> msg(data, data + size);
  const std::vector<Name> names = names_in(msg);
  if (names.empty()) return 0;
  // Table sizes from 1 to 16 elements; half the runs start near 0x4000.
  Table table(1 + size % 16, nullptr);
  std::vector<unsigned char> buf(0x4400, 0);
  table[0] = buf.data();
  std::size_t pos = size % 2 == 0 ? 12 : 0x3f00;
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < 4 * names.size(); ++i) {
    const Name& name = names[(i * 7) % names.size()];
    // Now and then too little room, to make packing fail part way.
    std::size_t room = buf.size() - pos;
    if (i % 5 == 4) room = std::min(room, name.size() / 2);
    starts.push_back(pos);
    pos += pack_one(buf, pos, table, name, static_cast<int>(room));
  }
  const unsigned char* cut = buf.data() + starts[starts.size() / 2];
  nsw::ns_name_rollback(cut, table.data(), table.data() + table.size());
  check_table(table, cut);
  return 0;
}
