// Where the system's configuration and database files live.
#pragma once

namespace nsw {

// The path of `file` under the directory named by the environment variable
// `env_name` (every caller passes "ETC"); both arguments are non-null.
// The value, "/" (left out when `file` begins with "/") and `file` are
// joined in one static 256-byte buffer (one per thread) shared by all
// calls, so the next call overwrites the previous result.
//
// When the variable is unset, or its value and `file` together exceed 254
// characters, the directory fixed when the library was built takes its
// place (NSW_SECURE_ETC, "/etc" unless configured otherwise): a file is
// never looked for in the current directory, which may be anyone's. A
// set-user-ID (or otherwise privileged) program ignores the variable and
// always uses that directory. Should `file` not fit even there, the result
// is the empty path, which names no file.
const char* getos2path(const char* env_name, const char* file);

// The path the library reads `file` from: getos2path("ETC", file), unless
// no file of that name exists there and the host keeps a file of the same
// format under a name of its own ("resolv.conf" for "resolv2", "protocols"
// for "protocol"), which is then taken from the same directory. The result
// shares getos2path's buffer.
const char* system_file_path(const char* file);

}  // namespace nsw
