// Time values (timespec) and their arithmetic, conversions to and from
// timeval, and scatter/gather vector entries.
#pragma once

#include <sys/time.h>
#include <sys/uio.h>
#include <time.h>

#include <cstddef>

namespace nsw {

// (sec, nsec) as given, not normalised.
timespec evConsTime(time_t sec, long nsec);
// a + b with one carry of the nanoseconds.
timespec evAddTime(timespec a, timespec b);
// a - b with one borrow of the nanoseconds.
timespec evSubTime(timespec a, timespec b);
// -1, 0 or 1.
int evCmpTime(timespec a, timespec b);
// The time of day; the zero time when it cannot be read.
timespec evNowTime();
timespec evTimeSpec(timeval tv);
timeval evTimeVal(timespec ts);
iovec evConsIovec(void* base, std::size_t length);

}  // namespace nsw
