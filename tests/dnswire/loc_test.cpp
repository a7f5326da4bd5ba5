// LOC data between text and its 16 bytes.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include <nsw/dnswire/loc.h>

namespace nsw {
namespace {

using Loc = std::array<unsigned char, 16>;

// Lays out version 0, the three precision bytes and then latitude, longitude and altitude, so the
// tests can state expected data as numbers. It does no range checks: the precision arguments are
// cut to their low 8 bits.
Loc loc_bytes(unsigned size, unsigned horizontal, unsigned vertical,
              std::uint32_t latitude, std::uint32_t longitude,
              std::uint32_t altitude) {
  Loc data{0, static_cast<unsigned char>(size),
           static_cast<unsigned char>(horizontal),
           static_cast<unsigned char>(vertical)};
  const std::uint32_t words[] = {latitude, longitude, altitude};
  // The words go in with the high byte first, whatever the host's byte order. Altitude 9997600 is
  // 0x00988d20, so bytes 12 to 15 become 00 98 8d 20.
  for (int w = 0; w < 3; ++w) {
    for (int i = 0; i < 4; ++i) {
      data[static_cast<std::size_t>(4 + 4 * w + i)] =
          static_cast<unsigned char>(words[w] >> (24 - 8 * i));
    }
  }
  return data;
}

// Equator and prime meridian sit at 2^31. North and east are added to it, south and west
// subtracted.
constexpr std::uint32_t kOrigin = 0x80000000u;
// 42 21 54 N, 71 06 18 W in thousandths of an arc second.
constexpr std::uint32_t kLat = kOrigin + ((42 * 60 + 21) * 60 + 54) * 1000;
// 71 06 18 is 255978 arc seconds, so west gives 2^31 - 255978000.
constexpr std::uint32_t kLon = kOrigin - ((71 * 60 + 6) * 60 + 18) * 1000;

TEST(Loc, FromText) {
  // A precision byte holds a digit and a power of ten, in centimetres: 0x33 is 3 * 10^3 cm, or 30
  // m. Altitude counts centimetres from 100000 m below zero, so -24 m is 10000000 - 2400.
  const Loc boston = loc_bytes(0x33, 0x16, 0x13, kLat, kLon, 10000000 - 2400);
  struct Row {
    const char* text;
    Loc data;
  } rows[] = {
      {"42 21 54 N 71 06 18 W -24m 30m", boston},
      {"71 06 18 W 42 21 54 N -24m 30m", boston},
      {"42 21 54.000 n 71 06 18 w -24.00m 30.00m 10000m 10m", boston},
      {"42 21 54 N 71 06 18 W -24m",
       loc_bytes(0x12, 0x16, 0x13, kLat, kLon, 10000000 - 2400)},
      {"0 N 0 E 0m 1m 2m 3m",
       loc_bytes(0x12, 0x22, 0x32, kOrigin, kOrigin, 10000000)},
      {"1 30 S 2 E 1.5m 0.01m 90000000m 0m",
       loc_bytes(0x10, 0x99, 0x00, kOrigin - 5400000, kOrigin + 7200000,
                 10000150)},
      // The extremes of a coordinate and of the altitude.
      {"596 31 23.647 N 596 31 23.647 W -100000m",
       loc_bytes(0x12, 0x16, 0x13, 0xffffffffu, 1, 0)},
      {"0 S 0 W 42849672.95m",
       loc_bytes(0x12, 0x16, 0x13, kOrigin, kOrigin, 0xffffffffu)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    Loc data{};
    // Success returns the 16 bytes written. The assertion stops the test before data that was
    // never filled in is compared.
    ASSERT_EQ(loc_aton(row.text, data.data()), 16);
    EXPECT_EQ(data, row.data);
  }
}

// The numeric rows sit one step past a limit: 42849672.96 m plus the 100000 m base is 2^32 cm,
// which no longer fits the altitude word. The twenty-digit numbers exceed even 64 bits, so a
// parser that let its sum wrap could accept them.
TEST(Loc, TextThatIsNotALocation) {
  for (const char* text : {
           "42 21 54 N 71 06 18 N 0m",  // two latitudes
           "42 21 54 E 71 06 18 W 0m",  // two longitudes
           "42 21 54 X 71 06 18 W 0m",
           "42 21 54 N",
           "",
           // More than 2^31 - 1 thousandths of an arc second.
           "596 31 23.648 N 0 E 0m",
           "0 N 596 31 23.648 W 0m",
           "0 N 0 E -100000.01m",
           "0 N 0 E 42849672.96m",
           "0 N 0 E 99999999999999999999m",
           "99999999999999999999 N 0 E 0m",
           "0 N 0 E 0m 99999999999999999999m",
       }) {
    Loc data{};
    EXPECT_EQ(loc_aton(text, data.data()), 0) << text;
  }
}

// 0x99 means 9 * 10^9 cm, which overflows 32 bits, so the size needs wider arithmetic to print as
// 90000000.00m.
TEST(Loc, ToText) {
  struct Row {
    Loc data;
    const char* text;
  } rows[] = {
      {loc_bytes(0x33, 0x16, 0x13, kLat, kLon, 10000000 - 2400),
       "42 21 54.000 N 71 06 18.000 W -24.00m 30.00m 10000.00m 10.00m"},
      {loc_bytes(0x12, 0x16, 0x13, kOrigin, kOrigin, 10000000),
       "0 00 00.000 N 0 00 00.000 E 0.00m 1.00m 10000.00m 10.00m"},
      // Coordinates are magnitudes of 32 bits: 0 lies 2^31 south.
      {loc_bytes(0, 0, 0, 0, 0xffffffffu, 0),
       "596 31 23.648 S 596 31 23.647 E -100000.00m 0.00m 0.00m 0.00m"},
      // Sizes and the altitude print their true values.
      {loc_bytes(0x99, 0x99, 0xff, kOrigin, kOrigin, 0xffffffffu),
       "0 00 00.000 N 0 00 00.000 E 42849672.95m 90000000.00m 90000000.00m "
       "5000.00m"},
  };
  for (const Row& row : rows) {
    char text[128];
    EXPECT_STREQ(loc_ntoa(row.data.data(), text), row.text);
    // With a caller's buffer, the result must be that buffer itself.
    EXPECT_EQ(loc_ntoa(row.data.data(), text), text);
  }
  Loc other = rows[0].data;
  // Byte 0 is the version. Any value but 0 has no known layout, and here 1 yields the error text
  // instead of a location.
  other[0] = 1;
  EXPECT_STREQ(loc_ntoa(other.data(), nullptr),
               "; error: unknown LOC RR version");
}

// The text is already in the printed form, with three decimals for seconds, two for metres and the
// sizes spelled out. A shorter spelling would parse but not compare equal.
TEST(Loc, TextRoundTrip) {
  const char* text =
      "42 21 54.123 N 71 06 18.000 W -24.50m 30.00m 10000.00m 10.00m";
  Loc data{};
  ASSERT_EQ(loc_aton(text, data.data()), 16);
  EXPECT_STREQ(loc_ntoa(data.data(), nullptr), text);
}

}  // namespace
}  // namespace nsw
