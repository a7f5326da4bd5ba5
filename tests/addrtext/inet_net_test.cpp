/*
 * Checks the IPv4 network functions nsw::inet_net_pton and nsw::inet_net_ntop, then the NSAP pair
 * nsw::inet_nsap_addr and nsw::inet_nsap_ntoa, mostly with tables of rows. Output areas are filled
 * with a marker beforehand where a test has to see which bytes were written. One table of networks
 * serves three tests: the printed text, the buffer limits and reading the text back. The NSAP
 * texts are likewise read back after printing, with the 0x prefix the reader requires.
 */
#include <nsw/addrtext/inet_net.h>

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Marks bytes that were not written; no expected result in the tables contains this value.
constexpr unsigned char fill = 0xa5;

struct NetPtonRow {
  const char* text;
  int bits;
  Bytes written;  // the bytes stored; the rest of the area keeps its fill
};

TEST(InetNetPton, ReadsNetworksAndTheirLengths) {
  const NetPtonRow rows[] = {
      // Without "/bits" the class of the first byte decides, widened to all
      // the bytes given.
      {"10", 8, {10}},
      {"10.1", 16, {10, 1}},
      {"10.1.2.3", 32, {10, 1, 2, 3}},
      {"127", 8, {127}},
      {"128.1", 16, {128, 1}},
      {"128", 16, {128, 0}},
      {"192.168.1", 24, {192, 168, 1}},
      {"192", 24, {192, 0, 0}},
      {"224.1.2.3", 4, {224, 1, 2, 3}},
      {"239", 4, {239}},
      {"240", 32, {240, 0, 0, 0}},
      {"255.255", 32, {255, 255, 0, 0}},
      // The hexadecimal form: two digits a byte, a last single digit as the
      // high nibble.
      {"0x0a01", 16, {10, 1}},
      {"0xa", 16, {0xa0, 0}},
      {"0XC0A801", 24, {192, 168, 1}},
      {"0x0aBc", 16, {0x0a, 0xbc}},
      {"0x0a/16", 16, {10, 0}},
      // An explicit length is kept as given, and zero bytes are added up to
      // what it covers.
      {"10/8", 8, {10}},
      {"10/0", 0, {10}},
      {"10.1.2/16", 16, {10, 1, 2}},
      {"10.1/24", 24, {10, 1, 0}},
      {"10/32", 32, {10, 0, 0, 0}},
      {"010.001", 16, {10, 1}},
  };
  for (const NetPtonRow& row : rows) {
    Bytes out(4, fill);
    errno = 0;
    EXPECT_EQ(nsw::inet_net_pton(AF_INET, row.text, out.data(), out.size()),
              row.bits)
        << row.text;
    Bytes expected = row.written;
    // Padding the expected bytes with the marker makes the comparison also prove that nothing was
    // written after the network: 10/8 must leave three marker bytes.
    expected.resize(4, fill);
    EXPECT_EQ(out, expected) << row.text;
  }
}

// The size is what the call is told; the real area has four bytes in every row.
struct NetPtonError {
  const char* text;
  std::size_t size;
  int error;
};

TEST(InetNetPton, ReportsMalformedAndOversizedInput) {
  // ENOENT is for malformed text, EMSGSIZE for a length above 32 or a result larger than the area.
  // Zero bytes that have to be added count too: 240 means 32 bits and needs four bytes, and
  // 10.1/24 needs three. In 0x01020 the odd last digit takes a third byte.
  const NetPtonError rows[] = {
      {"", 4, ENOENT},
      {"a", 4, ENOENT},
      {"/8", 4, ENOENT},
      {"10.256", 4, ENOENT},
      {"300.1", 4, ENOENT},
      {"10.", 4, ENOENT},
      {"10..1", 4, ENOENT},
      {"10.1 ", 4, ENOENT},
      {"10,1", 4, ENOENT},
      {"10/", 4, ENOENT},
      {"10/8x", 4, ENOENT},
      {"10/8/8", 4, ENOENT},
      {"0x", 4, ENOENT},
      {"0xg1", 4, ENOENT},
      {"0x0a.1", 4, ENOENT},
      {"10/33", 4, EMSGSIZE},
      {"10/99999999999999999999", 4, EMSGSIZE},
      {"1.2.3.4.5", 4, EMSGSIZE},
      {"10", 0, EMSGSIZE},
      {"0x1", 0, EMSGSIZE},
      {"0x010203", 2, EMSGSIZE},
      {"0x01020", 2, EMSGSIZE},
      {"240", 2, EMSGSIZE},
      {"10.1/24", 2, EMSGSIZE},
  };
  for (const NetPtonError& row : rows) {
    Bytes out(4, fill);
    errno = 0;
    EXPECT_EQ(nsw::inet_net_pton(AF_INET, row.text, out.data(), row.size), -1)
        << row.text;
    // The output area is not compared after an error, so these rows say nothing about its
    // contents.
    EXPECT_EQ(errno, row.error) << row.text;
  }
}

