// Writing names into a message under construction: ns_name_pack with its
// compression table, the text forms, and rollback.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>
#include <vector>

#include <nsw/dnswire/nameser.h>
#include <nsw/dnswire/ns_name.h>
#include "tests/common/dns_packet.h"

namespace nsw {
namespace {

using test::Bytes;
using test::wire_name;

// A message being built: the buffer, the write position and the
// compression table.
template <std::size_t kTableSize = 8>
struct Builder {
  explicit Builder(std::size_t size = NS_PACKETSZ, std::size_t start = 12)
      : buf(size, 0), pos(start) {
    table.fill(nullptr);
    table[0] = buf.data();
  }

  // Packs `text` at the write position and advances past it.
  int pack(const char* text) {
    int n = ns_name_compress(text, buf.data() + pos, room(), table.data(),
                             table.data() + table.size());
    if (n > 0) pos += static_cast<std::size_t>(n);
    return n;
  }
  int room() const { return static_cast<int>(buf.size() - pos); }
  Bytes written(std::size_t from, std::size_t to) const {
    return Bytes(buf.begin() + static_cast<long>(from),
                 buf.begin() + static_cast<long>(to));
  }
  // Offsets of the remembered names.
  std::vector<std::size_t> remembered() const {
    std::vector<std::size_t> offsets;
    for (std::size_t i = 1; i < table.size() && table[i] != nullptr; ++i) {
      offsets.push_back(static_cast<std::size_t>(table[i] - buf.data()));
    }
    return offsets;
  }
  std::string expand(std::size_t at) const {
    char text[NS_MAXDNAME];
    int n = ns_name_uncompress(buf.data(), buf.data() + pos, buf.data() + at,
                               text, sizeof text);
    return n < 0 ? "<error>" : text;
  }

