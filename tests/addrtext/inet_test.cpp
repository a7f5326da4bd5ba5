/*
 * Checks the address conversions of nsw/addrtext/inet.h: inet_ntop and inet_pton for both
 * families, and the older IPv4 functions inet_aton, inet_addr, inet_network and inet_ntoa. Small
 * helpers wrap the first two so that results compare as plain values. A table of canonical rows
 * drives both the round trip and the buffer limits, and random IPv6 addresses are compared with a
 * second formatter written here. The remaining tables list what each parser accepts or refuses,
 * since they differ in number bases, short forms and trailing text.
 */
#include <nsw/addrtext/inet.h>

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;
using Groups = std::array<std::uint16_t, 8>;

// Lays the groups out in network order, high byte first, whatever the byte order of the host:
// 0x0102 becomes the bytes 1 and 2.
Bytes ipv6(const Groups& groups) {
  Bytes bytes;
  for (std::uint16_t group : groups) {
    bytes.push_back(static_cast<unsigned char>(group >> 8));
    bytes.push_back(static_cast<unsigned char>(group & 0xff));
  }
  return bytes;
}

// A null result becomes a marker string, so a failed call shows up as an ordinary mismatch. 64
// characters are more than the longest IPv6 text needs.
std::string ntop(int af, const Bytes& address) {
  char text[64];
  const char* result = nsw::inet_ntop(af, address.data(), text, sizeof text);
  return result != nullptr ? std::string(result) : std::string("<null>");
}

// Parses `text`; the output area is pre-filled so that a rejection can be
// checked to leave it untouched.
struct PtonResult {
  // 1 for a parsed address, 0 for malformed text and -1 for an unsupported family.
  int rc;
  Bytes bytes;
};

PtonResult pton(int af, const char* text) {
  const std::size_t size = af == AF_INET ? 4 : 16;
  Bytes out(size, 0xa5);
  const int rc = nsw::inet_pton(af, text, out.data());
  return {rc, out};
}

std::uint32_t host_order(const char* dotted) {
  unsigned a = 0, b = 0, c = 0, d = 0;
  EXPECT_EQ(std::sscanf(dotted, "%u.%u.%u.%u", &a, &b, &c, &d), 4) << dotted;
  return a << 24 | b << 16 | c << 8 | d;
}

// The text of an IPv6 address built another way than the formatter does:
// whole segments joined around the longest run of two or more zero groups
// (the leftmost among equals), and the two IPv4 forms spelled out.
std::string reference_text(const Groups& groups) {
  int best = -1;
  // Starting at 1 means a single zero group never wins, and the strict comparison below keeps the
  // leftmost of equal runs.
  int best_length = 1;
  // The step is taken at the end of the body, since a zero run is skipped as a whole. For
  // 1:0:0:1:0:0:0:1 the run at 1 has length 2, then the one at 4 has length 3 and replaces it.
  for (int i = 0; i < 8;) {
    int end = i;
    while (end < 8 && groups[static_cast<std::size_t>(end)] == 0) {
      ++end;
    }
    if (end - i > best_length) {
      best = i;
      best_length = end - i;
    }
    // At a nonzero group end equals i, so the scan must move on by one or it would never finish.
    i = end > i ? end : i + 1;
  }
  // An empty range gives an empty string, which is what lets a run at either edge come out as a
  // bare double colon there.
  auto join = [&](int from, int to) {
    std::string text;
    for (int i = from; i < to; ++i) {
      char group[8];
      std::snprintf(group, sizeof group, "%x",
                    groups[static_cast<std::size_t>(i)]);
      text += (i > from ? ":" : "") + std::string(group);
    }
    return text;
  };
  // The run has to be exactly 6 groups, or 5 followed by 0xffff. ::1 has a run of 7 and so stays
  // hexadecimal, while 1 in group 6 and 0 in group 7 gives ::0.1.0.0.
  if (best == 0 &&
      (best_length == 6 || (best_length == 5 && groups[5] == 0xffff))) {
    char quad[16];
    std::snprintf(quad, sizeof quad, "%u.%u.%u.%u", groups[6] >> 8,
                  groups[6] & 0xffu, groups[7] >> 8, groups[7] & 0xffu);
    return std::string(best_length == 5 ? "::ffff:" : "::") + quad;
  }
  if (best < 0) {
    return join(0, 8);
  }
  // For the run at 4 of length 3 in 1:0:0:1:0:0:0:1, the left part is 1:0:0:1 and the right part
  // is 1, giving 1:0:0:1::1.
  return join(0, best) + "::" + join(best + best_length, 8);
}

