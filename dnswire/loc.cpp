// LOC record data (RFC 1876) to and from text.
#include <nsw/dnswire/loc.h>

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <nsw/dnswire/ns_parse.h>
#include <nsw/support/internal/ascii.h>

namespace nsw {

namespace {

constexpr std::uint32_t kEquator = 0x80000000u;  // 2^31: the origin
constexpr std::int64_t kMostFromOrigin = 0x7fffffff;
constexpr std::int64_t kAltitudeBase = 10000000;   // centimetres below 0m
constexpr std::uint8_t kDefaultSize = 0x12;        // 1m
constexpr std::uint8_t kDefaultHorizontal = 0x16;  // 10000m
constexpr std::uint8_t kDefaultVertical = 0x13;    // 10m
// Digits a number may have before it counts as too long.
constexpr int kMostDigits = 12;

std::uint64_t power_of_ten(unsigned exponent) {
  std::uint64_t value = 1;
  while (exponent-- > 0) value *= 10;
  return value;
}

// --- text to data ---

struct loc_reader {
  const char* p;
  bool overflow = false;

  void skip_space() {
    while (*p != '\0' && is_space(*p)) ++p;
  }
  void skip_word() {
    while (*p != '\0' && !is_space(*p)) ++p;
  }
  // Leading digits as a number (0 when there are none).
  std::uint64_t digits() {
    std::uint64_t value = 0;
    int count = 0;
    for (; is_digit(*p); ++p) {
      if (++count > kMostDigits) overflow = true;
      value = value * 10 + static_cast<unsigned>(*p - '0');
    }
    if (overflow) value = 0;
    return value;
  }
  // Up to `places` decimals after a ".", scaled to exactly `places`.
  std::uint64_t fraction(unsigned places) {
    std::uint64_t value = 0;
    unsigned read = 0;
    if (*p == '.') {
      for (++p; is_digit(*p) && read < places; ++p, ++read) {
        value = value * 10 + static_cast<unsigned>(*p - '0');
      }
    }
    return value * power_of_ten(places - read);
  }
};

enum class axis { none, latitude, longitude };

struct coordinate {
  std::uint32_t value = 0;
  axis which = axis::none;
};

// Degrees, then optionally minutes and seconds with decimals, each group
// with whatever else its word holds, then the hemisphere letter.
coordinate read_coordinate(loc_reader& r) {
  const auto group = [&r](std::uint64_t unit, bool decimals) {
    std::uint64_t amount = r.digits() * unit;
    if (decimals) amount += r.fraction(3);
    r.skip_word();
    r.skip_space();
    return amount;
  };
  std::uint64_t amount = group(3600000, false);
  if (is_digit(*r.p)) {
    amount += group(60000, false);
    if (is_digit(*r.p)) amount += group(1000, true);
  }
  coordinate c;
  const char letter = *r.p;
  if (r.overflow || amount > static_cast<std::uint64_t>(kMostFromOrigin)) {
    return c;
  }
  const auto offset = static_cast<std::uint32_t>(amount);
  switch (letter) {
    case 'N':
    case 'n':
    case 'E':
    case 'e':
      c.value = kEquator + offset;
      break;
    case 'S':
    case 's':
    case 'W':
    case 'w':
      c.value = kEquator - offset;
      break;
    default:
      return c;
  }
  const bool north_south =
      letter == 'N' || letter == 'n' || letter == 'S' || letter == 's';
  c.which = north_south ? axis::latitude : axis::longitude;
  r.skip_word();
  r.skip_space();
  return c;
}

// Decimal metres with up to two decimals, in centimetres.
std::uint64_t read_centimetres(loc_reader& r) {
  const std::uint64_t metres = r.digits();
  return metres * 100 + r.fraction(2);
}

// A size or precision: mantissa (high four bits) and exponent of ten.
std::uint8_t precision_byte(std::uint64_t centimetres) {
  unsigned exponent = 0;
  while (exponent < 9 && centimetres >= power_of_ten(exponent + 1)) {
    ++exponent;
  }
  std::uint64_t mantissa = centimetres / power_of_ten(exponent);
  if (mantissa > 9) mantissa = 9;
  return static_cast<std::uint8_t>(mantissa << 4 | exponent);
}

std::optional<std::uint32_t> read_altitude(loc_reader& r) {
  int sign = 1;
  if (*r.p == '-' || *r.p == '+') {
    sign = *r.p == '-' ? -1 : 1;
    ++r.p;
  }
  const std::int64_t altitude =
      kAltitudeBase + sign * static_cast<std::int64_t>(read_centimetres(r));
  if (r.overflow || altitude < 0 || altitude > 0xffffffffLL) {
    return std::nullopt;
  }
  r.skip_word();
  r.skip_space();
  return static_cast<std::uint32_t>(altitude);
}

// The next size or precision if the text has not ended.
void read_precision(loc_reader& r, std::uint8_t& value) {
  if (*r.p == '\0') return;
  value = precision_byte(read_centimetres(r));
  r.skip_word();
  r.skip_space();
}

// --- data to text ---

// Degrees, minutes, seconds and thousandths of a coordinate, and its
// hemisphere letter; magnitudes in unsigned 32-bit arithmetic.
int format_coordinate(std::uint32_t value, char positive, char negative,
                      char* out, std::size_t size) {
  const bool below = value < kEquator;
  std::uint32_t amount = below ? kEquator - value : value - kEquator;
  const std::uint32_t thousandths = amount % 1000;
  amount /= 1000;
  const std::uint32_t seconds = amount % 60;
  amount /= 60;
  const std::uint32_t minutes = amount % 60;
  const std::uint32_t degrees = amount / 60;
  return std::snprintf(
      out, size, "%" PRIu32 " %.2" PRIu32 " %.2" PRIu32 ".%.3" PRIu32 " %c",
      degrees, minutes, seconds, thousandths, below ? negative : positive);
}

// Metres with hundredths of a size or precision byte.
void format_precision(std::uint8_t byte, char* out, std::size_t size) {
  const std::uint64_t centimetres =
      (byte >> 4) % 10 * power_of_ten((byte & 0xfu) % 10);
  if (std::snprintf(out, size, "%" PRIu64 ".%.2" PRIu64, centimetres / 100,
                    centimetres % 100) < 0) {
    std::snprintf(out, size, "?");
  }
}

}  // namespace

int loc_aton(const char* ascii, unsigned char* binary) {
  loc_reader r{ascii};
  r.skip_space();
  const coordinate first = read_coordinate(r);
  const coordinate second = read_coordinate(r);
  std::uint32_t latitude = 0;
  std::uint32_t longitude = 0;
  if (first.which == axis::latitude && second.which == axis::longitude) {
    latitude = first.value;
    longitude = second.value;
  } else if (first.which == axis::longitude && second.which == axis::latitude) {
    latitude = second.value;
    longitude = first.value;
  } else {
    return 0;
  }
  const std::optional<std::uint32_t> altitude = read_altitude(r);
  if (!altitude) return 0;
  std::uint8_t size = kDefaultSize;
  std::uint8_t horizontal = kDefaultHorizontal;
  std::uint8_t vertical = kDefaultVertical;
  read_precision(r, size);
  read_precision(r, horizontal);
  read_precision(r, vertical);
  if (r.overflow) return 0;
  binary[0] = 0;
  binary[1] = size;
  binary[2] = horizontal;
  binary[3] = vertical;
  ns_put32(latitude, binary + 4);
  ns_put32(longitude, binary + 8);
  ns_put32(*altitude, binary + 12);
  return 16;
}

const char* loc_ntoa(const unsigned char* binary, char* ascii) {
  thread_local char shared[128];
  char* out = ascii != nullptr ? ascii : shared;
  constexpr std::size_t kSize = sizeof shared;
  if (binary[0] != 0) {
    std::snprintf(out, kSize, "; error: unknown LOC RR version");
    return out;
  }
  char latitude[32];
  char longitude[32];
  format_coordinate(ns_get32(binary + 4), 'N', 'S', latitude, sizeof latitude);
  format_coordinate(ns_get32(binary + 8), 'E', 'W', longitude,
                    sizeof longitude);
  const std::int64_t altitude =
      static_cast<std::int64_t>(ns_get32(binary + 12)) - kAltitudeBase;
  const std::uint64_t magnitude =
      static_cast<std::uint64_t>(altitude < 0 ? -altitude : altitude);
  char size[32];
  char horizontal[32];
  char vertical[32];
  format_precision(binary[1], size, sizeof size);
  format_precision(binary[2], horizontal, sizeof horizontal);
  format_precision(binary[3], vertical, sizeof vertical);
  // At most 83 characters; composed in room for any field widths.
  char text[256];
  const int n = std::snprintf(
      text, sizeof text, "%s %s %s%" PRIu64 ".%.2" PRIu64 "m %sm %sm %sm",
      latitude, longitude, altitude < 0 ? "-" : "", magnitude / 100,
      magnitude % 100, size, horizontal, vertical);
  const std::size_t length =
      std::min(n < 0 ? 0 : static_cast<std::size_t>(n), kSize - 1);
  std::memcpy(out, text, length);
  out[length] = '\0';
  return out;
}

}  // namespace nsw
