// Where the system's configuration and database files live.
#pragma once

namespace nsw {

// The path of `file` under the directory named by the environment variable
// `env_name` (every caller passes "ETC"): `file` itself when the variable is
// unset or the joined path would exceed 254 characters, else a static
// 256-byte buffer that the next call overwrites.
const char* getos2path(const char* env_name, const char* file);

}  // namespace nsw