// Canonical text and binary of each row convert into each other.
struct Canonical {
  int af;
  Bytes address;
  const char* text;
};

// Each text must be the exact output of inet_ntop and also valid input for inet_pton. Forms that
// can be read but are not printed belong in the table of accepted texts further down.
const Canonical canonical_rows[] = {
    {AF_INET, {0, 0, 0, 0}, "0.0.0.0"},
    {AF_INET, {127, 0, 0, 1}, "127.0.0.1"},
    {AF_INET, {10, 5, 4, 0}, "10.5.4.0"},
    {AF_INET, {255, 255, 255, 255}, "255.255.255.255"},
    {AF_INET6, ipv6({0, 0, 0, 0, 0, 0, 0, 0}), "::"},
    {AF_INET6, ipv6({0, 0, 0, 0, 0, 0, 0, 1}), "::1"},
    {AF_INET6, ipv6({1, 0, 0, 0, 0, 0, 0, 0}), "1::"},
    {AF_INET6, ipv6({0xfe80, 0, 0, 0, 0, 0, 0, 1}), "fe80::1"},
    {AF_INET6, ipv6({0x2001, 0xdb8, 0, 0, 0, 0xff00, 0x42, 0x8329}),
     "2001:db8::ff00:42:8329"},
    // The longer run wins; among equal runs the leftmost.
    {AF_INET6, ipv6({1, 0, 0, 1, 0, 0, 0, 1}), "1:0:0:1::1"},
    {AF_INET6, ipv6({1, 0, 0, 1, 1, 0, 0, 1}), "1::1:1:0:0:1"},
    {AF_INET6, ipv6({1, 0, 0, 2, 0, 0, 0, 0}), "1:0:0:2::"},
    // A single zero group is never "::".
    {AF_INET6, ipv6({1, 0, 2, 0, 3, 0, 4, 0}), "1:0:2:0:3:0:4:0"},
    {AF_INET6, ipv6({0x2001, 0xdb8, 0, 1, 1, 1, 1, 1}), "2001:db8:0:1:1:1:1:1"},
    {AF_INET6, ipv6({1, 2, 3, 4, 5, 6, 7, 0}), "1:2:3:4:5:6:7:0"},
    // IPv4-mapped and IPv4-compatible addresses end in a dotted quad.
    {AF_INET6, ipv6({0, 0, 0, 0, 0, 0xffff, 0x0102, 0x0304}), "::ffff:1.2.3.4"},
    {AF_INET6, ipv6({0, 0, 0, 0, 0, 0, 0x0102, 0x0304}), "::1.2.3.4"},
    {AF_INET6, ipv6({0, 0, 0, 0, 0, 0xffff, 0, 1}), "::ffff:0.0.0.1"},
    {AF_INET6, ipv6({0, 0, 0, 0, 0, 0, 1, 0}), "::0.1.0.0"},
    // ... but only those two.
    {AF_INET6, ipv6({0, 0, 0, 0, 0, 0, 0, 0xffff}), "::ffff"},
    {AF_INET6, ipv6({0, 0, 0, 0, 0, 1, 0x0102, 0x0304}), "::1:102:304"},
    {AF_INET6, ipv6({0, 0, 0, 0, 0, 0xfffe, 0x0102, 0x0304}), "::fffe:102:304"},
    {AF_INET6,
     ipv6({0xabcd, 0xef01, 0x2345, 0x6789, 0xabcd, 0xef01, 0x2345, 0x6789}),
     "abcd:ef01:2345:6789:abcd:ef01:2345:6789"},
    {AF_INET6,
     ipv6({0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff}),
     "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"},
};

TEST(InetNtopPton, CanonicalFormsRoundTrip) {
  for (const Canonical& row : canonical_rows) {
    EXPECT_EQ(ntop(row.af, row.address), row.text);
    const PtonResult parsed = pton(row.af, row.text);
    EXPECT_EQ(parsed.rc, 1) << row.text;
    EXPECT_EQ(parsed.bytes, row.address) << row.text;
  }
}

