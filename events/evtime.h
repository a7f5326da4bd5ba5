// Time values (timespec) and their arithmetic, conversions to and from
// timeval, and scatter/gather vector entries. None of them keeps state.
#pragma once

#include <sys/time.h>
#include <sys/uio.h>
#include <time.h>

#include <cstddef>

namespace nsw {

// (sec, nsec) as given, not normalised.
timespec evConsTime(time_t sec, long nsec);
// a + b; when the nanoseconds reach one second, one second is carried (only
// one: the operands are expected to be normalised).
timespec evAddTime(timespec a, timespec b);
// a - b; when b has more nanoseconds than a, one second is borrowed.
timespec evSubTime(timespec a, timespec b);
// -1, 0 or 1 as a is before, equal to or after b (seconds first, then
// nanoseconds).
int evCmpTime(timespec a, timespec b);
// The time of day from gettimeofday; the zero time when it cannot be read.
timespec evNowTime();
// (seconds, microseconds * 1000).
timespec evTimeSpec(timeval tv);
// (seconds, nanoseconds / 1000, truncated toward zero).
timeval evTimeVal(timespec ts);
// The vector entry (base, length).
iovec evConsIovec(void* base, std::size_t length);

}  // namespace nsw
