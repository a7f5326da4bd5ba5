// Where the system's configuration and database files live.
#pragma once

namespace nsw {

// The path of `file` under the directory named by the environment variable
// `env_name` (every caller passes "ETC"); both arguments are non-null.
// Returns `file` itself when the variable is unset or when the value and
// `file` together exceed 254 characters; otherwise the value, "/" (left out
// when `file` begins with "/") and `file`, in one static 256-byte buffer
// shared by all calls, so the next call overwrites the previous result.
// A set-user-ID (or otherwise privileged) program ignores the variable and
// uses the directory fixed at build time (NSW_SECURE_ETC, "/etc" unless
// configured otherwise), never its caller's current directory.
const char* getos2path(const char* env_name, const char* file);

}  // namespace nsw
