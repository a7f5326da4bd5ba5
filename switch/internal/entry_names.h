// Whether an entry answers to a name: the test of the files' maps and of
// the lookup calls' stay-open caches. Not installed.
#pragma once

#include <cstring>

namespace nsw::detail {

// True when `name` is the entry's name or one of its aliases, exactly.
// A null name or alias list counts as none.
inline bool names_entry(const char* entry_name, char* const* aliases,
                        const char* name) noexcept {
  if (entry_name != nullptr && std::strcmp(entry_name, name) == 0) {
    return true;
  }
  for (; aliases != nullptr && *aliases != nullptr; ++aliases) {
    if (std::strcmp(*aliases, name) == 0) {
      return true;
    }
  }
  return false;
}

}  // namespace nsw::detail
