/*
 * Checks nsw::inet_cidr_pton and nsw::inet_cidr_ntop on IPv4 prefixes with tables of rows.
 * Accepted text is parsed, and the parsed result is formatted again; separate tables cover the
 * errors of the parser and the smallest buffers of the formatter. The last test passes
 * inet_net_ntop and inet_cidr_ntop through one function pointer type to compare how they refuse
 * lengths and families.
 */
#include <nsw/addrtext/inet_cidr.h>
#include <nsw/addrtext/inet_net.h>

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace {

using Address = std::array<unsigned char, 4>;

struct CidrRow {
  const char* text;
  Address address;
  int bits;
  const char* formatted;  // inet_cidr_ntop of address and bits
};

TEST(InetCidr, TextToPrefixAndBack) {
  const CidrRow rows[] = {
      {"10.5.4.0/23", {10, 5, 4, 0}, 23, "10.5.4/23"},
      {"10.5.4.0", {10, 5, 4, 0}, 32, "10.5.4.0/32"},
      {"10.5.5.1", {10, 5, 5, 1}, 32, "10.5.5.1/32"},
      {"10.5.5.1/23", {10, 5, 5, 1}, 23, "10.5.5.1/23"},
      {"10.5.5.1/24", {10, 5, 5, 1}, 24, "10.5.5.1/24"},
      {"10.5.5.1/28", {10, 5, 5, 1}, 28, "10.5.5.1/28"},
      {"10.5.5.1/32", {10, 5, 5, 1}, 32, "10.5.5.1/32"},
      {"10/8", {10, 0, 0, 0}, 8, "10/8"},
      {"10/0", {10, 0, 0, 0}, 0, "10/0"},
      {"10.5/16", {10, 5, 0, 0}, 16, "10.5/16"},
      {"192.168/16", {192, 168, 0, 0}, 16, "192.168/16"},
      {"0.0.0.0/0", {0, 0, 0, 0}, 0, "0/0"},
      {"1.2.3.4/7", {1, 2, 3, 4}, 7, "1.2.3.4/7"},
      {"255.255.255.255/32", {255, 255, 255, 255}, 32, "255.255.255.255/32"},
      // A "." not followed by a digit ends the octets.
      {"1.2.3.4.", {1, 2, 3, 4}, 32, "1.2.3.4/32"},
      {"10./8", {10, 0, 0, 0}, 8, "10/8"},
      // Leading zeros are decimal.
      {"010.001.0.0", {10, 1, 0, 0}, 32, "10.1.0.0/32"},
  };
  for (const CidrRow& row : rows) {
    Address address;
    // A nonzero fill shows that the parser itself stores the zero octets the text leaves out, as
    // for 10/8.
    address.fill(0x5e);
    // No prefix has the length -7, so a value left unset is noticed.
    int bits = -7;
    ASSERT_EQ(nsw::inet_cidr_pton(AF_INET, row.text, address.data(), &bits), 0)
        << row.text << ": " << std::strerror(errno);
    EXPECT_EQ(address, row.address) << row.text;
    EXPECT_EQ(bits, row.bits) << row.text;

    char text[19];
    EXPECT_EQ(
        nsw::inet_cidr_ntop(AF_INET, address.data(), bits, text, sizeof text),
        text);
    EXPECT_STREQ(text, row.formatted);
  }
}

struct CidrError {
  const char* text;
  int error;
};

TEST(InetCidrPton, ReportsMalformedAndOverlongText) {
  // ENOENT stands for malformed text and for a length the given octets do not cover: 10/16 has one
  // octet where two are needed. EMSGSIZE stands for a fifth octet or a length above 32, and 099
  // counts as decimal 99.
  const CidrError rows[] = {
      {"", ENOENT},
      {"a", ENOENT},
      {"1.2.3", ENOENT},  // without a length all four octets are needed
      {"/24", ENOENT},
      {"256.1.2.3", ENOENT},
      {"1.2.3.4/", ENOENT},
      {"1.2.3.4/2x", ENOENT},
      {"1.2.3.4 ", ENOENT},
      {"1..2.3.4", ENOENT},
      {"1,2.3.4", ENOENT},
      {"10/16", ENOENT},  // the length reaches past the octets given
      {"10.5/24", ENOENT},
      {"1.2.3.4.5", EMSGSIZE},
      {"1.2.3.4/33", EMSGSIZE},
      {"1.2.3.4/099", EMSGSIZE},
      {"1.2.3.4/99999999999999999999", EMSGSIZE},
  };
  for (const CidrError& row : rows) {
    Address address{};
    int bits = -7;
    errno = 0;
    EXPECT_EQ(nsw::inet_cidr_pton(AF_INET, row.text, address.data(), &bits), -1)
        << row.text;
    EXPECT_EQ(errno, row.error) << row.text;
    // A refused text must leave the caller's length as it was.
    EXPECT_EQ(bits, -7) << row.text;
  }
  Address address{};
  int bits = 0;
  errno = 0;
  // The text is valid IPv4, so the family alone causes the refusal.
  EXPECT_EQ(nsw::inet_cidr_pton(AF_INET6, "1.2.3.4", address.data(), &bits),
            -1);
  EXPECT_EQ(errno, EAFNOSUPPORT);
}

struct CidrNtopRow {
  Address address;
  int bits;
  const char* text;
  // Can exceed the text and its terminator. With a length, the sizes here are the address text
  // plus 4, room for a slash, two digits and the terminator: 10/8 needs 2 + 4 = 6 although it
  // fills 5.
  std::size_t min_size;  // the smallest buffer the room checks allow
};

TEST(InetCidrNtop, FormatsAndChecksRoomAtTheBoundary) {
  const CidrNtopRow rows[] = {
      {{255, 255, 255, 255}, 32, "255.255.255.255/32", 19},
      {{255, 255, 255, 255}, -1, "255.255.255.255", 16},
      {{10, 0, 0, 0}, -1, "10.0.0.0", 11},
      {{10, 0, 0, 0}, 8, "10/8", 6},
      {{0, 0, 0, 0}, 0, "0/0", 5},
      {{0, 0, 0, 1}, 0, "0.0.0.1/0", 11},
      // Set host bits are never dropped.
      {{10, 1, 0, 0}, 8, "10.1/8", 8},
      {{192, 168, 0, 0}, 16, "192.168/16", 11},
      {{10, 5, 4, 0}, 23, "10.5.4/23", 10},
  };
  for (const CidrNtopRow& row : rows) {
    char text[32];
    std::memset(text, '#', sizeof text);
    EXPECT_EQ(nsw::inet_cidr_ntop(AF_INET, row.address.data(), row.bits, text,
                                  row.min_size),
              text)
        << row.text;
    EXPECT_STREQ(text, row.text);
    errno = 0;
    // One byte less than the smallest size must fail, which pins the limit from both sides.
    EXPECT_EQ(nsw::inet_cidr_ntop(AF_INET, row.address.data(), row.bits, text,
                                  row.min_size - 1),
              nullptr)
        << row.text;
    EXPECT_EQ(errno, EMSGSIZE) << row.text;
  }
}

// Both prefix formatters take (family, bytes, bits, buffer, size); only
// inet_cidr_ntop accepts -1 (the whole address, no length).
TEST(PrefixFormatters, RefuseBadLengthsAndFamilies) {
  struct Formatter {
    const char* name;
    char* (*format)(int, const void*, int, char*, std::size_t);
    int lowest_bits;
  };
  const Formatter formatters[] = {
      {"inet_net_ntop", nsw::inet_net_ntop, 0},
      {"inet_cidr_ntop", nsw::inet_cidr_ntop, -1},
  };
  const unsigned char address[4] = {10, 0, 0, 0};
  char text[32];
  for (const Formatter& f : formatters) {
    // The first value is just below the formatter's own minimum: -1 for inet_net_ntop and -2 for
    // inet_cidr_ntop. 33 is just above the shared maximum.
    for (int bits : {f.lowest_bits - 1, -1000, 33, 1000}) {
      errno = 0;
      EXPECT_EQ(f.format(AF_INET, address, bits, text, sizeof text), nullptr)
          << f.name << " " << bits;
      EXPECT_EQ(errno, EINVAL) << f.name << " " << bits;
    }
    EXPECT_NE(f.format(AF_INET, address, f.lowest_bits, text, sizeof text),
              nullptr)
        << f.name;
    errno = 0;
    // 8 is a valid length for both formatters, so EAFNOSUPPORT can come from the family alone.
    EXPECT_EQ(f.format(AF_INET6, address, 8, text, sizeof text), nullptr)
        << f.name;
    EXPECT_EQ(errno, EAFNOSUPPORT) << f.name;
  }
}

}  // namespace
