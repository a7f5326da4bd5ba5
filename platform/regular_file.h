// Opening the files the library reads: configuration ("irs.conf",
// "resolv2", "hesiod.conf"), databases (hosts, networks, protocol,
// services, netgroup), host aliases and key files.
//
// A file is opened read-only, non-blocking and close-on-exec, and used only
// when it is a regular file: a pipe, a device, a directory or a socket
// counts as a file that cannot be opened. The path (symbolic links
// followed) is checked before the open, since opening a device or a pipe
// can have effects of its own, and the descriptor after it: it must be the
// very file that was checked, so nothing put in its place in between is
// read. The open stays non-blocking for a pipe swapped in at that moment.
#pragma once

#include <cstdio>

namespace nsw {

// The descriptor, or -1 with errno as stat(2) or open(2) left it, or EINVAL
// for a file that is not a regular file (or no longer the one checked). The
// caller closes the descriptor.
int open_regular_file(const char* path) noexcept;

// The same file as a stream for reading; null with errno (ENOMEM when the
// stream cannot be made). The caller closes it with fclose.
std::FILE* fopen_regular_file(const char* path) noexcept;

}  // namespace nsw