// The buffer must hold the text and its terminator; when it does not, the
// call fails with ENOSPC and leaves every byte of the buffer as it was.
TEST(InetNtop, NeedsRoomForTheTerminator) {
  for (const Canonical& row : canonical_rows) {
    const std::size_t length = std::strlen(row.text);
    char buffer[64];
    std::memset(buffer, '#', sizeof buffer);
    errno = 0;
    // The size equals the text length, so the terminator alone is missing.
    EXPECT_EQ(nsw::inet_ntop(row.af, row.address.data(), buffer, length),
              nullptr)
        << row.text;
    EXPECT_EQ(errno, ENOSPC) << row.text;
    // All 64 bytes are compared, which shows that no partial text was written before the failure.
    EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(64, '#'));

    EXPECT_EQ(nsw::inet_ntop(row.af, row.address.data(), buffer, length + 1),
              buffer);
    EXPECT_STREQ(buffer, row.text);
  }
}

TEST(InetNtop, ZeroSizeAndUnknownFamily) {
  const Bytes address = {1, 2, 3, 4};
  char buffer[4] = {'#', '#', '#', '#'};
  errno = 0;
  // A size of 0 is reported as lack of room and not as a bad argument, and even the first byte
  // stays untouched.
  EXPECT_EQ(nsw::inet_ntop(AF_INET, address.data(), buffer, 0), nullptr);
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_EQ(buffer[0], '#');

  char text[64];
  // The family decides the error here, since the buffer is large enough for either form.
  for (int af : {AF_UNSPEC, AF_UNIX, 24}) {
    errno = 0;
    EXPECT_EQ(nsw::inet_ntop(af, address.data(), text, sizeof text), nullptr);
    EXPECT_EQ(errno, EAFNOSUPPORT);
  }
}

// Random addresses, rich in zero and 0xffff groups so that every run and
// dotted-quad rule is met: the text matches the reference and parses back to
// the same address.
TEST(InetNtopPton, RandomIpv6MatchesTheReferenceAndRoundTrips) {
  // The fixed seed gives the same addresses on every run, so a failure can be repeated.
  std::mt19937 random(20240601);
  for (int n = 0; n < 20000; ++n) {
    Groups groups;
    for (auto& group : groups) {
      const unsigned pick = random() % 4;
      // About half the groups are zero and a quarter are 0xffff. Evenly spread values would hardly
      // ever produce long zero runs or the mapped form.
      group = pick < 2    ? 0
              : pick == 2 ? 0xffff
                          : static_cast<std::uint16_t>(random() & 0xffff);
    }
    const Bytes address = ipv6(groups);
    const std::string text = ntop(AF_INET6, address);
    // ASSERT ends the test at the first mismatch instead of reporting thousands of them.
    ASSERT_EQ(text, reference_text(groups));
    const PtonResult parsed = pton(AF_INET6, text.c_str());
    ASSERT_EQ(parsed.rc, 1) << text;
    ASSERT_EQ(parsed.bytes, address) << text;
  }
}

// Texts that are valid without being canonical.
struct Accepted {
  int af;
  const char* text;
  Bytes address;
};

TEST(InetPton, AcceptsNonCanonicalForms) {
  // Leading zeros do not change the base: 010 is ten here, while inet_aton reads a leading zero as
  // octal. They may also exceed the usual width, as in 00001. A double colon may stand for a
  // single group on input, although inet_ntop does not print it that way.
  const Accepted rows[] = {
      {AF_INET, "001.002.003.004", {1, 2, 3, 4}},
      {AF_INET, "010.0.0.1", {10, 0, 0, 1}},
      {AF_INET, "0000000255.0.0.0", {255, 0, 0, 0}},
      {AF_INET6, "00001::", ipv6({1, 0, 0, 0, 0, 0, 0, 0})},
      {AF_INET6, "0:0:0:0:0:0:0:0", ipv6({0, 0, 0, 0, 0, 0, 0, 0})},
      {AF_INET6, "1:2:3:4:5:6:7:8", ipv6({1, 2, 3, 4, 5, 6, 7, 8})},
      {AF_INET6, "ABCD:Ef::", ipv6({0xabcd, 0xef, 0, 0, 0, 0, 0, 0})},
      {AF_INET6, "::0:1", ipv6({0, 0, 0, 0, 0, 0, 0, 1})},
      {AF_INET6, "1::2:3:4:5:6:7", ipv6({1, 0, 2, 3, 4, 5, 6, 7})},
      {AF_INET6, "1:2:3:4:5:6:1.2.3.4",
       ipv6({1, 2, 3, 4, 5, 6, 0x0102, 0x0304})},
      {AF_INET6, "1::010.0.0.1", ipv6({1, 0, 0, 0, 0, 0, 0x0a00, 1})},
      {AF_INET6, "::ffff:10.0.0.1", ipv6({0, 0, 0, 0, 0, 0xffff, 0x0a00, 1})},
  };
  for (const Accepted& row : rows) {
    const PtonResult parsed = pton(row.af, row.text);
    EXPECT_EQ(parsed.rc, 1) << row.text;
    EXPECT_EQ(parsed.bytes, row.address) << row.text;
  }
}