TEST(InetNetPton, OnlyIpv4) {
  unsigned char out[16];
  errno = 0;
  EXPECT_EQ(nsw::inet_net_pton(AF_INET6, "10", out, sizeof out), -1);
  EXPECT_EQ(errno, EAFNOSUPPORT);
}

struct NetNtopRow {
  Bytes network;
  int bits;
  const char* text;
  // In these rows the printed address plus 5, which is more than the text itself takes: 10/8 fills
  // 5 bytes with its terminator but needs 2 + 5 = 7.
  std::size_t min_size;  // the smallest buffer the room checks allow
};

const NetNtopRow net_ntop_rows[] = {
    {{0, 0, 0, 0}, 0, "0/0", 6},
    {{10, 0, 0, 0}, 8, "10/8", 7},
    {{10, 1, 0, 0}, 8, "10/8", 7},
    {{10, 16, 0, 0}, 12, "10.16/12", 10},
    {{10, 0xff, 0, 0}, 9, "10.128/9", 11},
    {{200, 0, 0, 0}, 3, "192/3", 8},
    {{192, 168, 1, 0}, 24, "192.168.1/24", 14},
    {{192, 168, 1, 77}, 30, "192.168.1.76/30", 17},
    {{255, 255, 255, 255}, 32, "255.255.255.255/32", 20},
};

TEST(InetNetNtop, PrintsTheBytesTheLengthCovers) {
  for (const NetNtopRow& row : net_ntop_rows) {
    char text[32];
    EXPECT_EQ(nsw::inet_net_ntop(AF_INET, row.network.data(), row.bits, text,
                                 sizeof text),
              text);
    EXPECT_STREQ(text, row.text);
  }
}

TEST(InetNetNtop, RoomChecksAtTheirBoundary) {
  for (const NetNtopRow& row : net_ntop_rows) {
    char text[32];
    errno = 0;
    // The failing size comes first, then the same buffer is given one byte more, so the two calls
    // differ in the size alone.
    EXPECT_EQ(nsw::inet_net_ntop(AF_INET, row.network.data(), row.bits, text,
                                 row.min_size - 1),
              nullptr)
        << row.text;
    EXPECT_EQ(errno, EMSGSIZE) << row.text;
    EXPECT_EQ(nsw::inet_net_ntop(AF_INET, row.network.data(), row.bits, text,
                                 row.min_size),
              text)
        << row.text;
    EXPECT_STREQ(text, row.text);
  }
  const unsigned char zero[4] = {};
  char text[8];
  errno = 0;
  // A length of 0 prints a lone 0 for the address, and one byte has no room for that digit and a
  // terminator.
  EXPECT_EQ(nsw::inet_net_ntop(AF_INET, zero, 0, text, 1), nullptr);
  EXPECT_EQ(errno, EMSGSIZE);
}

TEST(InetNetNtopPton, TextReadsBackAsTheSameLength) {
  for (const NetNtopRow& row : net_ntop_rows) {
    unsigned char out[4] = {};
    EXPECT_EQ(nsw::inet_net_pton(AF_INET, row.text, out, sizeof out), row.bits)
        << row.text;
  }
}

struct NsapRow {
  const char* text;
  int maxlen;
  Bytes bytes;  // empty: the result is 0
};

