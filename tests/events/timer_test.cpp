// One-shot, periodic and idle timers, with due times checked against the
// context's clock.
#include <errno.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <nsw/events/event_library.h>
#include "tests/events/event_test_util.h"

namespace nsw {
namespace {

using test::EventTest;
using test::ts;

// One timer callback's view: when it ran (by the context's clock), what it
// was told, and an action to run inside the callback.
struct Firing {
  timespec at;
  timespec due;
  timespec inter;
};

struct TimerLog {
  std::vector<Firing> firings;
  std::function<void(evContext)> action;
};

void log_timer(evContext ctx, void* uap, timespec due, timespec inter) {
  auto* log = static_cast<TimerLog*>(uap);
  log->firings.push_back({evLastEventTime(ctx), due, inter});
  if (log->action) {
    log->action(ctx);
  }
}

MATCHER_P3(FiredAt, at, due, inter, "") {
  return test::same(arg.at, at) && test::same(arg.due, due) &&
         test::same(arg.inter, inter);
}

class TimerTest : public EventTest {
 protected:
  // Dispatches everything that is due at the clock's time `at`.
  int run_at(timespec at) {
    clock_.now = at;
    return dispatch_all();
  }
};

TEST_F(TimerTest, OneShotFiresOnceAtItsDueTime) {
  TimerLog log;
  ASSERT_EQ(
      evSetTimer(ctx_, log_timer, &log, ts(1000, 500000000), ts(0, 0), nullptr),
      0);
  EXPECT_EQ(run_at(ts(1000, 499999999)), 0);
  errno = 0;
  evEvent ev = nullptr;
  EXPECT_EQ(evGetNext(ctx_, &ev, EV_POLL), -1);
  EXPECT_EQ(errno, EWOULDBLOCK);
  EXPECT_EQ(run_at(ts(1000, 500000000)), 1);
  EXPECT_EQ(run_at(ts(2000, 0)), 0);
  EXPECT_THAT(log.firings,
              ::testing::ElementsAre(
                  FiredAt(ts(1000, 500000000), ts(1000, 500000000), ts(0, 0))));
  // Nothing left: waiting would never end.
  errno = 0;
  EXPECT_EQ(evGetNext(ctx_, &ev, EV_WAIT), -1);
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(TimerTest, ZeroDueMeansNow) {
  TimerLog log;
  clock_.now = ts(1234, 5);
  ASSERT_EQ(evSetTimer(ctx_, log_timer, &log, ts(0, 0), ts(0, 0), nullptr), 0);
  EXPECT_EQ(dispatch_all(), 1);
  ASSERT_EQ(log.firings.size(), 1u);
  EXPECT_TRUE(test::same(log.firings[0].due, ts(1234, 5)));
}

// A periodic timer taken 0.3 s late is due again one interval after the
// time it was taken, and fires once, not twice to catch up.
TEST_F(TimerTest, PeriodicTimerIsRearmedFromTheTimeItWasTaken) {
  TimerLog log;
  ASSERT_EQ(evSetTimer(ctx_, log_timer, &log, ts(1002, 0), ts(2, 0), nullptr),
            0);
  EXPECT_EQ(run_at(ts(1002, 300000000)), 1);
  EXPECT_EQ(run_at(ts(1004, 299999999)), 0);
  EXPECT_EQ(run_at(ts(1010, 0)), 1);
  EXPECT_THAT(log.firings,
              ::testing::ElementsAre(
                  FiredAt(ts(1002, 300000000), ts(1002, 0), ts(2, 0)),
                  FiredAt(ts(1010, 0), ts(1004, 300000000), ts(2, 0))));
}

// The wait for a timer: select sleeps the difference the clock shows, and a
// wake-up before the due time waits again for what is left.
TEST_F(TimerTest, EarlyWakeUpWaitsAgainForTheRest) {
  TimerLog log;
  ASSERT_EQ(
      evSetTimer(ctx_, log_timer, &log, ts(1000, 2000000), ts(0, 0), nullptr),
      0);
  clock_.upcoming = {ts(1000, 0), ts(1000, 1500000), ts(1000, 2000000)};
  trace(4);
  evEvent ev = nullptr;
  ASSERT_EQ(evGetNext(ctx_, &ev, EV_WAIT), 0);
  evDispatch(ctx_, ev);
  EXPECT_EQ(trace_.take(),
            "pselect(0, 0x0, 0x0, 0x0, 0.002000000)\n"
            "select() returns 0 (err: none)\n"
            "pselect(0, 0x0, 0x0, 0x0, 0.000500000)\n"
            "select() returns 0 (err: none)\n");
  ASSERT_EQ(log.firings.size(), 1u);
  EXPECT_TRUE(test::same(log.firings[0].at, ts(1000, 2000000)));
}

void count_file(evContext, void* uap, int, int) { ++*static_cast<int*>(uap); }

// A due timer does not skip the select: it polls without waiting, the timer
// comes first and the readiness found is handed out after it, from that
// same select.
TEST_F(TimerTest, DueTimerPollsOnceAndTheReadinessFollowsIt) {
  TimerLog log;
  int files = 0;
  auto [a, b] = test::unix_pair();
  ASSERT_EQ(write(b.get(), "x", 1), 1);
  ASSERT_EQ(evSelectFD(ctx_, a.get(), EV_READ, count_file, &files, nullptr), 0);
  ASSERT_EQ(evSetTimer(ctx_, log_timer, &log, ts(999, 0), ts(0, 0), nullptr),
            0);
  trace(4);
  evEvent ev = nullptr;
  ASSERT_EQ(evGetNext(ctx_, &ev, EV_WAIT), 0);
  evDispatch(ctx_, ev);
  EXPECT_EQ(log.firings.size(), 1u);
  EXPECT_EQ(files, 0);
  char bit[32];
  std::snprintf(bit, sizeof bit, "%#lx", 1UL << a.get());
  EXPECT_EQ(trace_.take(), "pselect(" + std::to_string(a.get() + 1) + ", " +
                               bit + ", 0x0, 0x0, 0.000000000)\n" +
                               "select() returns 1 (err: none)\n");
  ASSERT_EQ(evGetNext(ctx_, &ev, EV_POLL), 0);
  evDispatch(ctx_, ev);
  EXPECT_EQ(files, 1);
  EXPECT_EQ(trace_.take(), "");
}

TEST_F(TimerTest, EqualDueTimesAreBothDeliveredAndResetReorders) {
  TimerLog first;
  TimerLog second;
  TimerLog third;
  evTimerID late = nullptr;
  ASSERT_EQ(evSetTimer(ctx_, log_timer, &first, ts(1001, 0), ts(0, 0), nullptr),
            0);
  ASSERT_EQ(
      evSetTimer(ctx_, log_timer, &second, ts(1001, 0), ts(0, 0), nullptr), 0);
  ASSERT_EQ(evSetTimer(ctx_, log_timer, &third, ts(1003, 0), ts(0, 0), &late),
            0);
  ASSERT_EQ(evResetTimer(ctx_, late, log_timer, &third, ts(1000, 500000000),
                         ts(0, 0)),
            0);
  EXPECT_EQ(run_at(ts(1000, 500000000)), 1);
  EXPECT_EQ(third.firings.size(), 1u);
  clock_.now = ts(1001, 0);
  EXPECT_EQ(dispatch_next(), 0);
  EXPECT_EQ(first.firings.size() + second.firings.size(), 1u);
  EXPECT_EQ(dispatch_next(), 0);
  EXPECT_EQ(first.firings.size(), 1u);
  EXPECT_EQ(second.firings.size(), 1u);
}

// Within one second the nanoseconds decide, whichever timer was set first.
TEST_F(TimerTest, TimersOneNanosecondApartFireInDueOrder) {
  const timespec earlier = ts(1001, 500000000);
  const timespec later = ts(1001, 500000001);
  for (const auto& [first, second] :
       {std::pair(earlier, later), std::pair(later, earlier)}) {
    SCOPED_TRACE(first.tv_nsec);
    TimerLog log;
    ASSERT_EQ(evSetTimer(ctx_, log_timer, &log, first, ts(0, 0), nullptr), 0);
    ASSERT_EQ(evSetTimer(ctx_, log_timer, &log, second, ts(0, 0), nullptr), 0);
    EXPECT_EQ(run_at(ts(1002, 0)), 2);
    EXPECT_THAT(log.firings,
                ::testing::ElementsAre(FiredAt(ts(1002, 0), earlier, ts(0, 0)),
                                       FiredAt(ts(1002, 0), later, ts(0, 0))));
  }
}

// Callbacks that clear their own timer, clear another, reset another and set
// a new one: the running timer goes once the callback returns, even though
// it was periodic.
TEST_F(TimerTest, CallbackMayChangeEveryTimerIncludingItsOwn) {
  TimerLog running;
  TimerLog cleared;
  TimerLog moved;
  TimerLog added;
  evTimerID self = nullptr;
  evTimerID other = nullptr;
  evTimerID later = nullptr;
  ASSERT_EQ(evSetTimer(ctx_, log_timer, &running, ts(1001, 0), ts(1, 0), &self),
            0);
  ASSERT_EQ(
      evSetTimer(ctx_, log_timer, &cleared, ts(1001, 0), ts(1, 0), &other), 0);
  ASSERT_EQ(evSetTimer(ctx_, log_timer, &moved, ts(1005, 0), ts(0, 0), &later),
            0);
  running.action = [&](evContext ctx) {
    EXPECT_EQ(evClearTimer(ctx, self), 0);
    EXPECT_EQ(evClearTimer(ctx, other), 0);
    EXPECT_EQ(
        evResetTimer(ctx, later, log_timer, &moved, ts(1002, 0), ts(0, 0)), 0);
    EXPECT_EQ(
        evSetTimer(ctx, log_timer, &added, ts(1003, 0), ts(0, 0), nullptr), 0);
  };
  cleared.action = running.action;  // whichever of the two runs first
  trace(8);
  EXPECT_EQ(run_at(ts(1001, 0)), 1);
  EXPECT_THAT(trace_.take(),
              ::testing::HasSubstr("deferring delete of timer (executing)\n"));
  EXPECT_EQ(running.firings.size() + cleared.firings.size(), 1u);
  if (cleared.firings.size() == 1) {
    std::swap(self, other);
  }
  EXPECT_EQ(run_at(ts(1002, 0)), 1);
  EXPECT_EQ(moved.firings.size(), 1u);
  EXPECT_EQ(run_at(ts(1100, 0)), 1);
  EXPECT_EQ(added.firings.size(), 1u);
  EXPECT_EQ(running.firings.size() + cleared.firings.size(), 1u);
}

std::string hex(const void* pointer) {
  char text[32];
  std::snprintf(text, sizeof text, "%#" PRIxPTR,
                reinterpret_cast<std::uintptr_t>(pointer));
  return text;
}

std::string pointer(const void* p) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", p);
  return text;
}

TEST_F(TimerTest, EveryChangeIsTracedWithTheTimerList) {
  TimerLog log;
  trace(8);
  evTimerID id = nullptr;
  ASSERT_EQ(
      evSetTimer(ctx_, log_timer, &log, ts(1000, 500000000), ts(3, 7), &id), 0);
  const std::string func = hex(reinterpret_cast<void*>(log_timer));
  EXPECT_EQ(trace_.take(), "evSetTimer(ctx " + hex(ctx_) + ", func " + func +
                               ", uap " + hex(&log) +
                               ", due 1000.500000000, inter 3.000000007)\n"
                               "timers after evSetTimer:\n"
                               "  func " +
                               pointer(reinterpret_cast<void*>(log_timer)) +
                               ", uap " + pointer(&log) +
                               ", due 1000.500000000, inter 3.000000007\n");
  ASSERT_EQ(evClearTimer(ctx_, id), 0);
  EXPECT_EQ(trace_.take(), "timers after evClearTimer:\n");
  trace(7);
  ASSERT_EQ(evSetTimer(ctx_, log_timer, &log, ts(1, 0), ts(0, 0), &id), 0);
  EXPECT_THAT(trace_.take(), ::testing::Not(::testing::HasSubstr("after")));
  // Its dispatch, after the poll that a due timer still makes.
  trace(5);
  EXPECT_EQ(dispatch_next(), 0);
  EXPECT_EQ(trace_.take(),
            "pselect(0, 0x0, 0x0, 0x0, 0.000000000)\n"
            "select() returns 0 (err: none)\n"
            "Dispatch.Timer: func " +
                func + ", uap " + hex(&log) + "\n");
}

// maxIdle 30 s, set at 1000 and touched at 1010: at 1030 the timer moves to
// 1040 without a call; with no more activity the callback runs at 1040 with
// maxIdle as its interval, and the timer is gone.
TEST_F(TimerTest, IdleTimerFiresOnlyAfterAQuietPeriod) {
  TimerLog log;
  evTimerID idle = nullptr;
  ASSERT_EQ(evSetIdleTimer(ctx_, log_timer, &log, ts(30, 0), &idle), 0);
  EXPECT_EQ(run_at(ts(1010, 0)), 0);  // lastEventTime is now 1010
  EXPECT_EQ(evTouchIdleTimer(ctx_, idle), 0);
  EXPECT_EQ(run_at(ts(1030, 0)), 1);  // the carrier timer, re-armed
  EXPECT_TRUE(log.firings.empty());
  EXPECT_EQ(run_at(ts(1039, 999999999)), 0);
  EXPECT_EQ(run_at(ts(1040, 0)), 1);
  EXPECT_THAT(log.firings, ::testing::ElementsAre(
                               FiredAt(ts(1040, 0), ts(1040, 0), ts(30, 0))));
  EXPECT_EQ(run_at(ts(2000, 0)), 0);
}

// An idle timer's own callback may clear it (as a session does when it
// closes on a timeout) or reset it (it then lives on).
TEST_F(TimerTest, IdleCallbackMayClearOrResetItsOwnTimer) {
  TimerLog clearing;
  TimerLog resetting;
  evTimerID clearingID = nullptr;
  evTimerID resettingID = nullptr;
  ASSERT_EQ(evSetIdleTimer(ctx_, log_timer, &clearing, ts(5, 0), &clearingID),
            0);
  ASSERT_EQ(
      evSetIdleTimer(ctx_, log_timer, &resetting, ts(10, 0), &resettingID), 0);
  clearing.action = [&](evContext ctx) {
    EXPECT_EQ(evClearIdleTimer(ctx, clearingID), 0);
  };
  resetting.action = [&](evContext ctx) {
    if (resetting.firings.size() == 1) {
      EXPECT_EQ(
          evResetIdleTimer(ctx, resettingID, log_timer, &resetting, ts(20, 0)),
          0);
    }
  };
  EXPECT_EQ(run_at(ts(1005, 0)), 1);
  EXPECT_EQ(run_at(ts(1010, 0)), 1);
  EXPECT_EQ(run_at(ts(1029, 0)), 0);
  EXPECT_EQ(run_at(ts(1030, 0)), 1);
  EXPECT_EQ(run_at(ts(1100, 0)), 0);
  EXPECT_EQ(clearing.firings.size(), 1u);
  EXPECT_THAT(
      resetting.firings,
      ::testing::ElementsAre(FiredAt(ts(1010, 0), ts(1010, 0), ts(10, 0)),
                             FiredAt(ts(1030, 0), ts(1030, 0), ts(20, 0))));
}

// Timers and idle timers still pending when the context goes are released
// with it (the sanitizer build reports a record left behind).
TEST_F(TimerTest, ClearedIdleTimerNeverFiresAndDestroyReleasesTheRest) {
  TimerLog log;
  evTimerID idle = nullptr;
  ASSERT_EQ(evSetIdleTimer(ctx_, log_timer, &log, ts(5, 0), &idle), 0);
  ASSERT_EQ(evClearIdleTimer(ctx_, idle), 0);
  EXPECT_EQ(run_at(ts(1100, 0)), 0);
  EXPECT_TRUE(log.firings.empty());
  ASSERT_EQ(evSetIdleTimer(ctx_, log_timer, &log, ts(5, 0), &idle), 0);
  ASSERT_EQ(evSetTimer(ctx_, log_timer, &log, ts(1200, 0), ts(0, 0), nullptr),
            0);
}

}  // namespace
}  // namespace nsw
