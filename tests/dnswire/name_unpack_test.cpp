// Reading names out of received messages: ns_name_unpack and its text
// forms, and skipping names. Every guard of decompression has a row.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include <nsw/dnswire/nameser.h>
#include <nsw/dnswire/ns_name.h>
#include "tests/common/dns_packet.h"

namespace nsw {
namespace {

using test::Bytes;
using test::MessageBuilder;
using test::wire_name;

// A header's worth of zero bytes, so names start at offset 12 as in a real
// message.
MessageBuilder after_header() {
  MessageBuilder m;
  m.header(0, 0, 0, 0, 0, 0);
  return m;
}

// The whole message gives the bounds and offset says where the name starts. The return value is
// the distance read at offset, while out receives the expanded name, so the two lengths differ
// once a pointer is followed.
int unpack_at(const Bytes& msg, std::size_t offset, Bytes& out,
              std::size_t room = NS_MAXCDNAME) {
  // Sizing out to exactly room keeps the size passed to the call true, and the 0xee filler makes
  // untouched bytes easy to tell from a name.
  out.assign(room, 0xee);
  return ns_name_unpack(msg.data(), msg.data() + msg.size(),
                        msg.data() + offset, out.data(), room);
}

struct UnpackCase {
  const char* what;
  Bytes msg;
  std::size_t offset;
  int result;      // -1: EMSGSIZE
  Bytes expected;  // the expanded name when result > 0
};

std::vector<UnpackCase> unpack_cases() {
  // 63 is the largest length a plain label byte can hold, because its two top bits mark the label
  // type. The row built from it needs 1 + 63 + 1 = 65 bytes.
  const std::string l63(63, 'x');
  // Offsets follow from the sizes in front of them. example.org takes bytes 12 to 24, so mail
  // starts at 25 and uses 5 + 2 = 7 bytes there, although 18 come out. With two pointers, org
  // fills 12 to 16, example and its pointer 17 to 26, and www starts at 27 and uses 4 + 2 = 6.
  return {
      {"plain name", after_header().name("www.example.org").wire(), 12, 17,
       wire_name("www.example.org")},
      {"root", after_header().u8(0).wire(), 12, 1, Bytes{0}},
      {"63-byte label", after_header().name(l63).wire(), 12, 65,
       wire_name(l63)},
      {"pointer back, result stops after it",
       after_header().name("example.org").labels("mail").pointer(12).wire(), 25,
       7, wire_name("mail.example.org")},
      {"pointer to a pointer counts only the first",
       after_header()
           .name("org")
           .labels("example")
           .pointer(12)
           .labels("www")
           .pointer(17)
           .wire(),
       27, 6, wire_name("www.example.org")},
      {"forward pointer", after_header().pointer(14).name("a.b").wire(), 12, 2,
       wire_name("a.b")},
      {"pointer to the root", after_header().u8(0).pointer(12).wire(), 13, 2,
       Bytes{0}},
      // The name starts inside the message.
      {"start at the end", after_header().wire(), 12, -1, {}},
      // The label ends before the message does.
      {"label runs past the end",
       after_header().u8(5).bytes({'a', 'b'}).wire(),
       12,
       -1,
       {}},
      {"label ends at the end without root",
       after_header().labels("abc").wire(),
       12,
       -1,
       {}},
      // The pointer's second byte lies inside the message.
      {"pointer cut in half", after_header().u8(0xc0).wire(), 12, -1, {}},
      // The target lies inside the message.
      {"pointer to the end", after_header().pointer(14).wire(), 12, -1, {}},
      {"pointer past the end",
       after_header().pointer(0x3fff).wire(),
       12,
       -1,
       {}},
      // Jumps are bounded.
      {"pointer to itself", after_header().pointer(12).wire(), 12, -1, {}},
      {"label then pointer back to it",
       after_header().labels("a").pointer(12).wire(),
       12,
       -1,
       {}},
      // Reserved label types.
      {"type 01", after_header().u8(0x40).u8(0).wire(), 12, -1, {}},
      {"type 10", after_header().u8(0x80).u8(0).wire(), 12, -1, {}},
      {"reserved type after a pointer",
       after_header().u8(0x81).u8(0).pointer(12).wire(),
       14,
       -1,
       {}},
  };
}

TEST(NameUnpack, GuardsAndResults) {
  for (const UnpackCase& c : unpack_cases()) {
    SCOPED_TRACE(c.what);
    Bytes out;
    errno = 0;
    const int result = unpack_at(c.msg, c.offset, out);
    // This must stop the test on a mismatch, since the branch below goes by result and would
    // otherwise check the wrong kind of row.
    ASSERT_EQ(result, c.result);
    if (result < 0) {
      EXPECT_EQ(errno, EMSGSIZE);
    } else {
      // out keeps its full room with filler behind the name, so the length to compare has to come
      // from the row.
      EXPECT_EQ(Bytes(out.begin(), out.begin() + c.expected.size()),
                c.expected);
    }
  }
}

// Cycles of k pointers, each pointing at the next and the last at the first,
// optionally with a label before each pointer.
TEST(NameUnpack, PointerLoopsOfEveryLengthFail) {
  // Without labels the name never grows, so lack of room cannot end the loop and the jumps
  // themselves have to be bounded. With labels each jump also adds two bytes.
  for (int with_labels = 0; with_labels < 2; ++with_labels) {
    for (unsigned k = 1; k <= 40; ++k) {
      SCOPED_TRACE(testing::Message()
                   << k << " pointers, labels " << with_labels);
      const unsigned step = with_labels ? 4 : 2;
      MessageBuilder m = after_header();
      for (unsigned i = 0; i < k; ++i) {
        if (with_labels) m.labels("a");
        // Pointer i aims at slot i + 1 and the remainder closes the ring: for k = 3 without labels
        // the targets are 14, 16 and 12. For k = 1 the pointer aims at itself.
        m.pointer(12 + step * ((i + 1) % k));
      }
      Bytes out;
      // Each slot serves once as the entry, so the result cannot depend on where the ring is
      // joined.
      for (unsigned i = 0; i < k; ++i) {
        errno = 0;
        ASSERT_EQ(unpack_at(m.wire(), 12 + step * i, out), -1);
        EXPECT_EQ(errno, EMSGSIZE);
      }
    }
  }
}

// Labels of 63 bytes chained by pointers, each suffix placed before its
// parent, so the expanded name can grow without bound.
TEST(NameUnpack, ExpandedNameLimitedTo255) {
  // Returns the message and the offset of its outermost label. For 61 the last name takes 63 bytes
  // at 12, and each further label and pointer takes 66, so c starts at 75, b at 141 and a at 207.
  auto chain = [](std::size_t last_label) {
    MessageBuilder m = after_header();
    m.name(std::string(last_label, 'z'));
    std::size_t previous = 12;
    for (char c : {'c', 'b', 'a'}) {
      std::size_t here = m.size();
      m.labels(std::string(63, c)).pointer(static_cast<unsigned>(previous));
      previous = here;
    }
    // The pair holds its own copy of the bytes, which must outlive the local builder.
    return std::pair{m.wire(), previous};
  };
  Bytes out;
  auto [fits, fits_at] = chain(61);  // 3 * 64 + 62 + 1 = 255 bytes
  // The room of 1024 leaves the length limit of a name as the one thing that can fail. The result
  // 66 is the first label and its pointer.
  EXPECT_EQ(unpack_at(fits, fits_at, out, 1024), 66);
  auto [over, over_at] = chain(62);  // 256 bytes
  errno = 0;
  EXPECT_EQ(unpack_at(over, over_at, out, 1024), -1);
  EXPECT_EQ(errno, EMSGSIZE);
}

TEST(NameUnpack, StaysInsideTheOutputBuffer) {
  const Bytes msg =
      after_header().name("example.org").labels("mail").pointer(12).wire();
  const std::size_t needed = wire_name("mail.example.org").size();
  for (std::size_t room = 0; room < needed; ++room) {
    // The vector is larger than the room passed on, so a write past the room lands in filler and
    // shows up below.
    Bytes out(needed + 4, 0xee);
    errno = 0;
    EXPECT_EQ(ns_name_unpack(msg.data(), msg.data() + msg.size(),
                             msg.data() + 25, out.data(), room),
              -1)
        << room;
    EXPECT_EQ(errno, EMSGSIZE);
    // Bytes below room may have changed, as a failed call can leave part of a name there; from
    // room on nothing may.
    for (std::size_t i = room; i < out.size(); ++i) ASSERT_EQ(out[i], 0xee);
  }
  Bytes out;
  EXPECT_EQ(unpack_at(msg, 25, out, needed), 7);
}

TEST(NameUnpack, StartBeforeTheMessageFails) {
  const Bytes buf = after_header().name("a").wire();
  unsigned char out[NS_MAXCDNAME];
  errno = 0;
  // The byte in front of the claimed start is a readable zero. Taken as a name it would be the
  // root and give 1, so -1 proves the start was checked.
  EXPECT_EQ(ns_name_unpack(buf.data() + 1, buf.data() + buf.size(), buf.data(),
                           out, sizeof out),
            -1);
  EXPECT_EQ(errno, EMSGSIZE);
}

TEST(NameText, UncompressAndExpand) {
  const Bytes msg = after_header()
                        .name("example.org")
                        .labels("Mail")
                        .pointer(12)
                        .u8(0)
                        .wire();
  const unsigned char* eom = msg.data() + msg.size();
  char text[NS_MAXDNAME];
  EXPECT_EQ(
      ns_name_uncompress(msg.data(), eom, msg.data() + 25, text, sizeof text),
      7);
  EXPECT_STREQ(text, "Mail.example.org");
  EXPECT_EQ(dn_expand(msg.data(), eom, msg.data() + 25, text,
                      static_cast<int>(sizeof text)),
            7);
  EXPECT_STREQ(text, "Mail.example.org");

  // The root is "." as text and empty from dn_expand.
  EXPECT_EQ(
      ns_name_uncompress(msg.data(), eom, msg.data() + 32, text, sizeof text),
      1);
  EXPECT_STREQ(text, ".");
  EXPECT_EQ(dn_expand(msg.data(), eom, msg.data() + 32, text,
                      static_cast<int>(sizeof text)),
            1);
  EXPECT_STREQ(text, "");

  // Text that does not fit, and sizes that are no room at all.
  for (int size : {-1, 0, 16}) {
    errno = 0;
    // The text has 16 characters and needs 17 with its terminator, so 16 is one too few. A size of
    // -1 must not turn into a huge unsigned one.
    EXPECT_EQ(dn_expand(msg.data(), eom, msg.data() + 25, text, size), -1);
    EXPECT_EQ(errno, EMSGSIZE);
  }
}

struct SkipCase {
  const char* what;
  Bytes bytes;
  int result;  // distance, or -1
};

// Both skip functions run on each row. The pointers aim at offset 12, which lies outside these
// short arrays, so following one would not give the expected distance.
TEST(NameSkip, StepsOverNamesWithoutFollowingPointers) {
  const SkipCase cases[] = {
      {"plain", wire_name("abc.de"), 8},
      {"pointer only", {0xc0, 0x0c, 0xff}, 2},
      {"labels then pointer", {3, 'a', 'b', 'c', 0xc0, 0x0c, 0}, 6},
      {"root", {0, 0xff}, 1},
      {"nothing to read", {}, 0},
      {"cut off right at the end is accepted", {3, 'a', 'b', 'c'}, 4},
      {"label past the end", {5, 'a', 'b'}, -1},
      {"pointer cut in half", {1, 'a', 0xc0}, -1},
      {"type 01", {0x41, 'a', 0}, -1},
      {"type 10", {1, 'a', 0x80, 0}, -1},
  };
  for (const SkipCase& c : cases) {
    SCOPED_TRACE(c.what);
    const unsigned char* begin = c.bytes.data();
    const unsigned char* eom = begin + c.bytes.size();
    errno = 0;
    EXPECT_EQ(dn_skipname(begin, eom), c.result);
    // ns_name_skip moves the pointer it is given, so it gets a copy and begin stays as the
    // reference. On failure the copy must not have moved.
    const unsigned char* ptr = begin;
    if (c.result < 0) {
      EXPECT_EQ(errno, EMSGSIZE);
      EXPECT_EQ(ns_name_skip(&ptr, eom), -1);
      EXPECT_EQ(ptr, begin);
    } else {
      EXPECT_EQ(ns_name_skip(&ptr, eom), 0);
      EXPECT_EQ(ptr, begin + c.result);
    }
  }
  // A read position already past the end fails, though nothing is read.
  const Bytes root{0};
  // Here the position is one byte after the end passed in, unlike the empty row above, where both
  // are equal and the distance is 0.
  const unsigned char* past = root.data() + 1;
  errno = 0;
  EXPECT_EQ(ns_name_skip(&past, root.data()), -1);
  EXPECT_EQ(errno, EMSGSIZE);
  EXPECT_EQ(past, root.data() + 1);
}

}  // namespace
}  // namespace nsw
