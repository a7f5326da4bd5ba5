// LOC record data (RFC 1876, 16 bytes) to and from its text:
// "42 21 54.000 N 71 06 18.000 W -24.00m 30.00m 10000.00m 10.00m".
#pragma once

namespace nsw {

// Latitude and longitude (degrees, optional minutes and seconds with up to
// three decimals, hemisphere letter; in either order), altitude in metres,
// then optionally size, horizontal and vertical precision in metres
// (defaults 1m, 10000m, 10m) into the 16 bytes at `binary`. Returns 16, or
// 0 when the text is not a location: no latitude and longitude, a
// coordinate beyond 2^31 - 1 thousandths of an arc second from its origin,
// an altitude outside -100000.00m to 42849672.95m, or a number too long.
int loc_aton(const char* ascii, unsigned char* binary);

// The text of 16 bytes of LOC data into `ascii` (128 bytes always
// suffice), or into a buffer of the calling thread, overwritten by its next
// call, when `ascii` is null. Data of another version than 0 gives
// "; error: unknown LOC RR version".
const char* loc_ntoa(const unsigned char* binary, char* ascii);

}  // namespace nsw
