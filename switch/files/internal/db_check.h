// The check of the local-file source's databases: each file read as its
// map reads it, with notes on the lines passed over.
#pragma once

#include <nsw/platform/internal/config_notes.h>

namespace nsw {

// Reads the whole database file `name` ("hosts", "networks", "protocol",
// "services" or "netgroup") at `path` as the local source's map reads it,
// noting in `notes` every line the map passes over or reads otherwise
// than written (the netgroup file's groups are expanded too, each failing
// expansion noted). False with errno when the file cannot be opened
// (EINVAL also for a name that is none of the five), or when memory runs
// out (ENOMEM).
bool check_db_file(const char* name, const char* path,
                   config_notes& notes) noexcept;

}  // namespace nsw