TEST(InetNsapAddr, ReadsHexPairs) {
  // Separators may stand between pairs but not inside one. A bad character or a lone digit makes
  // the whole result 0, even after good pairs, as in 0x47.4. In 0x47zz with maxlen 1 the bad
  // characters come after the limit and do no harm.
  const NsapRow rows[] = {
      {"0x47.0005.80", 20, {0x47, 0x00, 0x05, 0x80}},
      {"0X4700", 20, {0x47, 0x00}},
      {"0x47+00/05..80", 20, {0x47, 0x00, 0x05, 0x80}},
      {"0xabCD", 20, {0xab, 0xcd}},
      // Reading stops once maxlen bytes are stored.
      {"0x470005", 2, {0x47, 0x00}},
      {"0x47zz", 1, {0x47}},
      {"0x47", 0, {}},
      {"0x47", -1, {}},
      {"0x", 20, {}},
      {"", 20, {}},
      {"0", 20, {}},
      {"47.0005.80", 20, {}},
      {"0y47", 20, {}},
      {"0x4", 20, {}},
      {"0x47.4", 20, {}},
      {"0x4g", 20, {}},
      {"0xg0", 20, {}},
      {"0x47 00", 20, {}},
      {"0x47\xc3\xa9", 20, {}},
  };
  for (const NsapRow& row : rows) {
    Bytes out(24, fill);  // room beyond every maxlen
    const unsigned stored =
        nsw::inet_nsap_addr(row.text, out.data(), row.maxlen);
    EXPECT_EQ(stored, row.bytes.size()) << row.text;
    // Where the result is 0, the bytes that may have been stored on the way are not compared.
    if (!row.bytes.empty()) {
      EXPECT_EQ(Bytes(out.begin(), out.begin() + stored), row.bytes)
          << row.text;
    }
    // The byte just past the limit must keep its marker. A maxlen of 0 or less allows no byte, so
    // the first one is checked.
    EXPECT_EQ(out[row.maxlen > 0 ? static_cast<std::size_t>(row.maxlen) : 0],
              fill)
        << row.text;
  }
}

struct NsapTextRow {
  Bytes bytes;
  const char* text;
};

TEST(InetNsapNtoa, WritesDigitPairsWithDots) {
  // A dot follows the first byte and then every second byte, but not the last one: five bytes come
  // out as one, two and two.
  const NsapTextRow rows[] = {
      {{}, ""},
      {{0xab}, "AB"},
      {{0x47, 0x00}, "47.00"},
      {{0x01, 0x02, 0x03}, "01.0203"},
      {{0x47, 0x00, 0x05, 0x80}, "47.0005.80"},
      {{0x47, 0x00, 0x05, 0x80, 0xfe}, "47.0005.80FE"},
  };
  for (const NsapTextRow& row : rows) {
    char text[64];
    const int length = static_cast<int>(row.bytes.size());
    EXPECT_EQ(nsw::inet_nsap_ntoa(length, row.bytes.data(), text), text);
    EXPECT_STREQ(text, row.text);

    // With "0x" in front the text reads back as the same bytes.
    unsigned char back[8] = {};
    const std::string prefixed = std::string("0x") + row.text;
    ASSERT_EQ(nsw::inet_nsap_addr(prefixed.c_str(), back, sizeof back),
              row.bytes.size());
    EXPECT_EQ(Bytes(back, back + row.bytes.size()), row.bytes);
  }
}

TEST(InetNsapNtoa, CutsLengthsAbove255) {
  const Bytes bytes(300, 0x11);
  // The spare 200 characters keep even an uncut text inside the vector: 300 bytes would take 600
  // digits, 150 dots and a terminator, 751 in all.
  std::vector<char> text(nsw::nsap_text_size + 200, '#');
  nsw::inet_nsap_ntoa(300, bytes.data(), text.data());
  // 255 bytes give 510 digits and 127 dots, so nsap_text_size has to be 638 with the terminator.
  EXPECT_EQ(std::strlen(text.data()), nsw::nsap_text_size - 1);
  EXPECT_EQ(text[nsw::nsap_text_size], '#');
}

TEST(InetNsapNtoa, NullBufferMeansOneSharedBuffer) {
  const unsigned char first[] = {0x47, 0x00};
  const unsigned char second[] = {0x39};
  char* text = nsw::inet_nsap_ntoa(2, first, nullptr);
  EXPECT_STREQ(text, "47.00");
  // The second call returns the same pointer and overwrites the first text, so a caller has to
  // copy a result it wants to keep.
  EXPECT_EQ(nsw::inet_nsap_ntoa(1, second, nullptr), text);
  EXPECT_STREQ(text, "39");

  const Bytes longest(255, 0xff);
  // The shared buffer must also hold the text of the largest length that is not cut.
  EXPECT_EQ(nsw::inet_nsap_ntoa(255, longest.data(), nullptr), text);
  EXPECT_EQ(std::strlen(text), nsw::nsap_text_size - 1);
}

}  // namespace
