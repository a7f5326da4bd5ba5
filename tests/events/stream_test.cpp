// Read and write streams moving whole vectors over pipes and sockets.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <nsw/events/detail/records.h>
#include <nsw/events/event_library.h>
#include "tests/events/event_test_util.h"

namespace nsw {
namespace {

using test::EventTest;
using test::Fd;
using test::ts;

// Runs evRead and evWrite streams over pipes and sockets and checks what their callback is told,
// which bytes arrive and what is left registered. A stream moves its data in one or more transfer
// events, and once it has finished it queues a separate Stream event that runs the callback; the
// event counts expected below rest on that split. log_stream records the outcome in the StreamLog
// passed as uap, so that log has to outlive its stream. pattern and entries build the data and cut
// it into vectors, while drain and run_draining keep the receiving end empty so that a blocked
// writer can go on.
struct StreamLog {
  std::vector<std::pair<int, int>> calls;  // (bytes, errno)
  // Optional; runs inside the callback after the call is recorded, which lets a test cancel
  // streams from there.
  std::function<void(evContext)> action;
};

// errno is kept only for a negative result. Otherwise 0 is stored, so a stale errno cannot upset
// the comparison with the expected pair.
void log_stream(evContext ctx, void* uap, int, int bytes) {
  auto* log = static_cast<StreamLog*>(uap);
  log->calls.emplace_back(bytes, bytes < 0 ? errno : 0);
  if (log->action) {
    log->action(ctx);
  }
}

// `size` bytes of a pattern that shows misplaced or repeated pieces.
std::string pattern(std::size_t size) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; i++) {
    // The factor 7 steps through all 26 letters before repeating, and i / 251 shifts the sequence
    // by one letter every 251 bytes, so blocks a multiple of 26 apart still differ. Index 1 gives
    // 'h'; index 251 gives (1757 + 1) % 26 = 16, 'q', where the unshifted sequence would have 'p'.
    text[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  }
  return text;
}

// The vector entries that cut `text` at `cuts`.
std::vector<iovec> entries(std::string& text, std::vector<std::size_t> cuts) {
  // Cuts are ascending offsets into the text: 100 bytes cut at 10 and 60 give entries of 10, 50
  // and 40 bytes. The entries point into the text, which must stay alive and unresized while they
  // are used.
  std::vector<iovec> vector;
  std::size_t start = 0;
  // The end of the text closes the last entry. The list was passed by value, so a caller can use
  // its own cuts again for a second vector.
  cuts.push_back(text.size());
  for (const std::size_t cut : cuts) {
    vector.push_back(evConsIovec(text.data() + start, cut - start));
    start = cut;
  }
  return vector;
}

// Reads whatever is waiting on a non-blocking descriptor.
void drain(int fd, std::string* into) {
  char buffer[65536];
  ssize_t n;
  // Stops at end of file (0) or on an error such as EAGAIN (-1). On a blocking descriptor the last
  // read would hang instead.
  while ((n = read(fd, buffer, sizeof buffer)) > 0) {
    into->append(buffer, static_cast<std::size_t>(n));
  }
}

class StreamTest : public EventTest {
 protected:
  // Dispatches, draining `reader` between events, until the stream has
  // called back; the number of events.
  int run_draining(int reader, std::string* received, const StreamLog& log) {
    int events = 0;
    // Looks at the log before each dispatch, so the loop ends right after the callback; the limit
    // bounds the number of events dispatched.
    while (log.calls.empty() && events < 100000) {
      drain(reader, received);
      if (dispatch_next() == 0) {
        events++;
      }
    }
    // Picks up bytes that arrived after the last drain inside the loop.
    drain(reader, received);
    return events;
  }
};

// Pipes (writev) and sockets (sendmsg) with room for less than the vector:
// the stream writes across many partial writes and reports once.
TEST_F(StreamTest, WriteMovesTheWholeVectorAcrossPartialWrites) {
  struct Case {
    const char* what;
    std::size_t size;
  };
  for (const Case c : {Case{"pipe", 15000}, Case{"socket", 600000}}) {
    SCOPED_TRACE(c.what);
    Fd writer;
    Fd reader;
    if (std::string(c.what) == "pipe") {
      int fds[2];
      ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
      reader.reset(fds[0]);
      writer.reset(fds[1]);
      // The kernel may round the capacity up and returns what it set. With 4096 bytes, 15000 need
      // at least four writes, and the Stream event comes on top, hence more than 3 events below.
      ASSERT_GE(fcntl(writer.get(), F_SETPIPE_SZ, 4096), 4096);
    } else {
      auto [client, server] = test::tcp_pair();
      const int small = 4096;
      setsockopt(client.get(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
      writer = std::move(client);
      reader = std::move(server);
    }
    // Needed by drain, which reads until nothing is left.
    ASSERT_EQ(fcntl(reader.get(), F_SETFL, O_NONBLOCK), 0);
    std::string sent = pattern(c.size);
    // For the pipe the entries hold 1, 4999, 2500 and 7500 bytes, so partial writes end inside
    // entries as well as between them.
    std::vector<iovec> vector = entries(sent, {1, c.size / 3, c.size / 2});
    StreamLog log;
    ASSERT_EQ(
        evWrite(ctx_, writer.get(), vector.data(),
                static_cast<int>(vector.size()), log_stream, &log, nullptr),
        0);
    // Overwrites the caller's array while the stream is still pending; the stream has to work from
    // its own copy of the entries. The bytes in sent are not copied here and stay untouched.
    vector.assign(vector.size(), evConsIovec(nullptr, 0));  // copied
    std::string received;
    EXPECT_GT(run_draining(reader.get(), &received, log), 3);
    EXPECT_THAT(log.calls,
                ::testing::ElementsAre(std::pair(static_cast<int>(c.size), 0)));
    EXPECT_TRUE(received == sent);
    // The writer was in blocking mode before the stream, and the finished stream must leave it so.
    EXPECT_FALSE(test::is_nonblocking(writer.get()));
  }
}

// Each partial write steps over the entries it finished, including one it
// ends exactly at, and shortens the one it ends inside. The stream's own
// copy of the vector shows it: a pipe with room for one entry takes that
// entry whole, then part of the next.
TEST_F(StreamTest, PartialWritesStepOverFinishedEntries) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  Fd reader(fds[0]);
  Fd writer(fds[1]);
  const int room = fcntl(writer.get(), F_SETPIPE_SZ, 4096);
  ASSERT_GE(room, 4096);
  ASSERT_EQ(fcntl(reader.get(), F_SETFL, O_NONBLOCK), 0);
  const auto whole = static_cast<std::size_t>(room);
  std::string sent = pattern(whole + whole + 100);
  std::vector<iovec> vector = entries(sent, {whole});
  StreamLog log;
  evStreamID id = nullptr;
  ASSERT_EQ(
      evWrite(ctx_, writer.get(), vector.data(), 2, log_stream, &log, &id), 0);
  struct Step {
    std::size_t written;  // by the end of this step
    std::size_t length;   // of the entry the stream is at
  };
  std::string received;
  for (const Step step : {Step{whole, whole + 100}, Step{2 * whole, 100}}) {
    SCOPED_TRACE(step.written);
    ASSERT_EQ(dispatch_next(), 0);
    drain(reader.get(), &received);
    ASSERT_EQ(received.size(), step.written);
    EXPECT_EQ(id->cur, id->vector + 1);
    EXPECT_EQ(id->curCount, 1);
    EXPECT_EQ(id->cur->iov_base, sent.data() + step.written);
    EXPECT_EQ(id->cur->iov_len, step.length);
  }
  EXPECT_EQ(run_draining(reader.get(), &received, log), 2);
  EXPECT_THAT(log.calls, ::testing::ElementsAre(
                             std::pair(static_cast<int>(sent.size()), 0)));
  EXPECT_TRUE(received == sent);
}

// More entries than one call takes.
TEST_F(StreamTest, VectorLongerThanOneCallTakes) {
  auto [a, b] = test::unix_pair();
  // One byte per entry, so there are 2 * IOV_MAX + 5 entries and neither side can pass them all to
  // the kernel in fewer than three calls.
  std::string sent = pattern(2 * IOV_MAX + 5);
  std::vector<std::size_t> cuts;
  for (std::size_t i = 1; i < sent.size(); i++) {
    cuts.push_back(i);
  }
  std::vector<iovec> vector = entries(sent, cuts);
  std::string received(sent.size(), '\0');
  std::vector<iovec> into = entries(received, cuts);
  StreamLog wrote;
  StreamLog read;
  ASSERT_EQ(
      evWrite(ctx_, a.get(), vector.data(), static_cast<int>(vector.size()),
              log_stream, &wrote, nullptr),
      0);
  ASSERT_EQ(evRead(ctx_, b.get(), into.data(), static_cast<int>(into.size()),
                   log_stream, &read, nullptr),
            0);
  dispatch_all();
  const int total = static_cast<int>(sent.size());
  EXPECT_THAT(wrote.calls, ::testing::ElementsAre(std::pair(total, 0)));
  EXPECT_THAT(read.calls, ::testing::ElementsAre(std::pair(total, 0)));
  EXPECT_TRUE(received == sent);
}

// 100 bytes into three entries, arriving as 30, 30 and 40: one report of
// 100 with every byte in place.
TEST_F(StreamTest, ReadFillsTheWholeVectorAcrossPartialReads) {
  auto [a, b] = test::unix_pair();
  std::string received(100, '\0');
  // Entries of 10, 50 and 40 bytes. The first 30 bytes fill entry one and 20 bytes of entry two,
  // the next 30 complete entry two, and the last 40 fill entry three.
  std::vector<iovec> into = entries(received, {10, 60});
  StreamLog log;
  ASSERT_EQ(evRead(ctx_, b.get(), into.data(), 3, log_stream, &log, nullptr),
            0);
  const std::string sent = pattern(100);
  for (const auto& [start, size] :
       {std::pair(0, 30), std::pair(30, 30), std::pair(60, 40)}) {
    ASSERT_EQ(write(a.get(), sent.data() + start, static_cast<size_t>(size)),
              size);
    // One dispatch per piece, so the pieces cannot merge into one read. The third completes the
    // vector and leaves only the Stream event queued.
    EXPECT_EQ(dispatch_next(), 0);
  }
  trace(5);
  EXPECT_EQ(dispatch_all(), 1);  // the Stream event
  EXPECT_THAT(log.calls, ::testing::ElementsAre(std::pair(100, 0)));
  EXPECT_EQ(received, sent);
  char line[128];
  std::snprintf(line, sizeof line,
                "Dispatch.Stream: fd %d, func %#" PRIxPTR ", uap %#" PRIxPTR
                "\n",
                b.get(), reinterpret_cast<std::uintptr_t>(log_stream),
                reinterpret_cast<std::uintptr_t>(&log));
  EXPECT_THAT(trace_.take(), ::testing::HasSubstr(line));
}

// A stream that cannot complete still reports once, with the result of the call that ended it: 0
// for end of file, -1 with errno for an error.
TEST_F(StreamTest, EndOfFileAndErrorsFinishTheStream) {
  {
    SCOPED_TRACE("end of file after 30 of 100 bytes");
    auto [a, b] = test::unix_pair();
    char buffer[100];
    iovec entry = evConsIovec(buffer, sizeof buffer);
    StreamLog log;
    ASSERT_EQ(evRead(ctx_, b.get(), &entry, 1, log_stream, &log, nullptr), 0);
    ASSERT_EQ(write(a.get(), pattern(30).data(), 30), 30);
    EXPECT_EQ(dispatch_next(), 0);
    a.reset();
    dispatch_all();
    // The 30 bytes already read are not reported; a short stream ends with 0.
    EXPECT_THAT(log.calls, ::testing::ElementsAre(std::pair(0, 0)));
  }
  {
    SCOPED_TRACE("peer gone: EPIPE, never SIGPIPE");
    auto [a, b] = test::unix_pair();
    // Closed before the write is tried. A raised SIGPIPE would by default end the whole test
    // process.
    b.reset();
    std::string sent = pattern(10);
    iovec entry = evConsIovec(sent.data(), sent.size());
    StreamLog log;
    ASSERT_EQ(evWrite(ctx_, a.get(), &entry, 1, log_stream, &log, nullptr), 0);
    dispatch_all();
    EXPECT_THAT(log.calls, ::testing::ElementsAre(std::pair(-1, EPIPE)));
  }
}

// Readiness that has gone by the time the stream reads (EAGAIN) changes
// nothing: the stream waits for the bytes it still lacks.
TEST_F(StreamTest, NothingToReadLeavesTheStreamSelected) {
  auto [a, b] = test::unix_pair();
  char buffer[4];
  iovec entry = evConsIovec(buffer, sizeof buffer);
  StreamLog log;
  ASSERT_EQ(evRead(ctx_, b.get(), &entry, 1, log_stream, &log, nullptr), 0);
  ASSERT_EQ(write(a.get(), "x", 1), 1);
  evEvent ev = nullptr;
  // Takes the readiness event without dispatching it, which leaves a gap to empty the socket
  // before the stream's own read.
  ASSERT_EQ(evGetNext(ctx_, &ev, EV_POLL), 0);
  char stolen = 0;
  ASSERT_EQ(read(b.get(), &stolen, 1), 1);
  evDispatch(ctx_, ev);
  EXPECT_EQ(dispatch_all(), 0);
  ASSERT_EQ(write(a.get(), "wxyz", 4), 4);
  // The read of all four bytes, then the Stream event.
  EXPECT_EQ(dispatch_all(), 2);
  EXPECT_THAT(log.calls, ::testing::ElementsAre(std::pair(4, 0)));
  EXPECT_EQ(std::string(buffer, 4), "wxyz");
}

// Cancelled before it finishes, while finished and queued, or by its own
// callback (released once, when its event drops) together with another
// stream: no Stream event follows any cancel.
TEST_F(StreamTest, StreamsMayBeCancelledAtAnyPoint) {
  auto [a, b] = test::unix_pair();
  auto [c, d] = test::unix_pair();
  auto [e, f] = test::unix_pair();
  char in[4];
  iovec into = evConsIovec(in, sizeof in);
  StreamLog pending;
  StreamLog queued;
  StreamLog self;
  StreamLog other;
  evStreamID pendingID = nullptr;
  evStreamID queuedID = nullptr;
  evStreamID selfID = nullptr;
  evStreamID otherID = nullptr;
  ASSERT_EQ(evRead(ctx_, a.get(), &into, 1, log_stream, &pending, &pendingID),
            0);
  EXPECT_EQ(evCancelRW(ctx_, pendingID), 0);
  // Cancelling also puts the descriptor back into blocking mode.
  EXPECT_FALSE(test::is_nonblocking(a.get()));

  std::string text = "abcd";
  iovec out = evConsIovec(text.data(), text.size());
  ASSERT_EQ(evWrite(ctx_, c.get(), &out, 1, log_stream, &queued, &queuedID), 0);
  ASSERT_EQ(dispatch_next(), 0);  // written; the Stream event is queued
  EXPECT_EQ(evCancelRW(ctx_, queuedID), 0);
  EXPECT_EQ(dispatch_all(), 0);

  ASSERT_EQ(evWrite(ctx_, e.get(), &out, 1, log_stream, &self, &selfID), 0);
  ASSERT_EQ(evRead(ctx_, f.get(), &into, 1, log_stream, &other, &otherID), 0);
  // Captures the IDs by reference; both are filled in before the first dispatch can run this.
  self.action = [&](evContext ctx) {
    EXPECT_EQ(evCancelRW(ctx, selfID), 0);
    EXPECT_EQ(evCancelRW(ctx, otherID), 0);
  };
  ASSERT_EQ(dispatch_next(), 0);  // the write
  ASSERT_EQ(dispatch_next(), 0);  // its Stream event, before the read
  // The write to e made f readable, so a read stream still registered would show up here as an
  // event.
  EXPECT_EQ(dispatch_all(), 0);
  EXPECT_EQ(self.calls.size(), 1u);
  EXPECT_TRUE(pending.calls.empty() && queued.calls.empty() &&
              other.calls.empty());
}

// Every transfer of a timed stream touches its idle timer.
TEST_F(StreamTest, TimedStreamTouchesItsIdleTimer) {
  auto [a, b] = test::unix_pair();
  char in[8];
  iovec into = evConsIovec(in, sizeof in);
  StreamLog log;
  evStreamID id = nullptr;
  // Eight bytes are wanted and only six are sent, so the stream stays unfinished and no Stream
  // event enters the counts.
  ASSERT_EQ(evRead(ctx_, b.get(), &into, 1, log_stream, &log, &id), 0);
  std::vector<timespec> expired;
  evTimerID idle = nullptr;
  ASSERT_EQ(evSetIdleTimer(
                ctx_,
                [](evContext ctx, void* uap, timespec, timespec) {
                  static_cast<std::vector<timespec>*>(uap)->push_back(
                      evLastEventTime(ctx));
                },
                &expired, ts(5, 0), &idle),
            0);
  ASSERT_EQ(evTimeRW(ctx_, id, idle), 0);
  clock_.now = ts(1003, 0);
  ASSERT_EQ(write(a.get(), "abc", 3), 3);
  // Only the read; it touches the timer at 1003, moving the expiry from 1005 to 1008.
  EXPECT_EQ(dispatch_all(), 1);
  // From here on the stream no longer touches the timer. The read at 1006 would otherwise postpone
  // the expiry to 1011.
  ASSERT_EQ(evUntimeRW(ctx_, id), 0);
  clock_.now = ts(1006, 0);
  ASSERT_EQ(write(a.get(), "def", 3), 3);
  EXPECT_EQ(dispatch_all(), 2);  // the read, and the carrier timer
  clock_.now = ts(1007, 999999999);
  EXPECT_EQ(dispatch_all(), 0);
  clock_.now = ts(1008, 0);
  EXPECT_EQ(dispatch_all(), 1);
  ASSERT_EQ(expired.size(), 1u);
  EXPECT_TRUE(test::same(expired[0], ts(1008, 0)));
}

TEST_F(StreamTest, BadStreamsAreRefusedAndRegisterNothing) {
  auto [a, b] = test::unix_pair();
  char byte = 0;
  iovec entry = evConsIovec(&byte, 1);
  // The lengths add up to INT_MAX + 1. Only the sum matters: the call must fail before the single
  // byte behind them is used.
  iovec huge[2] = {evConsIovec(&byte, INT_MAX), evConsIovec(&byte, 1)};
  struct Case {
    int fd;
    const iovec* vector;
    int count;
    int error;
  };
  // FD_SETSIZE is beyond what an fd_set can hold, hence EINVAL; FD_SETSIZE - 2 is in range but not
  // open, hence EBADF.
  const Case cases[] = {
      {a.get(), &entry, 0, EINVAL},    {a.get(), nullptr, 1, EINVAL},
      {a.get(), huge, 2, EINVAL},  // more than a result can count
      {FD_SETSIZE, &entry, 1, EINVAL}, {FD_SETSIZE - 2, &entry, 1, EBADF},
  };
  StreamLog log;
  for (const Case& c : cases) {
    errno = 0;
    EXPECT_EQ(evWrite(ctx_, c.fd, c.vector, c.count, log_stream, &log, nullptr),
              -1);
    EXPECT_EQ(errno, c.error);
  }
  evEvent ev = nullptr;
  errno = 0;
  // With nothing registered a wait fails at once with ENOENT, so this shows that no refused stream
  // left a descriptor selected.
  EXPECT_EQ(evGetNext(ctx_, &ev, EV_WAIT), -1);
  EXPECT_EQ(errno, ENOENT);
}

}  // namespace
}  // namespace nsw
