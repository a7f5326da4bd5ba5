// Opening the files the library reads: configuration ("irs.conf",
// "resolv2", "hesiod.conf"), databases (hosts, networks, protocol,
// services, netgroup), host aliases and key files.
//
// A file is opened read-only, non-blocking and close-on-exec, and used only
// when it is a regular file: a pipe, a device, a directory or a socket
// counts as a file that cannot be opened. A pipe without a writer would
// otherwise block the caller at the open, and a directory opens on Linux
// and then fails to read.
#pragma once

#include <cstdio>

namespace nsw {

// The descriptor, or -1 with errno as open(2) left it, or EINVAL for a
// file that is not a regular file. The caller closes the descriptor.
int open_regular_file(const char* path) noexcept;

// The same file as a stream for reading; null with errno (ENOMEM when the
// stream cannot be made). The caller closes it with fclose.
std::FILE* fopen_regular_file(const char* path) noexcept;

}  // namespace nsw
