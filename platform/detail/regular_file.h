// The opener behind open_regular_file, with the open(2) call it makes
// between its two checks given as an argument (declared here so a test can
// change the path in that window).
#pragma once

namespace nsw {

// Opens `path` for reading the way open(2) does; -1 with errno on failure.
using open_call = int (*)(const char* path, int flags);

// open_regular_file with `call` in place of open(2).
int open_regular_file_with(const char* path, open_call call) noexcept;

}  // namespace nsw