  std::vector<unsigned char> buf;
  std::size_t pos;
  std::array<const unsigned char*, kTableSize> table;
};

TEST(NamePack, WithoutTableCopiesTheName) {
  unsigned char out[64];
  const Bytes name = wire_name("host.example.org");
  EXPECT_EQ(ns_name_pack(name.data(), out, sizeof out, nullptr, nullptr), 18);
  EXPECT_EQ(Bytes(out, out + 18), name);
  // A table whose element 0 is null also switches compression off.
  const unsigned char* table[4] = {nullptr, out, nullptr, nullptr};
  EXPECT_EQ(ns_name_pack(name.data(), out + 18, 40, table, table + 4), 18);
  EXPECT_EQ(table[1], out);
  EXPECT_EQ(table[2], nullptr);
}

TEST(NamePack, CompressesAgainstEarlierNamesAndTheirSuffixes) {
  Builder b;
  ASSERT_EQ(b.pack("example.org"), 13);
  ASSERT_EQ(b.pack("mail.example.org"), 7);
  EXPECT_EQ(b.written(25, 32), (Bytes{4, 'm', 'a', 'i', 'l', 0xc0, 0x0c}));
  ASSERT_EQ(b.pack("EXAMPLE.ORG"), 2);
  EXPECT_EQ(b.written(32, 34), (Bytes{0xc0, 0x0c}));
  // Suffixes are searched: "org" lies at 20 inside the first name.
  ASSERT_EQ(b.pack("org."), 2);
  EXPECT_EQ(b.written(34, 36), (Bytes{0xc0, 20}));
  // A whole remembered name that itself ends in a pointer.
  ASSERT_EQ(b.pack("smtp.Mail.example.org"), 7);
  EXPECT_EQ(b.written(36, 43), (Bytes{4, 's', 'm', 't', 'p', 0xc0, 25}));
  // The root is never compressed.
  ASSERT_EQ(b.pack("."), 1);
  // Only the position of each whole name that was not a pointer is kept.
  EXPECT_EQ(b.remembered(), (std::vector<std::size_t>{12, 25, 36}));
  EXPECT_EQ(b.expand(36), "smtp.mail.example.org");
  EXPECT_EQ(b.expand(34), "org");
}

TEST(NamePack, NamesAtOrBeyond0x4000AreNotRemembered) {
  Builder b(0x4100, 0x3ff8);
  ASSERT_EQ(b.pack("abcdef.example.org"), 20);
  ASSERT_EQ(b.pos, 0x400cu);
  // The suffix "example.org" lies at 0x3fff: still reachable.
  ASSERT_EQ(b.pack("example.org"), 2);
  EXPECT_EQ(b.written(0x400c, 0x400e), (Bytes{0xc0 | 0x3f, 0xff}));
  // "org" lies beyond 0x4000 inside that name: never pointed at.
  ASSERT_EQ(b.pack("org"), 5);
  // And this name, written past the limit, is not remembered.
  ASSERT_EQ(b.pack("other.test"), 12);
  ASSERT_EQ(b.pack("other.test"), 12);
  EXPECT_EQ(b.remembered(), (std::vector<std::size_t>{0x3ff8}));
}

// A pointer holds a 14-bit offset: a name written at 0x3fff is remembered,
// one written at 0x4000 is not, whichever call writes it.
TEST(NamePack, OnlyNamesWrittenBelow0x4000AreRemembered) {
  enum class Way {
    pack,           // ns_name_pack
    compress,       // ns_name_compress with a room of at most 255 bytes
    compress_wide,  // ns_name_compress with room for any name
    compress_first  // ns_name_compress with no name remembered yet
  };
  const Bytes earlier = wire_name("x.test");
  const Bytes name = wire_name("a.example");
  for (Way way :
       {Way::pack, Way::compress, Way::compress_wide, Way::compress_first}) {
    for (std::size_t at : {std::size_t{0x3fff}, std::size_t{0x4000}}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(way)) + " at " +
                   std::to_string(at));
      Builder b(0x4200, at);
      std::vector<std::size_t> expected;
      if (way != Way::compress_first) {
        std::copy(earlier.begin(), earlier.end(), b.buf.begin() + 12);
        b.table[1] = b.buf.data() + 12;
        expected.push_back(12);
      }
      unsigned char* out = b.buf.data() + at;
      const unsigned char** end = b.table.data() + b.table.size();
      const int n =
          way == Way::pack
              ? ns_name_pack(name.data(), out, 100, b.table.data(), end)
              : ns_name_compress("a.example", out,
                                 way == Way::compress_wide ? 0x200 : 100,
                                 b.table.data(), end);
      ASSERT_EQ(n, static_cast<int>(name.size()));
      EXPECT_EQ(b.written(at, at + name.size()), name);
      if (at < 0x4000) expected.push_back(at);
      EXPECT_EQ(b.remembered(), expected);
    }
  }
}

TEST(NamePack, FullTableRemembersNoMore) {
  Builder<3> b;  // origin, one name, closing null
  ASSERT_EQ(b.pack("a.example"), 11);
  ASSERT_EQ(b.pack("b.example"), 4);  // pointer to "example" at 14
  ASSERT_EQ(b.pack("b.example"), 4);  // not remembered, so not pointed at
  EXPECT_EQ(b.remembered(), (std::vector<std::size_t>{12}));
}

TEST(NamePack, FailureLeavesTableAsItWas) {
  Builder b;
  ASSERT_EQ(b.pack("example.org"), 13);
  const auto before = b.table;
  // No room for the labels: the position appended for this name goes.
  for (int room : {0, 1, 5, 6}) {
    errno = 0;
    EXPECT_EQ(ns_name_compress("mail.example.org", b.buf.data() + b.pos, room,
                               b.table.data(), b.table.data() + b.table.size()),
              -1)
        << room;
    EXPECT_EQ(errno, EMSGSIZE);
    EXPECT_EQ(b.table, before);
  }
  // No room for a pointer.
  EXPECT_EQ(ns_name_compress("example.org", b.buf.data() + b.pos, 1,
                             b.table.data(), b.table.data() + b.table.size()),
            -1);
  EXPECT_EQ(b.table, before);
  // Malformed input: a pointer or a reserved label type.
  for (unsigned char kind : {0xc0, 0x40, 0x80}) {
    const Bytes malformed{1, 'a', kind, 12, 0};
    errno = 0;
    EXPECT_EQ(ns_name_pack(malformed.data(), b.buf.data() + b.pos, b.room(),
                           b.table.data(), b.table.data() + b.table.size()),
              -1)
        << static_cast<int>(kind);
    EXPECT_EQ(errno, EMSGSIZE);
    EXPECT_EQ(b.table, before);
  }
}

