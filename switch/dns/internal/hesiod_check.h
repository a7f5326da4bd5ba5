// The check of "hesiod.conf": the file read as the Hesiod client reads it,
// with notes on the lines it passes over.
#pragma once

#include <nsw/platform/internal/config_notes.h>

namespace nsw {

// Reads the whole file at `path` as hesiod_init does, noting unknown keys,
// text after a value and lines cut at their limit. False with errno when
// the file cannot be opened, or when memory runs out (ENOMEM).
bool check_hesiod_conf(const char* path, config_notes& notes) noexcept;

}  // namespace nsw
