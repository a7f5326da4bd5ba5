/*
 * Checks the time helpers against fixed values and the current time against clock_gettime. Results
 * are compared field by field, so a value with the right total but another split of seconds and
 * nanoseconds fails.
 */
#include <nsw/events/evtime.h>

#include <gtest/gtest.h>

#include "tests/events/event_test_util.h"

namespace nsw {
namespace {

using test::same;
using test::ts;

struct ArithmeticCase {
  timespec a;
  timespec b;
  timespec sum;         // evAddTime(a, b)
  timespec difference;  // evSubTime(a, b)
  int order;            // evCmpTime(a, b)
};

// A negative difference borrows a second to keep its nanoseconds non-negative: 4 s 250 ns minus 4
// s 251 ns gives -1 s and 999999999 ns, which together mean -1 ns. In the last row the nanoseconds
// add up to 2400000000, and the single carry leaves 1400000000.
TEST(EvTime, Arithmetic) {
  const ArithmeticCase cases[] = {
      // a              b                  a + b              a - b
      {ts(1, 600000000), ts(0, 500000000), ts(2, 100000000), ts(1, 100000000),
       1},
      {ts(2, 100000000), ts(0, 500000000), ts(2, 600000000), ts(1, 600000000),
       1},
      {ts(3, 0), ts(2, 999999999), ts(5, 999999999), ts(0, 1), 1},
      {ts(2, 999999999), ts(3, 0), ts(5, 999999999), ts(-1, 999999999), -1},
      {ts(4, 250), ts(4, 250), ts(8, 500), ts(0, 0), 0},
      {ts(4, 250), ts(4, 251), ts(8, 501), ts(-1, 999999999), -1},
      {ts(0, 999999999), ts(0, 1), ts(1, 0), ts(0, 999999998), 1},
      {ts(0, 500000000), ts(0, 500000000), ts(1, 0), ts(0, 0), 0},
      {ts(0, 0), ts(0, 0), ts(0, 0), ts(0, 0), 0},
      // Only one carry: operands that are not normalised stay so.
      {ts(1, 1500000000), ts(0, 900000000), ts(2, 1400000000), ts(1, 600000000),
       1},
  };
  for (const ArithmeticCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " and " << c.b);
    EXPECT_PRED2(same, evAddTime(c.a, c.b), c.sum);
    EXPECT_PRED2(same, evSubTime(c.a, c.b), c.difference);
    EXPECT_EQ(evCmpTime(c.a, c.b), c.order);
    // Swapping the operands must flip the sign, and equal times must give 0 both ways.
    EXPECT_EQ(evCmpTime(c.b, c.a), -c.order);
  }
}

TEST(EvTime, ConsTimeDoesNotNormalise) {
  EXPECT_PRED2(same, evConsTime(1, 1500000000), ts(1, 1500000000));
  EXPECT_EQ(evConsTime(-3, -7).tv_sec, -3);
  EXPECT_EQ(evConsTime(-3, -7).tv_nsec, -7);
}

// Going to timeval divides the nanoseconds by 1000 and drops the rest: 1999 gives 1, 999 gives 0.
// The way back multiplies, so 7 microseconds become 7000 ns.
TEST(EvTime, ConversionsWithTimeval) {
  struct {
    timespec given;
    timeval val;
  } const to_timeval[] = {
      {ts(5, 1999), {5, 1}},           {ts(5, 999), {5, 0}},
      {ts(5, 999999999), {5, 999999}}, {ts(0, 0), {0, 0}},
      {ts(-2, -1500), {-2, -1}},  // truncated toward zero
  };
  for (const auto& c : to_timeval) {
    SCOPED_TRACE(c.given);
    const timeval tv = evTimeVal(c.given);
    EXPECT_EQ(tv.tv_sec, c.val.tv_sec);
    EXPECT_EQ(tv.tv_usec, c.val.tv_usec);
  }
  EXPECT_PRED2(same, evTimeSpec({5, 7}), ts(5, 7000));
  EXPECT_PRED2(same, evTimeSpec({9, 999999}), ts(9, 999999000));
}

TEST(EvTime, NowIsTheTimeOfDay) {
  timespec clock{};
  ASSERT_EQ(clock_gettime(CLOCK_REALTIME, &clock), 0);
  const timespec now = evNowTime();
  EXPECT_GE(now.tv_nsec, 0);
  EXPECT_LT(now.tv_nsec, 1000000000);
  EXPECT_EQ(now.tv_nsec % 1000, 0) << "microseconds from gettimeofday";
  EXPECT_LE(evCmpTime(evSubTime(now, clock), ts(1, 0)), 0);
  // now holds whole microseconds, so it can fall up to 999 ns before the clock reading taken
  // earlier; the 1000 ns allowance covers that.
  EXPECT_GE(evCmpTime(now, evSubTime(clock, ts(0, 1000))), 0);
}

TEST(EvTime, ConsIovec) {
  char data[8];
  const iovec entry = evConsIovec(data, sizeof data);
  EXPECT_EQ(entry.iov_base, data);
  EXPECT_EQ(entry.iov_len, sizeof data);
}

}  // namespace
}  // namespace nsw
