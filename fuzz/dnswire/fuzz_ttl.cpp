// TTL text both ways. Properties: text that parses gives at most
// 4294967295 seconds, and its formatted form parses back to the same
// number; every 32-bit number formats and parses back to itself; a buffer
// too small for the format is refused, never overrun.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include <nsw/dnswire/ns_print.h>
#include "fuzz_check.h"

namespace {

void check_round_trip(unsigned long seconds) {
  char text[64];
  const int n = nsw::ns_format_ttl(seconds, text, sizeof text);
  FUZZ_CHECK(n > 0 && std::strlen(text) == static_cast<std::size_t>(n));
  unsigned long back = 0;
  FUZZ_CHECK(nsw::ns_parse_ttl(text, &back) == 0);
  FUZZ_CHECK(back == seconds);
  // Exactly the text and its terminator fit.
  for (std::size_t size = 0; size <= static_cast<std::size_t>(n); ++size) {
    std::unique_ptr<char[]> small(size > 0 ? new char[size] : nullptr);
    errno = 0;
    FUZZ_CHECK(nsw::ns_format_ttl(seconds, small.get(), size) == -1);
    FUZZ_CHECK(errno == ENOSPC);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  unsigned long seconds = 0;
  if (nsw::ns_parse_ttl(text.c_str(), &seconds) == 0) {
    FUZZ_CHECK(seconds <= 0xffffffffUL);
    check_round_trip(seconds);
  } else {
    FUZZ_CHECK(errno == EINVAL);
  }
  if (size >= 4) {
    std::uint32_t value = 0;
    std::memcpy(&value, data, sizeof value);
    check_round_trip(value);
  }
  return 0;
}
