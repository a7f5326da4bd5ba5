// Names between presentation text and wire form: ns_name_pton,
// ns_name_ntop and ns_name_ntol.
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
using test::bytes_of;
using test::wire_name;

// A wire name from labels given as raw strings, so labels may hold any byte.
Bytes wire_of(const std::vector<std::string>& labels) {
  Bytes wire;
  for (const std::string& label : labels) {
    // The length byte is written unchecked. Callers keep labels to 63 bytes, since a larger value
    // would set the top two bits, which mark pointers and reserved types.
    wire.push_back(static_cast<unsigned char>(label.size()));
    wire.insert(wire.end(), label.begin(), label.end());
  }
  wire.push_back(0);
  return wire;
}

// Length of an uncompressed wire name including its root byte.
std::size_t wire_length(const unsigned char* wire) {
  // Hops from one length byte to the next until the root. For "ab.cd" the offsets are 0, 3 and 6,
  // giving 7. The name must be uncompressed and end in a zero byte, or the loop runs on past it.
  std::size_t length = 0;
  while (wire[length] != 0) length += wire[length] + 1u;
  return length + 1;
}

// Dotted text of `count` labels of `length` letters each.
std::string labels_text(int count, std::size_t length) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    if (i > 0) text += '.';
    // Labels use successive letters, so swapped or repeated labels would show in a comparison.
    text += std::string(length, static_cast<char>('a' + i));
  }
  return text;
}

// The result is 1 for text ending in an unescaped dot, 0 for other valid text.
struct PtonCase {
  const char* what;
  std::string text;
  Bytes wire;
  int result;
};

// The longest names here take 3 * 64 bytes for the 63-letter labels, 62 for the last label and 1
// for the root: 255 in all. A final dot adds nothing to the wire form and only changes the result
// to 1.
TEST(NamePton, ConvertsTextToWire) {
  const PtonCase cases[] = {
      {"relative", "host.example.org", wire_name("host.example.org"), 0},
      {"fully qualified", "host.example.org.", wire_name("host.example.org"),
       1},
      {"empty text is the root", "", Bytes{0}, 0},
      {"dot is the root", ".", Bytes{0}, 1},
      {"decimal escape", "\\065b", wire_of({"Ab"}), 0},
      {"escaped dot stays in the label", "a\\.b", wire_of({"a.b"}), 0},
      {"escaped backslash", "a\\\\", wire_of({"a\\"}), 0},
      {"escaped letter is itself", "\\a\\B", wire_of({"aB"}), 0},
      {"extreme decimal values", "\\000\\255",
       wire_of({std::string("\0\xff", 2)}), 0},
      {"escaped space", "a\\ b", wire_of({"a b"}), 0},
      {"63-byte label", std::string(63, 'x'), wire_of({std::string(63, 'x')}),
       0},
      {"name of 255 wire bytes",
       labels_text(3, 63) + "." + std::string(61, 'z'),
       wire_of({std::string(63, 'a'), std::string(63, 'b'),
                std::string(63, 'c'), std::string(61, 'z')}),
       0},
      {"name of 255 wire bytes, qualified",
       labels_text(3, 63) + "." + std::string(61, 'z') + ".",
       wire_of({std::string(63, 'a'), std::string(63, 'b'),
                std::string(63, 'c'), std::string(61, 'z')}),
       1},
  };
  for (const PtonCase& c : cases) {
    SCOPED_TRACE(c.what);
    unsigned char buf[NS_MAXCDNAME];
    ASSERT_EQ(ns_name_pton(c.text.c_str(), buf, sizeof buf), c.result);
    // The return value doesn't give the wire length, so the expected size decides how much is
    // compared. It includes the root byte, which catches a missing terminator.
    EXPECT_EQ(Bytes(buf, buf + c.wire.size()), c.wire);
  }
}

