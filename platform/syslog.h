// The classic system-log interface. Each message becomes one datagram
// "<pri>Mmm dd hh:mm:ss tag[pid]: message", sent to the local log socket
// "/dev/log" when one exists when the log's socket is opened, and to UDP
// port 514 of the local host otherwise. Priorities, facilities and options
// are the host's LOG_* values.
// The log state (socket, tag, options, facility, mask) is process-wide and
// guarded by a lock: threads may log at once, and each message goes out
// whole. No call reports an error, and none changes errno.
//
// The formats are checked as printf formats ("printf", not "gnu_printf",
// which clang does not know). GCC with -Wpedantic reports "%m" in a checked
// format as an extension; code built that way can log strerror(errno) with
// "%s" instead, which prints the same text.
#pragma once

#include <syslog.h>

#include <cstdarg>

namespace nsw {

// Sets the tag (when `ident` is not null; the pointer is kept, not the text,
// so it must stay valid while messages are logged), replaces the options
// (LOG_PID, LOG_NDELAY, LOG_PERROR) and sets the default facility (when
// `facility` is nonzero and a valid facility). With LOG_NDELAY the socket is
// opened now rather than at the first message; an open socket is connected.
void openlog(const char* ident, int options, int facility);
// The same as vsyslog with the arguments after `format`.
void syslog(int priority, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// Logs one message unless its level is masked out or `priority` holds bits
// that are neither level nor facility. "%m" in `format` stands for the text
// of errno at the call. The message is cut to 2047 bytes in all; with
// LOG_PERROR it is also written, with a newline, to standard error.
void vsyslog(int priority, const char* format, va_list args)
    __attribute__((format(printf, 2, 0)));
// Closes the socket; the next message opens it again.
void closelog();
// Returns the previous mask; a mask of 0 changes nothing.
int setlogmask(int mask);

}  // namespace nsw
