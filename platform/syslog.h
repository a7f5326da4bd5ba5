// The classic system-log interface. Each message becomes one UDP datagram
// "<pri>Mmm dd hh:mm:ss tag[pid]: message" sent to port 514 of the local
// host. Priorities, facilities and options are the host's LOG_* values.
#pragma once

#include <syslog.h>

#include <cstdarg>

namespace nsw {

void openlog(const char* ident, int options, int facility);
void syslog(int priority, const char* format, ...)
    __attribute__((format(gnu_printf, 2, 3)));
void vsyslog(int priority, const char* format, va_list args)
    __attribute__((format(gnu_printf, 2, 0)));
void closelog();
// Returns the previous mask; a mask of 0 changes nothing.
int setlogmask(int mask);

}  // namespace nsw