// Empty labels, broken escapes and excess length all fail alike. A last label of 62 letters makes
// 256 wire bytes, one over the limit.
TEST(NamePton, RejectsMalformedAndOversizedText) {
  const std::string rejected[] = {
      "a..b",
      ".a",
      "a..",
      "..",
      "\\256",                                          // above 255
      "\\1a",                                           // non-digit
      "\\12",                                           // text ends
      "a\\9",                                           // text ends
      std::string(64, 'x'),                             // 64-byte label
      std::string(64, 'x') + ".",                       // also when qualified
      "a." + std::string(64, 'x') + ".b",               // inside the name
      labels_text(3, 63) + "." + std::string(62, 'z'),  // 256 wire bytes
      labels_text(5, 63),                               // far beyond
  };
  for (const std::string& text : rejected) {
    SCOPED_TRACE(text);
    // Larger than a legal wire name, so the 256-byte case must fail on the name limit and not for
    // lack of room.
    unsigned char buf[NS_MAXDNAME];
    errno = 0;
    EXPECT_EQ(ns_name_pton(text.c_str(), buf, sizeof buf), -1);
    EXPECT_EQ(errno, EMSGSIZE);
  }
}

// Tries each size below the needed one, so the room runs out at length bytes, label bytes and the
// root in turn.
TEST(NamePton, StaysInsideSmallBuffers) {
  const std::string texts[] = {"", ".", "a", "ab.cd", "ab.cd.", "\\255x.y"};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    unsigned char full[NS_MAXCDNAME];
    ASSERT_GE(ns_name_pton(text.c_str(), full, sizeof full), 0);
    // Measured on the wire form, because escapes shrink: "\255x.y" is 7 characters but 6 wire
    // bytes.
    const std::size_t needed = wire_length(full);
    for (std::size_t size = 0; size < needed; ++size) {
      // The vector is longer than the size passed in, so a stray write lands in the 0xee fill,
      // where it can be detected, and not outside the allocation.
      std::vector<unsigned char> buf(needed + 4, 0xee);
      errno = 0;
      EXPECT_EQ(ns_name_pton(text.c_str(), buf.data(), size), -1) << size;
      EXPECT_EQ(errno, EMSGSIZE);
      // Bytes below size may hold a partial name after a failure; only those from size onward must
      // be untouched.
      for (std::size_t i = size; i < buf.size(); ++i) {
        ASSERT_EQ(buf[i], 0xee) << "wrote past " << size;
      }
    }
    unsigned char exact[NS_MAXCDNAME];
    EXPECT_GE(ns_name_pton(text.c_str(), exact, needed), 0);
  }
}

struct NtopCase {
  const char* what;
  Bytes wire;
  std::string text;
};

// Two kinds of escape are expected: a backslash before characters special in text, and three
// decimal digits for space, control bytes and values from 0x7f up. Rows with a zero byte give
// std::string an explicit length, as the literal would otherwise end there.
TEST(NameNtop, PrintsEveryByteClass) {
  const NtopCase cases[] = {
      {"root", Bytes{0}, "."},
      {"plain", wire_name("host.example.org"), "host.example.org"},
      {"space and 0xff", wire_of({"a b\xff"}), "a\\032b\\255"},
      {"special characters", wire_of({"\"$.;@\\"}), "\\\"\\$\\.\\;\\@\\\\"},
      {"control and delete", wire_of({std::string("\0\x1f\x7f", 3)}),
       "\\000\\031\\127"},
      {"printable edges", wire_of({"!~"}), "!~"},
      {"escaped dot inside a label", wire_of({"a.b", "c"}), "a\\.b.c"},
  };
  for (const NtopCase& c : cases) {
    SCOPED_TRACE(c.what);
    char text[NS_MAXDNAME];
    // The count returned includes the terminator, so the root "." gives 2.
    ASSERT_EQ(ns_name_ntop(c.wire.data(), text, sizeof text),
              static_cast<int>(c.text.size() + 1));
    EXPECT_EQ(std::string(text), c.text);
  }
}

TEST(NameNtop, RejectsCompressedAndReservedLabels) {
  // The top two bits of a length byte select its type: 0xc0 is a pointer, 0x40 and 0x80 are
  // reserved. The function gets no message start, so it has nothing to resolve a pointer against.
  for (unsigned char kind : {0xc0, 0x40, 0x80}) {
    SCOPED_TRACE(static_cast<int>(kind));
    const Bytes wire{1, 'a', kind, 12, 0};
    char text[NS_MAXDNAME];
    errno = 0;
    EXPECT_EQ(ns_name_ntop(wire.data(), text, sizeof text), -1);
    EXPECT_EQ(errno, EMSGSIZE);
  }
}