// A label needs one byte beyond itself, so the room must exceed the name.
TEST(NamePack, RoomMustExceedTheName) {
  const Bytes name = wire_name("ab.c");
  unsigned char out[16];
  EXPECT_EQ(ns_name_pack(name.data(), out, static_cast<int>(name.size()),
                         nullptr, nullptr),
            -1);
  EXPECT_EQ(ns_name_pack(name.data(), out, static_cast<int>(name.size()) + 1,
                         nullptr, nullptr),
            static_cast<int>(name.size()));
  EXPECT_EQ(ns_name_pack(name.data(), out, -5, nullptr, nullptr), -1);
}

TEST(NamePack, RejectsOversizedNames) {
  Bytes name;
  for (int i = 0; i < 4; ++i) {
    name.push_back(63);
    name.insert(name.end(), 63, 'x');
  }
  name.push_back(0);  // 257 bytes
  std::vector<unsigned char> out(512);
  errno = 0;
  EXPECT_EQ(ns_name_pack(name.data(), out.data(), 512, nullptr, nullptr), -1);
  EXPECT_EQ(errno, EMSGSIZE);
  errno = 0;
  EXPECT_EQ(dn_comp("a..b", out.data(), 512, nullptr, nullptr), -1);
  EXPECT_EQ(errno, EMSGSIZE);
}

// Names in the message that are malformed or loop make the search give up,
// never hang or read past what was written.
TEST(NamePack, HostileTextInTheMessageIsNotFollowed) {
  Builder b;
  const Bytes text{
      1,    'a', 0xc0, 14,       // 12: "a", then a pointer to itself
      1,    'b', 0xc0, 20,       // 16: "b", then a pointer to a reserved label
      0x40, 0,                   // 20: reserved label type
      1,    'b', 1,    'x', 0};  // 22: "b.x"
  std::copy(text.begin(), text.end(), b.buf.begin() + 12);
  b.table[1] = b.buf.data() + 12;
  b.table[2] = b.buf.data() + 16;
  b.table[3] = b.buf.data() + 22;
  b.table[4] = b.buf.data() + 400;  // not written yet
  b.pos = 27;
  ASSERT_EQ(b.pack("a.b"), 5);
  EXPECT_EQ(b.written(27, 32), wire_name("a.b"));
  // The reserved label met through 16 ends the whole search for "b.x", so
  // the name at 22 is not used for it; its suffix "x" is found afterwards.
  ASSERT_EQ(b.pack("b.x"), 4);
  EXPECT_EQ(b.written(32, 36), (Bytes{1, 'b', 0xc0, 24}));
}

// Bytes after the output position are left over from before: the search
// must not find the name there while it is still being written.
TEST(NamePack, StaleBytesAfterTheOutputAreNotMatched) {
  Builder b;
  const Bytes stale = wire_name("a.b");
  std::copy(stale.begin(), stale.end(), b.buf.begin() + 12);
  ASSERT_EQ(b.pack("a.b"), 5);
  EXPECT_EQ(b.written(12, 17), stale);
  EXPECT_EQ(b.expand(12), "a.b");
}

