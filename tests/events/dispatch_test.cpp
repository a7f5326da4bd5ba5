// Contexts, descriptor selections and the choice of the next event.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cinttypes>
#include <string>
#include <vector>

#include <nsw/events/event_library.h>
#include "tests/events/event_test_util.h"

namespace nsw {
namespace {

using test::EventTest;
using test::Fd;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

std::pair<Fd, Fd> make_pipe() {
  int fds[2] = {-1, -1};
  EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
  return {Fd(fds[0]), Fd(fds[1])};
}

void make_readable(int writeEnd) { ASSERT_EQ(write(writeEnd, "x", 1), 1); }

// What File callbacks saw, and what they were asked to do.
struct FileLog {
  std::vector<std::pair<int, int>> calls;  // (fd, ready mask)
  evFileID deselectInCallback = nullptr;   // deselected by the first call
};

void log_file(evContext ctx, void* uap, int fd, int evmask) {
  auto* log = static_cast<FileLog*>(uap);
  log->calls.emplace_back(fd, evmask);
  if (log->deselectInCallback != nullptr) {
    EXPECT_EQ(evDeselectFD(ctx, log->deselectInCallback), 0);
    log->deselectInCallback = nullptr;
  }
}

TEST_F(EventTest, SelectRejectsBadMasksAndDescriptors) {
  auto [readEnd, writeEnd] = make_pipe();
  struct Case {
    int fd;
    int mask;
    int error;
  };
  const Case cases[] = {
      {readEnd.get(), 0, EINVAL},
      {readEnd.get(), 8, EINVAL},
      {readEnd.get(), EV_READ | 16, EINVAL},
      {-1, EV_READ, EINVAL},
      {FD_SETSIZE, EV_READ, EINVAL},
      {FD_SETSIZE - 2, EV_READ, EBADF},  // not open
  };
  FileLog log;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fd);
    SCOPED_TRACE(c.mask);
    errno = 0;
    EXPECT_EQ(evSelectFD(ctx_, c.fd, c.mask, log_file, &log, nullptr), -1);
    EXPECT_EQ(errno, c.error);
  }
  EXPECT_EQ(evHighestFD(ctx_), FD_SETSIZE - 1);
  EXPECT_FALSE(test::is_nonblocking(readEnd.get()));
  errno = 0;
  EXPECT_EQ(evDeselectFD(ctx_, nullptr), -1);
  EXPECT_EQ(errno, EINVAL);
}

TEST_F(EventTest, HighestDescriptorIsSelectedAndReported) {
  auto [readEnd, writeEnd] = make_pipe();
  const int highest = evHighestFD(ctx_);
  ASSERT_EQ(dup2(readEnd.get(), highest), highest);
  Fd atLimit(highest);
  FileLog log;
  ASSERT_EQ(evSelectFD(ctx_, highest, EV_READ, log_file, &log, nullptr), 0);
  make_readable(writeEnd.get());
  trace(4);
  evEvent ev = nullptr;
  ASSERT_EQ(evGetNext(ctx_, &ev, EV_WAIT), 0);
  evDispatch(ctx_, ev);
  EXPECT_THAT(log.calls, ElementsAre(std::pair(highest, EV_READ)));
  EXPECT_EQ(trace_.take(), "pselect(" + std::to_string(highest + 1) +
                               ", 0x0, 0x0, 0x0, -1.-00000001)\n"
                               "select() returns 1 (err: none)\n");
}

TEST_F(EventTest, DisjointSelectionsOfOneDescriptorGetTheirOwnEvents) {
  auto [a, b] = test::unix_pair();
  FileLog readLog;
  FileLog writeLog;
  ASSERT_EQ(evSelectFD(ctx_, a.get(), EV_READ, log_file, &readLog, nullptr), 0);
  ASSERT_EQ(evSelectFD(ctx_, a.get(), EV_WRITE, log_file, &writeLog, nullptr),
            0);
  errno = 0;
  EXPECT_EQ(evSelectFD(ctx_, a.get(), EV_READ | EV_EXCEPT, log_file, &readLog,
                       nullptr),
            -1);
  EXPECT_EQ(errno, ETOOMANYREFS);
  make_readable(b.get());
  evEvent first = nullptr;
  evEvent second = nullptr;
  ASSERT_EQ(evGetNext(ctx_, &first, EV_POLL), 0);
  ASSERT_EQ(evGetNext(ctx_, &second, EV_POLL), 0);
  evDispatch(ctx_, first);
  evDispatch(ctx_, second);
  EXPECT_THAT(readLog.calls, ElementsAre(std::pair(a.get(), EV_READ)));
  EXPECT_THAT(writeLog.calls, ElementsAre(std::pair(a.get(), EV_WRITE)));
}