// The names are chosen so that some sizes end inside an escape. Byte 0x01 prints as "\001" and
// needs 5 bytes with the terminator, so sizes 1 to 4 cut it at different points.
TEST(NameNtop, StaysInsideSmallBuffers) {
  const Bytes names[] = {Bytes{0}, wire_name("abc"), wire_of({"."}),
                         wire_of({"\x01"}), wire_of({"a.b", "\xff", "c"})};
  for (const Bytes& wire : names) {
    char full[NS_MAXDNAME];
    const int needed = ns_name_ntop(wire.data(), full, sizeof full);
    SCOPED_TRACE(full);
    ASSERT_GT(needed, 0);
    for (int size = 0; size < needed; ++size) {
      std::vector<char> buf(static_cast<std::size_t>(needed) + 4, '#');
      errno = 0;
      EXPECT_EQ(
          ns_name_ntop(wire.data(), buf.data(), static_cast<std::size_t>(size)),
          -1);
      EXPECT_EQ(errno, EMSGSIZE);
      // A failed call may leave partial text below size, but nothing from size onward.
      for (std::size_t i = static_cast<std::size_t>(size); i < buf.size();
           ++i) {
        ASSERT_EQ(buf[i], '#') << "wrote past " << size;
      }
    }
    std::vector<char> exact(static_cast<std::size_t>(needed));
    EXPECT_EQ(ns_name_ntop(wire.data(), exact.data(), exact.size()), needed);
  }
}

// Every byte value survives wire -> text -> wire.
TEST(NameText, EveryByteRoundTrips) {
  // Two halves are needed because eight labels of 32 bytes would take 8 * 33 + 1 = 265 wire bytes,
  // over the 255 limit. Four take 133.
  for (int start = 0; start < 256; start += 128) {
    std::vector<std::string> labels;
    for (int label = 0; label < 4; ++label) {
      std::string bytes;
      for (int i = 0; i < 32; ++i) {
        // In the second half, label 1 starts at 128 + 32 = 160.
        bytes += static_cast<char>(start + label * 32 + i);
      }
      labels.push_back(bytes);
    }
    const Bytes wire = wire_of(labels);
    char text[NS_MAXDNAME];
    ASSERT_GT(ns_name_ntop(wire.data(), text, sizeof text), 0);
    unsigned char back[NS_MAXCDNAME];
    // The result is 0 because ns_name_ntop prints no final dot for names other than the root.
    ASSERT_EQ(ns_name_pton(text, back, sizeof back), 0) << text;
    EXPECT_EQ(Bytes(back, back + wire.size()), wire) << text;
  }
}

// The characters @, [, ` and { border the letter ranges. An off-by-one range check would turn @
// into ` or [ into {, since capitals and small letters differ by 32.
TEST(NameNtol, LowersCapitalsOnly) {
  const Bytes upper = wire_of({"ExAmPlE", "ORG@[`{"});
  unsigned char out[NS_MAXCDNAME];
  ASSERT_EQ(ns_name_ntol(upper.data(), out, sizeof out),
            static_cast<int>(upper.size()));
  EXPECT_EQ(Bytes(out, out + upper.size()), wire_of({"example", "org@[`{"}));
}

TEST(NameNtol, RejectsPointersReservedLabelsAndSmallBuffers) {
  unsigned char out[NS_MAXCDNAME];
  for (unsigned char kind : {0xc0, 0x40, 0x80}) {
    SCOPED_TRACE(static_cast<int>(kind));
    const Bytes wire{1, 'a', kind, 12, 0};
    errno = 0;
    EXPECT_EQ(ns_name_ntol(wire.data(), out, sizeof out), -1);
    EXPECT_EQ(errno, EMSGSIZE);
  }

  // Takes 6 bytes: 2 a b 1 c 0. Sizes 0 to 5 must fail without touching the fill beyond them.
  const Bytes name = wire_name("ab.c");
  for (std::size_t size = 0; size < name.size(); ++size) {
    std::vector<unsigned char> buf(name.size() + 2, 0xee);
    EXPECT_EQ(ns_name_ntol(name.data(), buf.data(), size), -1) << size;
    for (std::size_t i = size; i < buf.size(); ++i) ASSERT_EQ(buf[i], 0xee);
  }
  // Room equal to the name is enough here, whereas ns_name_pack needs one byte more.
  EXPECT_EQ(ns_name_ntol(name.data(), out, name.size()),
            static_cast<int>(name.size()));
  // The root alone is the smallest name: one zero byte in, one byte of room, 1 returned.
  EXPECT_EQ(ns_name_ntol(bytes_of(std::string(1, '\0')).data(), out, 1), 1);
}

}  // namespace
}  // namespace nsw
