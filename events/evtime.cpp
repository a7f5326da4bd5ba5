/*
 * Does plain field arithmetic on seconds and nanoseconds: sums and differences keep their
 * nanoseconds within 0 to 999999999 only when both operands do, since each corrects by one second
 * at most.
 */
#include <nsw/events/evtime.h>

namespace nsw {

namespace {

constexpr long kNanosecondsPerSecond = 1000000000;
constexpr long kNanosecondsPerMicrosecond = 1000;

}  // namespace

timespec evConsTime(time_t sec, long nsec) {
  timespec ts{};
  ts.tv_sec = sec;
  ts.tv_nsec = nsec;
  return ts;
}

timespec evAddTime(timespec a, timespec b) {
  timespec sum = evConsTime(a.tv_sec + b.tv_sec, a.tv_nsec + b.tv_nsec);
  if (sum.tv_nsec >= kNanosecondsPerSecond) {
    // 1.7 s plus 2.6 s first gives 3 s and 1300000000 ns, which becomes 4 s and 300000000 ns.
    sum.tv_sec++;
    sum.tv_nsec -= kNanosecondsPerSecond;
  }
  return sum;
}

timespec evSubTime(timespec a, timespec b) {
  timespec difference = evConsTime(a.tv_sec - b.tv_sec, 0);
  if (a.tv_nsec >= b.tv_nsec) {
    difference.tv_nsec = a.tv_nsec - b.tv_nsec;
  } else {
    // The borrow keeps the nanoseconds positive, so a negative result carries its sign in the
    // seconds alone: 1.0 s minus 1.5 s gives -1 s and 500000000 ns, meaning -0.5 s.
    difference.tv_sec--;
    difference.tv_nsec = kNanosecondsPerSecond + a.tv_nsec - b.tv_nsec;
  }
  return difference;
}

int evCmpTime(timespec a, timespec b) {
  // Compared, not subtracted: a difference of two far-apart values could
  // overflow.
  if (a.tv_sec != b.tv_sec) {
    return a.tv_sec < b.tv_sec ? -1 : 1;
  }
  if (a.tv_nsec != b.tv_nsec) {
    return a.tv_nsec < b.tv_nsec ? -1 : 1;
  }
  return 0;
}

timespec evNowTime() {
  timeval now{};
  if (gettimeofday(&now, nullptr) < 0) {
    return evConsTime(0, 0);
  }
  return evTimeSpec(now);
}

timespec evTimeSpec(timeval tv) {
  return evConsTime(tv.tv_sec, tv.tv_usec * kNanosecondsPerMicrosecond);
}

timeval evTimeVal(timespec ts) {
  timeval tv{};
  tv.tv_sec = ts.tv_sec;
  // Integer division truncates toward zero.
  tv.tv_usec = ts.tv_nsec / kNanosecondsPerMicrosecond;
  return tv;
}

iovec evConsIovec(void* base, std::size_t length) {
  iovec entry{};
  entry.iov_base = base;
  entry.iov_len = length;
  return entry;
}

}  // namespace nsw