TEST_F(EventTest, LastDeselectionRestoresTheBlockingMode) {
  for (const bool wasNonBlocking : {false, true}) {
    SCOPED_TRACE(wasNonBlocking);
    auto [a, b] = test::unix_pair();
    if (wasNonBlocking) {
      ASSERT_EQ(fcntl(a.get(), F_SETFL, O_NONBLOCK), 0);
    }
    FileLog log;
    evFileID reading = nullptr;
    evFileID writing = nullptr;
    ASSERT_EQ(evSelectFD(ctx_, a.get(), EV_READ, log_file, &log, &reading), 0);
    ASSERT_EQ(evSelectFD(ctx_, a.get(), EV_WRITE, log_file, &log, &writing), 0);
    EXPECT_TRUE(test::is_nonblocking(a.get()));
    ASSERT_EQ(evDeselectFD(ctx_, reading), 0);
    EXPECT_TRUE(test::is_nonblocking(a.get()));
    ASSERT_EQ(evDeselectFD(ctx_, writing), 0);
    EXPECT_EQ(test::is_nonblocking(a.get()), wasNonBlocking);
  }
}

TEST_F(EventTest, ClosedDescriptorIsStillDeselected) {
  auto [a, b] = test::unix_pair();
  FileLog log;
  evFileID id = nullptr;
  ASSERT_EQ(evSelectFD(ctx_, a.get(), EV_READ, log_file, &log, &id), 0);
  a.reset();
  EXPECT_EQ(evDeselectFD(ctx_, id), 0);
  // Nothing is selected any more.
  evEvent ev = nullptr;
  errno = 0;
  EXPECT_EQ(evGetNext(ctx_, &ev, EV_WAIT), -1);
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(EventTest, OptionsNeedExactlyOneWaitMode) {
  for (const int options : {0, EV_NULL, EV_POLL | EV_WAIT}) {
    evEvent ev = nullptr;
    errno = 0;
    EXPECT_EQ(evGetNext(ctx_, &ev, options), -1) << options;
    EXPECT_EQ(errno, EINVAL) << options;
  }
  evEvent ev = nullptr;
  errno = 0;
  EXPECT_EQ(evGetNext(ctx_, &ev, EV_POLL), -1);
  EXPECT_EQ(errno, EWOULDBLOCK);
  errno = 0;
  EXPECT_EQ(evMainLoop(ctx_), -1);
  EXPECT_EQ(errno, ENOENT);
}

// Three descriptors ready at once come out of one select, newest selection
// first, and the scan resumes where it stopped.
TEST_F(EventTest, OneSelectServesEveryReadyDescriptorInRotation) {
  std::vector<std::pair<Fd, Fd>> pipes;
  FileLog log;
  for (int i = 0; i < 3; i++) {
    pipes.push_back(make_pipe());
    ASSERT_EQ(evSelectFD(ctx_, pipes.back().first.get(), EV_READ, log_file,
                         &log, nullptr),
              0);
    make_readable(pipes.back().second.get());
  }
  trace(4);
  for (int i = 0; i < 3; i++) {
    ASSERT_EQ(dispatch_next(), 0);
  }
  const std::string once = trace_.take();
  EXPECT_EQ(once.find("pselect("), once.rfind("pselect(")) << once;
  EXPECT_THAT(log.calls, ElementsAre(std::pair(pipes[2].first.get(), EV_READ),
                                     std::pair(pipes[1].first.get(), EV_READ),
                                     std::pair(pipes[0].first.get(), EV_READ)));
  // Still readable: the next select finds all three again, and the
  // rotation goes on from the start of the list.
  log.calls.clear();
  ASSERT_EQ(dispatch_next(), 0);
  EXPECT_THAT(log.calls, ElementsAre(std::pair(pipes[2].first.get(), EV_READ)));
}

// A callback that removes its own selection and one whose readiness is
// still pending: the pending readiness is dropped and the next call selects
// afresh.
TEST_F(EventTest, CallbackDeselectingPendingSelectionsDropsTheirReadiness) {
  auto first = make_pipe();
  auto second = make_pipe();
  FileLog log;
  evFileID older = nullptr;
  evFileID newer = nullptr;
  ASSERT_EQ(
      evSelectFD(ctx_, first.first.get(), EV_READ, log_file, &log, &older), 0);
  ASSERT_EQ(
      evSelectFD(ctx_, second.first.get(), EV_READ, log_file, &log, &newer), 0);
  make_readable(first.second.get());
  make_readable(second.second.get());
  evEvent ev = nullptr;
  ASSERT_EQ(evGetNext(ctx_, &ev, EV_POLL), 0);  // the newer selection
  log.deselectInCallback = older;
  evDispatch(ctx_, ev);
  EXPECT_EQ(evDeselectFD(ctx_, newer), 0);
  trace(9);
  errno = 0;
  EXPECT_EQ(evGetNext(ctx_, &ev, EV_POLL), -1);
  EXPECT_EQ(errno, EWOULDBLOCK);
  EXPECT_EQ(trace_.take(),
            "evGetNext: fdCount 0\n"
            "pselect(0, 0x0, 0x0, 0x0, 0.000000000)\n"
            "select() returns 0 (err: none)\n");
  EXPECT_THAT(log.calls, ElementsAre(std::pair(second.first.get(), EV_READ)));
}

// The first of three ready selections removes the one the scan would take
// next, while the oldest is still ready: the scan goes on past the removed
// record (never reading it again) to the oldest, from the same select.
TEST_F(EventTest, CallbackDeselectingTheNextReadySelectionLeavesTheRest) {
  std::vector<std::pair<Fd, Fd>> pipes;
  std::vector<evFileID> ids(3);
  FileLog log;
  for (int i = 0; i < 3; i++) {
    pipes.push_back(make_pipe());
    ASSERT_EQ(evSelectFD(ctx_, pipes[i].first.get(), EV_READ, log_file, &log,
                         &ids[i]),
              0);
    make_readable(pipes[i].second.get());
  }
  log.deselectInCallback = ids[1];
  trace(4);
  EXPECT_EQ(dispatch_next(), 0);
  EXPECT_EQ(dispatch_next(), 0);
  const std::string once = trace_.take();
  EXPECT_EQ(once.find("pselect("), once.rfind("pselect(")) << once;
  EXPECT_THAT(log.calls, ElementsAre(std::pair(pipes[2].first.get(), EV_READ),
                                     std::pair(pipes[0].first.get(), EV_READ)));
}

// A File callback that reads the byte that made its pipe ready.
void drain_and_log(evContext ctx, void* uap, int fd, int evmask) {
  char byte;
  EXPECT_EQ(read(fd, &byte, 1), 1);
  log_file(ctx, uap, fd, evmask);
}

// Readiness spread thin over many selections, so that the scan passes long
// runs of selections with none: it still takes the ready ones in list order
// (newest first) from where it stopped, wraps to the head once, and skips
// readiness dropped by a deselection.
TEST_F(EventTest, SparseReadinessKeepsTheRotationOrder) {
  constexpr int kPipes = 40;
  std::vector<std::pair<Fd, Fd>> pipes;
  std::vector<evFileID> ids(kPipes);
  FileLog log;
  for (int i = 0; i < kPipes; i++) {
    pipes.push_back(make_pipe());
    ASSERT_EQ(evSelectFD(ctx_, pipes[i].first.get(), EV_READ, drain_and_log,
                         &log, &ids[i]),
              0);
  }
  // Makes the pipes ready, dispatches `count` events and returns the pipes
  // they came from.
  auto run = [&](std::vector<int> ready, int count) {
    for (int i : ready) make_readable(pipes[i].second.get());
    log.calls.clear();
    for (int n = 0; n < count; n++) EXPECT_EQ(dispatch_next(), 0);
    std::vector<int> order;
    for (const auto& [fd, mask] : log.calls) {
      for (int i = 0; i < kPipes; i++) {
        if (pipes[i].first.get() == fd) order.push_back(i);
      }
    }
    return order;
  };
  // The scan stops after 38; then one select serves four, going on below
  // 38 and wrapping to the head for 39.
  EXPECT_THAT(run({38}, 1), ElementsAre(38));
  trace(4);
  EXPECT_THAT(run({28, 15, 2, 39}, 4), ElementsAre(28, 15, 2, 39));
  const std::string once = trace_.take();
  EXPECT_EQ(once.find("pselect("), once.rfind("pselect(")) << once;
  // 30's callback removes 20, whose readiness is pending.
  log.deselectInCallback = ids[20];
  EXPECT_THAT(run({30, 20, 10}, 2), ElementsAre(30, 10));
  // Nothing ready below 10: the scan wraps to find 35.
  EXPECT_THAT(run({35}, 1), ElementsAre(35));
  evEvent ev = nullptr;
  errno = 0;
  EXPECT_EQ(evGetNext(ctx_, &ev, EV_POLL), -1);
  EXPECT_EQ(errno, EWOULDBLOCK);
}

std::string hex(const void* pointer) {
  char text[32];
  std::snprintf(text, sizeof text, "%#" PRIxPTR,
                reinterpret_cast<std::uintptr_t>(pointer));
  return text;
}

TEST_F(EventTest, TraceLinesFollowTheLevel) {
  auto [readEnd, writeEnd] = make_pipe();
  FileLog log;
  const int fd = readEnd.get();
  trace(5);
  evFileID id = nullptr;
  ASSERT_EQ(evSelectFD(ctx_, fd, EV_READ, log_file, &log, &id), 0);
  make_readable(writeEnd.get());
  ASSERT_EQ(dispatch_next(), 0);
  ASSERT_EQ(evDeselectFD(ctx_, id), 0);
  const std::string func = hex(reinterpret_cast<void*>(log_file));
  const std::string bit = hex(reinterpret_cast<void*>(std::uintptr_t{1} << fd));
  EXPECT_EQ(trace_.take(),
            "evSelectFD(ctx " + hex(ctx_) + ", fd " + std::to_string(fd) +
                ", mask 0x1, func " + func + ", uap " + hex(&log) + ")\n" +
                "evSelectFD(fd " + std::to_string(fd) +
                ", mask 0x1): new masks: " + bit + " 0x0 0x0\n" + "pselect(" +
                std::to_string(fd + 1) + ", " + bit +
                ", 0x0, 0x0, 0.000000000)\n" +
                "select() returns 1 (err: none)\n" + "Dispatch.File: fd " +
                std::to_string(fd) + ", mask 0x1, func " + func + ", uap " +
                hex(&log) + "\n" + "evDeselectFD(fd " + std::to_string(fd) +
                ", mask 0x1)\n" + "evDeselectFD(fd " + std::to_string(fd) +
                ", mask 0x0): new masks: 0x0 0x0 0x0\n");

  // Below a line's level, or without a stream, nothing is written.
  trace(4);
  ASSERT_EQ(evSelectFD(ctx_, fd, EV_READ, log_file, &log, &id), 0);
  ASSERT_EQ(dispatch_next(), 0);
  const std::string quiet = trace_.take();
  EXPECT_THAT(quiet, Not(HasSubstr("Dispatch.")));
  EXPECT_THAT(quiet, HasSubstr("evSelectFD(ctx"));
  EXPECT_THAT(quiet, HasSubstr("select() returns 1 (err: none)\n"));
  evSetDebug(ctx_, 11, nullptr);
  ASSERT_EQ(dispatch_next(), 0);
  evSetDebug(ctx_, 0, trace_.stream());
  ASSERT_EQ(dispatch_next(), 0);
  EXPECT_EQ(trace_.take(), "");
}

using EventDeathTest = EventTest;

TEST_F(EventDeathTest, DescriptorClosedWhileSelectedStopsTheProcess) {
  auto [readEnd, writeEnd] = make_pipe();
  FileLog log;
  const int fd = readEnd.get();
  ASSERT_EQ(evSelectFD(ctx_, fd, EV_READ, log_file, &log, nullptr), 0);
  readEnd.reset();
  evEvent ev = nullptr;
  EXPECT_DEATH(
      {
        evSetDebug(ctx_, 1, stderr);
        evGetNext(ctx_, &ev, EV_POLL);
      },
      "EBADF: " + std::to_string(fd) + "\n");
}

void on_alarm(int) {}

// SIGALRM interrupts select after a millisecond, without SA_RESTART.
class AlarmInterrupts {
 public:
  AlarmInterrupts() {
    struct sigaction action {};
    action.sa_handler = on_alarm;
    sigaction(SIGALRM, &action, &saved_);
    itimerval once{};
    once.it_value.tv_usec = 1000;
    setitimer(ITIMER_REAL, &once, nullptr);
  }
  ~AlarmInterrupts() {
    itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &saved_, nullptr);
  }

 private:
  struct sigaction saved_ {};
};