struct Rejected {
  int af;
  const char* text;
};

TEST(InetPton, RejectsMalformedTextAndLeavesOutputAlone) {
  // A double colon must replace at least one group, so it is refused beside eight written ones. A
  // dotted quad counts as two groups and must come last: seven groups before it would make nine.
  // Unlike inet_aton, no blank or other text may follow the address.
  const Rejected rows[] = {
      {AF_INET, ""},
      {AF_INET, "1.2.3"},
      {AF_INET, "1.2.3.4.5"},
      {AF_INET, "256.1.1.1"},
      {AF_INET, "1.2.3.256"},
      {AF_INET, "0x1.2.3.4"},
      {AF_INET, "1.2.3.4 "},
      {AF_INET, " 1.2.3.4"},
      {AF_INET, ".1.2.3"},
      {AF_INET, "1..2.3"},
      {AF_INET, "1.2.3."},
      {AF_INET, "1.2.3.-4"},
      {AF_INET, "1.2.3.4\n"},
      {AF_INET, "::1"},
      {AF_INET6, ""},
      {AF_INET6, ":"},
      {AF_INET6, ":1::"},
      {AF_INET6, "1:::2"},
      {AF_INET6, "1::2::3"},
      {AF_INET6, "1:"},
      {AF_INET6, "1::2:"},
      {AF_INET6, "12345::"},
      {AF_INET6, "g::"},
      {AF_INET6, "1:2:3:4:5:6:7"},
      {AF_INET6, "1:2:3:4:5:6:7:8:9"},
      {AF_INET6, "1:2:3:4:5:6:7:8::"},
      {AF_INET6, "::1:2:3:4:5:6:7:8"},
      {AF_INET6, "1.2.3.4"},
      {AF_INET6, "::1.2.3"},
      {AF_INET6, "::1.2.3.4.5"},
      {AF_INET6, "::1.2.3.4:5"},
      {AF_INET6, "::256.1.1.1"},
      {AF_INET6, "::a.2.3.4"},
      {AF_INET6, "1:2:3:4:5:6:7:1.2.3.4"},
      {AF_INET6, "::1 "},
  };
  for (const Rejected& row : rows) {
    const PtonResult parsed = pton(row.af, row.text);
    EXPECT_EQ(parsed.rc, 0) << row.text;
    EXPECT_EQ(parsed.bytes, Bytes(row.af == AF_INET ? 4 : 16, 0xa5))
        << row.text;
  }
}

TEST(InetPton, RefusesOtherFamilies) {
  unsigned char out[16];
  for (int af : {AF_UNSPEC, AF_UNIX, 24}) {
    errno = 0;
    // The text is valid IPv4, and the result is -1 rather than the 0 given for malformed text.
    EXPECT_EQ(nsw::inet_pton(af, "1.2.3.4", out), -1);
    EXPECT_EQ(errno, EAFNOSUPPORT);
  }
}

struct AtonRow {
  const char* text;
  bool valid;
  const char* address;  // dotted quad when valid
};