TEST(NameRollback, ForgetsNamesAtOrAfterThePosition) {
  Builder b;
  for (const char* text : {"a.test", "b.test2", "c.test3", "d.test4"}) {
    ASSERT_GT(b.pack(text), 0);
  }
  const std::vector<std::size_t> all = b.remembered();
  ASSERT_EQ(all.size(), 4u);
  ns_name_rollback(b.buf.data() + b.pos, b.table.data(),
                   b.table.data() + b.table.size());
  EXPECT_EQ(b.remembered(), all);
  ns_name_rollback(b.buf.data() + all[2] - 1, b.table.data(),
                   b.table.data() + b.table.size());
  EXPECT_EQ(b.remembered(), (std::vector<std::size_t>{all[0], all[1]}));
  ns_name_rollback(b.buf.data() + all[1], b.table.data(),
                   b.table.data() + b.table.size());
  EXPECT_EQ(b.remembered(), (std::vector<std::size_t>{all[0]}));
  // Rolling back to the origin keeps the origin.
  ns_name_rollback(b.buf.data(), b.table.data(),
                   b.table.data() + b.table.size());
  EXPECT_TRUE(b.remembered().empty());
  EXPECT_EQ(b.table[0], b.buf.data());
}

// Offset of a table element in `buf`, or -1 for a null element.
std::ptrdiff_t offset_in(const std::vector<unsigned char>& buf,
                         const unsigned char* element) {
  return element == nullptr ? -1 : element - buf.data();
}

TEST(NameCompress, OnePassMatchesConvertingThenPacking) {
  // Text goes straight into the message where it can: with nothing to
  // compress against, or with room for any name. Every room and text gives
  // what converting and packing in two steps gives: the same result, bytes,
  // failures and table.
  const std::string label63(63, 'a');
  const std::string longest =  // 255 wire bytes
      label63 + "." + label63 + "." + label63 + "." + std::string(61, 'b');
  const std::string texts[] = {
      "",
      ".",
      "a",
      "a.",
      "host.example.org",
      "HOST.Example.ORG.",
      "example.org",
      "a\\.b",
      "\\065b.c",
      "\\256",
      "\\1a",
      "a..b",
      ".a",
      "a..",
      label63,
      label63 + "a",
      longest,
      longest + "b",
      "a\\",
  };
  enum class Table { none, empty, one_name };
  for (const std::string& text : texts) {
    for (Table kind : {Table::none, Table::empty, Table::one_name}) {
      for (int room = -1; room <= 300; ++room) {
        SCOPED_TRACE(text + " room " + std::to_string(room) + " table " +
                     std::to_string(static_cast<int>(kind)));
        std::vector<unsigned char> one(600, 0xee), two(600, 0xee);
        const unsigned char* table_one[4] = {one.data(), nullptr};
        const unsigned char* table_two[4] = {two.data(), nullptr};
        std::size_t at = 12;
        if (kind == Table::one_name) {
          // "Example.ORG" at 12 in both, remembered in both tables.
          const unsigned char name[] = {7,   'E', 'x', 'a', 'm', 'p', 'l',
                                        'e', 3,   'O', 'R', 'G', 0};
          std::copy(std::begin(name), std::end(name), one.begin() + 12);
          std::copy(std::begin(name), std::end(name), two.begin() + 12);
          table_one[1] = one.data() + 12;
          table_two[1] = two.data() + 12;
          at += sizeof name;
        }
        unsigned char** none = nullptr;
        auto* t1 = kind == Table::none ? const_cast<const unsigned char**>(none)
                                       : table_one;
        auto* t2 = kind == Table::none ? const_cast<const unsigned char**>(none)
                                       : table_two;
        unsigned char wire[NS_MAXCDNAME];
        errno = 0;
        int expected =
            ns_name_pton(text.c_str(), wire, sizeof wire) < 0
                ? -1
                : ns_name_pack(wire, two.data() + at, room, t2, table_two + 4);
        int expected_errno = errno;
        errno = 0;
        int got =
            dn_comp(text.c_str(), one.data() + at, room, t1, table_one + 4);
        ASSERT_EQ(got, expected);
        if (got < 0) {
          EXPECT_EQ(errno, expected_errno);
          continue;
        }
        const auto start = static_cast<std::ptrdiff_t>(at);
        EXPECT_TRUE(std::equal(one.begin() + start, one.begin() + start + got,
                               two.begin() + start));
        // The tables remember the same offsets.
        for (int i = 1; i < 4; ++i) {
          EXPECT_EQ(offset_in(one, table_one[i]), offset_in(two, table_two[i]))
              << i;
        }
      }
    }
  }
}

}  // namespace
}  // namespace nsw
