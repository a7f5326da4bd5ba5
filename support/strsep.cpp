/*
 * Splits a writable string, keeping all state between calls in the caller's pointer.
 */
#include <nsw/support/strsep.h>

#include <cstring>

namespace nsw {

char* strsep(char** stringp, const char* delim) {
  char* token = *stringp;
  if (token == nullptr) {
    return nullptr;
  }
  char* end = token + std::strcspn(token, delim);
  // An empty delim also stops here, at the NUL.
  if (*end == '\0') {
    *stringp = nullptr;
  } else {
    *end = '\0';
    *stringp = end + 1;
  }
  return token;
}

}  // namespace nsw
