// Token splitting in place.
#pragma once

namespace nsw {

// The token at *stringp, or null when *stringp is null. The first character
// of delim found in the token is overwritten with NUL and *stringp moves past
// it; when none is found, *stringp becomes null. Consecutive delimiters give
// empty tokens.
char* strsep(char** stringp, const char* delim);

}  // namespace nsw