void count_timer(evContext, void* uap, timespec, timespec) {
  ++*static_cast<int*>(uap);
}

TEST_F(EventTest, InterruptedSelectGivesANullEventOrStartsOver) {
  auto [readEnd, writeEnd] = make_pipe();
  FileLog log;
  ASSERT_EQ(evSelectFD(ctx_, readEnd.get(), EV_READ, log_file, &log, nullptr),
            0);
  {
    AlarmInterrupts alarm;
    evEvent ev = nullptr;
    ASSERT_EQ(evGetNext(ctx_, &ev, EV_WAIT), 0);
    evDispatch(ctx_, ev);  // a Null event calls nothing
  }
  EXPECT_TRUE(log.calls.empty());

  // With EV_NULL the wait starts over and the timer fires when due.
  int fired = 0;
  ASSERT_EQ(evSetTimer(ctx_, count_timer, &fired, test::ts(1000, 50000000),
                       test::ts(0, 0), nullptr),
            0);
  clock_.upcoming = {test::ts(1000, 0), test::ts(1000, 49000000),
                     test::ts(1000, 50000000)};
  AlarmInterrupts alarm;
  evEvent ev = nullptr;
  ASSERT_EQ(evGetNext(ctx_, &ev, EV_WAIT | EV_NULL), 0);
  evDispatch(ctx_, ev);
  EXPECT_EQ(fired, 1);
}

}  // namespace
}  // namespace nsw
