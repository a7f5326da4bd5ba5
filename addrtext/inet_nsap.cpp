/*
 * Converts NSAP addresses between hexadecimal text and bytes; the writer emits no "0x", so its
 * output needs that prefix added before the reader accepts it.
 */
#include <nsw/addrtext/detail/digits.h>
#include <nsw/addrtext/inet_net.h>

namespace nsw {

namespace {

constexpr int max_nsap_bytes = 255;

bool is_nsap_separator(char c) { return c == '.' || c == '+' || c == '/'; }

}  // namespace

unsigned int inet_nsap_addr(const char* ascii, unsigned char* binary,
                            int maxlen) {
  if (ascii[0] != '0' || (ascii[1] != 'x' && ascii[1] != 'X')) {
    return 0;
  }
  ascii += 2;
  int length = 0;
  // The length test comes first, so text after the last stored byte is never checked, and a
  // `maxlen` of zero or less gives 0.
  for (char c; length < maxlen && (c = *ascii++) != '\0';) {
    if (is_nsap_separator(c)) {
      continue;
    }
    // Digits come in pairs; anything else (bytes outside ASCII included)
    // makes the whole text invalid.
    const int high = hex_value(c);
    // Looked up only after a valid first digit, so a text ending in half a pair stops at its
    // terminator.
    const int low = high >= 0 ? hex_value(*ascii) : -1;
    if (low < 0) {
      return 0;
    }
    ++ascii;
    *binary++ = static_cast<unsigned char>(high << 4 | low);
    ++length;
  }
  return static_cast<unsigned int>(length);
}

char* inet_nsap_ntoa(int binlen, const unsigned char* binary, char* ascii) {
  thread_local char shared[nsap_text_size];
  static constexpr char digits[] = "0123456789ABCDEF";

  char* const start = ascii != nullptr ? ascii : shared;
  // A negative length skips the loop and yields an empty string.
  const int length = binlen < max_nsap_bytes ? binlen : max_nsap_bytes;
  char* out = start;
  for (int i = 0; i < length; ++i) {
    *out++ = digits[binary[i] >> 4];
    *out++ = digits[binary[i] & 0xf];
    // Bytes 47 00 05 give "47.0005": index 2 is even but last.
    if (i % 2 == 0 && i + 1 < length) {
      *out++ = '.';
    }
  }
  *out = '\0';
  return start;
}

}  // namespace nsw
