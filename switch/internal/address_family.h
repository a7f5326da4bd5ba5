// The two address families of host entries: the length of their
// addresses, and the words the lookup daemon's records and commands name
// them by. Not installed.
#pragma once

#include <sys/socket.h>

#include <string_view>

namespace nsw::detail {

// 4 for AF_INET, 16 for AF_INET6, 0 for any other family.
constexpr int host_address_size(int af) noexcept {
  switch (af) {
    case AF_INET:
      return 4;
    case AF_INET6:
      return 16;
    default:
      return 0;
  }
}

// "AF_INET" or "AF_INET6"; "UNKNOWN" for any other family.
constexpr const char* family_word(int af) noexcept {
  switch (af) {
    case AF_INET:
      return "AF_INET";
    case AF_INET6:
      return "AF_INET6";
    default:
      return "UNKNOWN";
  }
}

// The family "AF_INET" or "AF_INET6" names; -1 for any other word.
constexpr int family_of_word(std::string_view word) noexcept {
  if (word == "AF_INET") {
    return AF_INET;
  }
  return word == "AF_INET6" ? AF_INET6 : -1;
}

}  // namespace nsw::detail