TEST(InetAton, ReadsTheClassicForms) {
  // The last part fills all the bytes that remain. In 1.2.65535 it covers two, so 65535 fits and
  // 65536 does not; after one part the limit is 16777215. 0x marks hexadecimal and a leading 0
  // octal, which makes 08 invalid. White space ends the address and what follows it is ignored,
  // but a letter directly after a number is an error.
  const AtonRow rows[] = {
      {"1.2.3.4", true, "1.2.3.4"},
      {"127.1", true, "127.0.0.1"},
      {"0x7f.1", true, "127.0.0.1"},
      {"0X7F.0.0.1", true, "127.0.0.1"},
      {"017700000001", true, "127.0.0.1"},
      {"0177.0.0.01", true, "127.0.0.1"},
      {"1.2.65535", true, "1.2.255.255"},
      {"1.16777215", true, "1.255.255.255"},
      {"4294967295", true, "255.255.255.255"},
      {"0xffffffff", true, "255.255.255.255"},
      {"0", true, "0.0.0.0"},
      {"00", true, "0.0.0.0"},
      {"1.2.3.4 and more words", true, "1.2.3.4"},
      {"1.2.3.4\tx", true, "1.2.3.4"},
      {"10.1\n", true, "10.0.0.1"},
      {"", false, nullptr},
      {" 1.2.3.4", false, nullptr},
      {"08.1.1.1", false, nullptr},
      {"019", false, nullptr},
      {"1.2.3.256", false, nullptr},
      {"1.2.65536", false, nullptr},
      {"1.16777216", false, nullptr},
      {"256.1", false, nullptr},
      {"1.2.3.0x100", false, nullptr},
      {"0x", false, nullptr},
      {"1.0x", false, nullptr},
      {"1.2.3.4.5", false, nullptr},
      {"1.2.3.", false, nullptr},
      {".1", false, nullptr},
      {"1.-2", false, nullptr},
      {"1.2.3.4x", false, nullptr},
      {"0xg", false, nullptr},
      {"a.b.c.d", false, nullptr},
      // Numbers beyond 32 bits are refused, not wrapped into an address.
      {"4294967296", false, nullptr},
      {"4294967297", false, nullptr},
      {"0x100000001", false, nullptr},
      {"040000000001", false, nullptr},
      {"4294967297.1", false, nullptr},
      {"1.2.3.4294967300", false, nullptr},
  };
  for (const AtonRow& row : rows) {
    in_addr address{};
    // A preset value shows that a refused text leaves the result alone.
    address.s_addr = 0xa5a5a5a5;
    EXPECT_EQ(nsw::inet_aton(row.text, &address), row.valid ? 1 : 0)
        << row.text;
    // A null result pointer is allowed and turns the call into a pure validity check with the same
    // return value.
    EXPECT_EQ(nsw::inet_aton(row.text, nullptr), row.valid ? 1 : 0) << row.text;
    if (row.valid) {
      // The stored address is in network order and host_order is not, hence the conversion.
      EXPECT_EQ(ntohl(address.s_addr), host_order(row.address)) << row.text;
      EXPECT_EQ(nsw::inet_addr(row.text), address.s_addr) << row.text;
    } else {
      EXPECT_EQ(address.s_addr, 0xa5a5a5a5u) << row.text;
      EXPECT_EQ(nsw::inet_addr(row.text), INADDR_NONE) << row.text;
    }
  }
}

TEST(InetAddr, BroadcastAddressEqualsTheFailureValue) {
  // From inet_addr alone a caller cannot tell this address from an error. inet_aton keeps the two
  // apart by returning its status separately.
  EXPECT_EQ(nsw::inet_addr("255.255.255.255"), INADDR_NONE);
  EXPECT_EQ(nsw::inet_addr("10.0.0.1"), htonl(0x0a000001));
}

// The number is in host order, and INADDR_NONE marks text that is refused.
struct NetworkRow {
  const char* text;
  in_addr_t number;
};

TEST(InetNetwork, RightJustifiesTheParts) {
  const NetworkRow rows[] = {
      {"10", 0xa},
      {"10.1", 0xa01},
      {"1.2.3.4", 0x1020304},
      {"x10", 0x10},
      {"X1f.2", 0x1f02},
      {"0x", 0},
      {"0x7f.1", 0x7f01},
      {"010", 8},
      {"0", 0},
      {"128.0.0", 0x800000},
      {"1.2 rest", 0x102},
      {"255.255.255.255", 0xffffffff},
      // Only the low 8 bits of the last part count.
      {"10.300", 0xa2c},
      {"", INADDR_NONE},
      {"x", INADDR_NONE},
      {"a", INADDR_NONE},
      {"08", INADDR_NONE},
      {"1.2.3.4.5", INADDR_NONE},
      {"1.2.3.4.", INADDR_NONE},
      {"256.1", INADDR_NONE},
      {"1..2", INADDR_NONE},
      {"1.2x", INADDR_NONE},
      {"4294967297.1", INADDR_NONE},
  };
  for (const NetworkRow& row : rows) {
    EXPECT_EQ(nsw::inet_network(row.text), row.number) << row.text;
  }
}

TEST(InetNtoa, FormatsIntoOneSharedBuffer) {
  in_addr first{};
  first.s_addr = htonl(0x0a050401);
  in_addr second{};
  second.s_addr = htonl(0xffffffff);

  char* text = nsw::inet_ntoa(first);
  EXPECT_STREQ(text, "10.5.4.1");
  char* again = nsw::inet_ntoa(second);
  // Both calls return one buffer, so the text read through the first pointer is now that of the
  // second address.
  EXPECT_EQ(again, text);
  EXPECT_STREQ(text, "255.255.255.255");
}

}  // namespace
