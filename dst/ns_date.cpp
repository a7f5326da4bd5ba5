// The date form of signature records, "YYYYMMDDHHMMSS", as seconds.
#include <cstdint>
#include <cstring>

#include <nsw/dst/tsig.h>
#include <nsw/support/internal/ascii.h>

namespace nsw {

namespace {

// Turns a 14-digit UTC timestamp into epoch seconds: length and digits are checked first, then
// fields are cut out and range-checked, and only then is the day count computed.
constexpr std::size_t kDateLength = 14;

// Days from 1970-01-01 to the date, in the Gregorian calendar.
std::int64_t days_from_epoch(std::int64_t year, unsigned month, unsigned day) {
  // Count years from March, so that a leap day ends its year.
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = year / 400;
  const std::int64_t year_of_era = year - era * 400;
  const unsigned shifted = month > 2 ? month - 3 : month + 9;
  // With March as month 0, the fraction gives the days before the month: April (1) gives 155 / 5 =
  // 31, May (2) gives 308 / 5 = 61.
  const std::int64_t day_of_year = (153 * shifted + 2) / 5 + day - 1;
  const std::int64_t day_of_era =
      year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // An era of 400 years has 146097 days; 719468 moves day 0 from 0000-03-01 to 1970-01-01.
  return era * 146097 + day_of_era - 719468;
}

// The decimal number of `text[at..at+digits)`.
unsigned field(const char* text, std::size_t at, std::size_t digits) {
  unsigned value = 0;
  for (std::size_t i = at; i < at + digits; ++i) {
    value = value * 10 + static_cast<unsigned>(text[i] - '0');
  }
  return value;
}

bool all_digits(const char* text) {
  for (std::size_t i = 0; i < kDateLength; ++i) {
    if (!is_digit(text[i])) {
      return false;
    }
  }
  return true;
}

// Writes `*err` only on failure, so callers must clear it beforehand.
std::time_t refuse(int* err) {
  if (err != nullptr) {
    *err = 1;
  }
  return 0;
}

}  // namespace

std::time_t ns_datetosecs(const char* cp, int* err) {
  // The bounded length check must precede all_digits, which reads 14 characters unconditionally.
  if (cp == nullptr || strnlen(cp, kDateLength + 1) != kDateLength ||
      !all_digits(cp)) {
    return refuse(err);
  }
  const unsigned year = field(cp, 0, 4);
  const unsigned month = field(cp, 4, 2);
  const unsigned day = field(cp, 6, 2);
  const unsigned hour = field(cp, 8, 2);
  const unsigned minute = field(cp, 10, 2);
  const unsigned second = field(cp, 12, 2);
  // Years from 1990 keep every accepted result above 0, the failure value.
  if (year < 1990 || month < 1 || month > 12 || day < 1 || day > 31 ||
      hour > 23 || minute > 59 || second > 59) {
    return refuse(err);
  }
  const std::int64_t days = days_from_epoch(year, month, day);
  return static_cast<std::time_t>(days * 86400 + hour * 3600 + minute * 60 +
                                  second);
}

}  // namespace nsw
