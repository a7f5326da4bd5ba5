// Listeners, connectors and queued accepts on real loopback sockets, and
// the order in which the kinds of events come out.
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <nsw/events/event_library.h>
#include "tests/common/test_util.h"
#include "tests/events/event_test_util.h"

namespace nsw {
namespace {

using test::EventTest;
using test::Fd;
using test::is_nonblocking;
using test::is_open;

// One connection callback's view, and an action to run inside it.
struct Connection {
  // The descriptor handed to the callback, or a negative value when the connection failed.
  int fd;
  // The errno seen on entry to a failed call; 0 when the descriptor is valid, since errno means
  // nothing then.
  int error;
  sockaddr_storage local;
  int localLength;
  sockaddr_storage remote;
  int remoteLength;
};

// Passed as the callback's user pointer, so it has to outlive the registrations that name it.
// Failed calls are recorded too, while descriptors are kept just for the successful ones.
struct ConnLog {
  std::vector<Connection> calls;
  std::vector<Fd> accepted;  // closed with the log
  std::function<void(evContext)> action;
};

// Copies both addresses by the lengths given, because the pointers need not stay valid after the
// callback returns. Each length must fit in a sockaddr_storage.
void log_connection(evContext ctx, void* uap, int fd, const void* la, int lalen,
                    const void* ra, int ralen) {
  auto* log = static_cast<ConnLog*>(uap);
  // errno is read before any other call, since the vector growth below could overwrite it.
  Connection call{fd, fd < 0 ? errno : 0, {}, lalen, {}, ralen};
  std::memcpy(&call.local, la, static_cast<std::size_t>(lalen));
  std::memcpy(&call.remote, ra, static_cast<std::size_t>(ralen));
  log->calls.push_back(call);
  // The log takes ownership of the descriptor. That suits accepted sockets; for a connector the
  // same number also belongs to the test's client, and one of the two owners must release it.
  if (fd >= 0) {
    log->accepted.emplace_back(fd);
  }
  // Runs last, so the call is already recorded when the action cancels the connection or changes
  // the context.
  if (log->action) {
    log->action(ctx);
  }
}

// Meaningful for AF_INET addresses alone, as it reads the port through sockaddr_in and converts it
// from network order.
int port_of(const sockaddr_storage& address) {
  return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
}

int port_of(int fd) {
  socklen_t length = 0;
  return port_of(test::local_address(fd, &length));
}

// A blocking client connect to the listener; the client socket.
Fd connect_to(int listener) {
  // The kernel completes a loopback handshake from the listen backlog without an accept, so this
  // blocking connect returns on the same thread that dispatches later. With a full backlog it
  // would block.
  socklen_t length = 0;
  const sockaddr_storage address = test::local_address(listener, &length);
  Fd client(socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  EXPECT_EQ(connect(client.get(), reinterpret_cast<const sockaddr*>(&address),
                    length),
            0)
      << std::strerror(errno);
  return client;
}

// evConnect of a new TCP socket to the address `target` is bound to; the
// socket, or a closed one when evConnect failed.
Fd start_connect(evContext ctx, int target, ConnLog* log,
                 evConnID* id = nullptr) {
  // The returned client owns the socket while the context works on it, so a test keeps it until
  // the callback has run or the connector is cancelled. Without an id the connector cannot be
  // cancelled by hand.
  socklen_t length = 0;
  const sockaddr_storage address = test::local_address(target, &length);
  Fd client(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  EXPECT_EQ(evConnect(ctx, client.get(), &address, static_cast<int>(length),
                      log_connection, log, id),
            0);
  return client;
}

// Runs once per initial mode: evListen switches the listener to non-blocking either way, and
// cancelling must bring back the mode it found, not simply clear the flag.
TEST_F(EventTest, ListenerAcceptsAndRestoresTheSocketMode) {
  for (const bool wasNonBlocking : {false, true}) {
    SCOPED_TRACE(wasNonBlocking);
    Fd listener = test::tcp_listener();
    if (wasNonBlocking) {
      ASSERT_EQ(fcntl(listener.get(), F_SETFL, O_NONBLOCK), 0);
    }
    ConnLog log;
    evConnID id = nullptr;
    ASSERT_EQ(evListen(ctx_, listener.get(), 8, log_connection, &log, &id), 0);
    EXPECT_TRUE(is_nonblocking(listener.get()));
    // The connection is already waiting in the backlog when dispatching starts, so exactly one
    // callback is expected.
    Fd client = connect_to(listener.get());
    EXPECT_EQ(dispatch_all(), 1);
    ASSERT_EQ(log.calls.size(), 1u);
    const Connection& call = log.calls[0];
    ASSERT_GE(call.fd, 0);
    EXPECT_EQ(fcntl(call.fd, F_GETFD, 0), FD_CLOEXEC);
    EXPECT_EQ(call.local.ss_family, AF_INET);
    EXPECT_EQ(call.localLength, static_cast<int>(sizeof(sockaddr_in)));
    EXPECT_EQ(port_of(call.local), port_of(listener.get()));
    EXPECT_EQ(port_of(call.remote), port_of(client.get()));
    // The listener has to be open still, because the mode is restored on its descriptor.
    ASSERT_EQ(evCancelConn(ctx_, id), 0);
    EXPECT_EQ(is_nonblocking(listener.get()), wasNonBlocking);
  }
}

// Local-domain names are longer than a 16-byte address: the whole name
// arrives.
TEST_F(EventTest, LocalDomainListenerReportsWholeNames) {
  // Declared first and so destroyed last, after the sockets bound inside the directory are closed.
  test::TempDir dir;
  const std::string path = (dir.path() / "a-local-domain-socket-name").string();
  Fd listener(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Strictly less leaves room for the terminating null, which the copy below includes with its
  // extra byte.
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(bind(listener.get(), reinterpret_cast<sockaddr*>(&address),
                 sizeof address),
            0);
  ConnLog log;
  ASSERT_EQ(evListen(ctx_, listener.get(), 8, log_connection, &log, nullptr),
            0);
  Fd client = connect_to(listener.get());
  EXPECT_EQ(dispatch_all(), 1);
  ASSERT_EQ(log.calls.size(), 1u);
  const Connection& call = log.calls[0];
  EXPECT_EQ(call.local.ss_family, AF_UNIX);
  // 16 bytes is the size of a sockaddr_in. The last path component alone has 26 characters, so a
  // length cut to that size would fail here.
  EXPECT_GT(call.localLength, 16);
  EXPECT_STREQ(reinterpret_cast<const sockaddr_un&>(call.local).sun_path,
               path.c_str());
  EXPECT_EQ(call.remote.ss_family, AF_UNIX);  // an unnamed client
}

TEST_F(EventTest, ConnectorCallsBackOnceConnectedInItsOldMode) {
  Fd listener = test::tcp_listener();
  ConnLog log;
  Fd client = start_connect(ctx_, listener.get(), &log);
  EXPECT_EQ(dispatch_all(), 1);
  ASSERT_EQ(log.calls.size(), 1u);
  EXPECT_EQ(log.calls[0].fd, client.get());
  // Both the log and the client hold this number after the callback. Releasing it from the log
  // prevents a double close and leaves the socket open for the port and mode checks below.
  log.accepted.back().release();  // still the test's own
  EXPECT_EQ(port_of(log.calls[0].remote), port_of(listener.get()));
  EXPECT_EQ(port_of(log.calls[0].local), port_of(client.get()));
  EXPECT_FALSE(is_nonblocking(client.get()));
}

// A port that is bound but not listening refuses: the callback gets -1 with
// the socket's pending error, and the socket is closed.
TEST_F(EventTest, RefusedConnectIsReportedOnceAndClosesTheSocket) {
  // Port 0 lets the kernel choose a free port at bind. Keeping this socket open holds the port, so
  // nothing else can start listening there during the test.
  Fd bound(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(
      bind(bound.get(), reinterpret_cast<sockaddr*>(&address), sizeof address),
      0);
  ConnLog log;
  Fd client = start_connect(ctx_, bound.get(), &log);
  EXPECT_EQ(dispatch_all(), 1);
  ASSERT_EQ(log.calls.size(), 1u);
  EXPECT_EQ(log.calls[0].fd, -1);
  EXPECT_EQ(log.calls[0].error, ECONNREFUSED);
  // The library has closed the descriptor, so the client gives up the number without closing it; a
  // second close could hit an unrelated descriptor that reused it.
  EXPECT_FALSE(is_open(client.release()));
  evEvent ev = nullptr;
  errno = 0;
  // With nothing registered, even EV_WAIT returns at once with ENOENT instead of blocking, which
  // makes it a check for leftover records.
  EXPECT_EQ(evGetNext(ctx_, &ev, EV_WAIT), -1);
  EXPECT_EQ(errno, ENOENT);  // the connector is gone
}

// A listener whose backlog is full drops the handshake, so the connect
// stays in progress until it is cancelled; the socket then stays open in
// its old mode.
TEST_F(EventTest, ConnectThatNeverCompletesCanBeCancelled) {
  // On Linux a backlog of 0 still holds one completed connection. The filler takes that place, so
  // the next handshake gets no answer.
  Fd listener = test::tcp_listener(0);
  Fd filler = connect_to(listener.get());
  ConnLog log;
  evConnID id = nullptr;
  Fd client = start_connect(ctx_, listener.get(), &log, &id);
  // Several short rounds show that an unfinished connect is not reported early; 3 ms in all is far
  // below the kernel's retransmission time of about a second.
  for (int i = 0; i < 3; i++) {
    usleep(1000);
    EXPECT_EQ(dispatch_all(), 0);
  }
  EXPECT_EQ(evCancelConn(ctx_, id), 0);
  EXPECT_TRUE(log.calls.empty());
  EXPECT_TRUE(is_open(client.get()));
  EXPECT_FALSE(is_nonblocking(client.get()));
}

TEST_F(EventTest, ConnectFailingAtOnceRegistersNothing) {
  Fd client(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  // The length stays that of a sockaddr_in, so the kernel rejects the family with EAFNOSUPPORT and
  // not the size with EINVAL.
  address.sin_family = AF_INET6;  // a family the socket cannot connect to
  ConnLog log;
  errno = 0;
  EXPECT_EQ(evConnect(ctx_, client.get(), &address, sizeof address,
                      log_connection, &log, nullptr),
            -1);
  EXPECT_EQ(errno, EAFNOSUPPORT);
  // A failed evConnect leaves the socket open with the caller and in blocking mode.
  EXPECT_FALSE(is_nonblocking(client.get()));
  evEvent ev = nullptr;
  errno = 0;
  EXPECT_EQ(evGetNext(ctx_, &ev, EV_WAIT), -1);
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(EventTest, FailedListenReleasesItsRecordAndRestoresTheMode) {
  int fds[2] = {-1, -1};
  // A pipe end accepts a change to non-blocking mode like any descriptor, but listen refuses it
  // with ENOTSOCK, which exercises the undoing of the setup.
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  Fd readEnd(fds[0]);
  Fd writeEnd(fds[1]);
  ConnLog log;
  errno = 0;
  EXPECT_EQ(evListen(ctx_, readEnd.get(), 8, log_connection, &log, nullptr),
            -1);
  EXPECT_EQ(errno, ENOTSOCK);
  EXPECT_FALSE(is_nonblocking(readEnd.get()));
}

TEST_F(EventTest, TryAcceptQueuesAnAcceptEventOrFailsWhenNobodyWaits) {
  Fd listener = test::tcp_listener();
  ConnLog log;
  evConnID id = nullptr;
  ASSERT_EQ(evListen(ctx_, listener.get(), 8, log_connection, &log, &id), 0);
  // Starts at -1 so that the 0 expected after the successful call shows that the call stored it.
  int sysErrno = -1;
  errno = 0;
  // With an empty backlog nothing is queued, so the dispatch that follows delivers no event.
  EXPECT_EQ(evTryAccept(ctx_, id, &sysErrno), -1);
  EXPECT_EQ(errno, EWOULDBLOCK);
  EXPECT_EQ(dispatch_all(), 0);

  Fd client = connect_to(listener.get());
  ASSERT_EQ(evTryAccept(ctx_, id, &sysErrno), 0);
  EXPECT_EQ(sysErrno, 0);
  trace(5);
  // One event in total: the queued accept has already taken the sole connection, leaving the
  // listener nothing of its own to report.
  EXPECT_EQ(dispatch_all(), 1);
  ASSERT_EQ(log.calls.size(), 1u);
  EXPECT_GE(log.calls[0].fd, 0);
  EXPECT_THAT(trace_.take(),
              ::testing::HasSubstr("Dispatch.Accept: fd " +
                                   std::to_string(listener.get()) + " -> " +
                                   std::to_string(log.calls[0].fd)));
}

// The socket of an Accept event dropped without a dispatch has no owner
// but the library, which closes it.
TEST_F(EventTest, DroppedAcceptEventClosesItsSocket) {
  Fd listener = test::tcp_listener();
  ConnLog log;
  evConnID id = nullptr;
  ASSERT_EQ(evListen(ctx_, listener.get(), 8, log_connection, &log, &id), 0);
  Fd client = connect_to(listener.get());
  // Counted after the client has connected, so the one extra descriptor below can be nothing but
  // the accepted socket.
  const int baseline = test::open_descriptor_count();
  int sysErrno = 0;
  ASSERT_EQ(evTryAccept(ctx_, id, &sysErrno), 0);
  EXPECT_EQ(test::open_descriptor_count(), baseline + 1);
  evEvent ev = nullptr;
  // The event is fetched but not dispatched, which leaves the caller to drop it; the callback must
  // not run.
  ASSERT_EQ(evGetNext(ctx_, &ev, EV_POLL), 0);
  evDrop(ctx_, ev);
  EXPECT_EQ(test::open_descriptor_count(), baseline);
  EXPECT_TRUE(log.calls.empty());
}

TEST_F(EventTest, HoldPausesAListenerAndConnectorsAreNotListeners) {
  Fd listener = test::tcp_listener();
  ConnLog log;
  evConnID id = nullptr;
  ASSERT_EQ(evListen(ctx_, listener.get(), 8, log_connection, &log, &id), 0);
  // Holding a held listener succeeds, as does the repeated unhold below. Meanwhile the client
  // waits in the kernel's backlog and is delivered once the hold ends.
  ASSERT_EQ(evHold(ctx_, id), 0);
  ASSERT_EQ(evHold(ctx_, id), 0);
  Fd client = connect_to(listener.get());
  EXPECT_EQ(dispatch_all(), 0);
  ASSERT_EQ(evUnhold(ctx_, id), 0);
  ASSERT_EQ(evUnhold(ctx_, id), 0);
  EXPECT_EQ(dispatch_all(), 1);

  Fd other = test::tcp_listener();
  evConnID connector = nullptr;
  Fd connecting = start_connect(ctx_, other.get(), &log, &connector);
  int sysErrno = 0;
  // Both functions share one signature, so a single loop checks that each refuses a connector with
  // EINVAL.
  for (const auto& call : {evHold, evUnhold}) {
    errno = 0;
    EXPECT_EQ(call(ctx_, connector), -1);
    EXPECT_EQ(errno, EINVAL);
  }
  errno = 0;
  EXPECT_EQ(evTryAccept(ctx_, connector, &sysErrno), -1);
  EXPECT_EQ(errno, EINVAL);
  // Cancelled before any further dispatch, as the loopback connect could otherwise complete and
  // put the client's descriptor into the log as a second owner.
  EXPECT_EQ(evCancelConn(ctx_, connector), 0);
}

// Cancelling a listener closes the sockets of accepts still queued for it;
// a listener's callback may cancel its own listener.
TEST_F(EventTest, CancelledListenerDropsQueuedAcceptsEvenFromItsCallback) {
  // Taken before the listener exists, so the final count matches only if the listener, clients and
  // accepted sockets are all closed.
  const int baseline = test::open_descriptor_count();
  Fd listener = test::tcp_listener();
  ConnLog log;
  evConnID id = nullptr;
  ASSERT_EQ(evListen(ctx_, listener.get(), 8, log_connection, &log, &id), 0);
  Fd first = connect_to(listener.get());
  Fd second = connect_to(listener.get());
  Fd third = connect_to(listener.get());
  int sysErrno = 0;
  // Two of the three connections become queued events; the third stays in the backlog.
  ASSERT_EQ(evTryAccept(ctx_, id, &sysErrno), 0);
  ASSERT_EQ(evTryAccept(ctx_, id, &sysErrno), 0);
  // The id is captured by reference and must stay alive through the dispatch. Expecting 0 would
  // also catch a second callback, since its cancel would meet a listener already gone.
  log.action = [&](evContext ctx) { EXPECT_EQ(evCancelConn(ctx, id), 0); };
  // The first callback cancels the listener, so the second queued socket is closed unseen and the
  // third connection is not accepted: one call for three clients.
  EXPECT_EQ(dispatch_all(), 1);  // the first queued accept
  EXPECT_EQ(log.calls.size(), 1u);
  // Closes the socket that was delivered. Anything still above the baseline after the resets would
  // be a queued accept that was leaked.
  log.accepted.clear();
  first.reset();
  second.reset();
  third.reset();
  listener.reset();
  EXPECT_EQ(test::open_descriptor_count(), baseline);
}

// Occupies every free descriptor below FD_SETSIZE, so that the next
// descriptor the system hands out is above the context's limit.
class DescriptorsUpToTheLimit {
 public:
  // Raises the soft limit where needed, for example from 1024 to 1088 when FD_SETSIZE is 1024.
  // With the limit at FD_SETSIZE, the next open would fail with EMFILE instead of returning a
  // number above the range.
  DescriptorsUpToTheLimit() {
    getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit raised = saved_;
    raised.rlim_cur = std::max<rlim_t>(saved_.rlim_cur, FD_SETSIZE + 64);
    setrlimit(RLIMIT_NOFILE, &raised);
    for (;;) {
      Fd fd(open("/dev/null", O_RDONLY | O_CLOEXEC));
      // The first descriptor outside the range is closed on leaving the loop, so FD_SETSIZE itself
      // is the lowest free number afterwards.
      if (fd.get() < 0 || fd.get() >= FD_SETSIZE) {
        break;
      }
      fillers_.push_back(std::move(fd));
    }
  }
  ~DescriptorsUpToTheLimit() {
    fillers_.clear();
    setrlimit(RLIMIT_NOFILE, &saved_);
  }

 private:
  // The limits found at construction, put back by the destructor so that later tests run under
  // them.
  rlimit saved_{};
  std::vector<Fd> fillers_;
};

TEST_F(EventTest, AcceptedDescriptorAboveTheLimitIsClosedAsNotASocket) {
  Fd listener = test::tcp_listener();
  ConnLog log;
  evConnID id = nullptr;
  ASSERT_EQ(evListen(ctx_, listener.get(), 8, log_connection, &log, &id), 0);
  // Both clients connect before the descriptors are filled, because their own sockets need numbers
  // within the range.
  Fd first = connect_to(listener.get());
  Fd second = connect_to(listener.get());
  {
    DescriptorsUpToTheLimit full;
    int sysErrno = 0;
    // The call still returns 0: the failure is carried by the queued event and reaches the
    // callback as -1, while sysErrno tells the caller at once.
    ASSERT_EQ(evTryAccept(ctx_, id, &sysErrno), 0);
    EXPECT_EQ(sysErrno, ENOTSOCK);
    EXPECT_EQ(dispatch_next(), 0);  // the queued Accept event
    EXPECT_EQ(dispatch_next(), 0);  // the listener's own accept
    // The system hands out the lowest free number, so one accepted socket left open would make
    // this FD_SETSIZE + 1 or higher.
    Fd next(open("/dev/null", O_RDONLY | O_CLOEXEC));
    EXPECT_EQ(next.get(), FD_SETSIZE);  // both were closed again
  }
  ASSERT_EQ(log.calls.size(), 2u);
  for (const Connection& call : log.calls) {
    EXPECT_EQ(call.fd, -1);
    EXPECT_EQ(call.error, ENOTSOCK);
  }
}

// --- The order of the kinds of events ---------------------------------------

std::vector<std::string>* order_log = nullptr;

// The note functions append to the list behind order_log, which must be set before anything is
// dispatched.
void note_timer(evContext, void*, timespec, timespec) {
  order_log->push_back("timer");
}
void note_file(evContext, void*, int, int) { order_log->push_back("file"); }
void note_stream(evContext, void*, int, int) { order_log->push_back("stream"); }
// Here the user pointer is a list of descriptors and not a ConnLog; it owns the accepted socket.
void note_accept(evContext, void* uap, int fd, const void*, int, const void*,
                 int) {
  static_cast<std::vector<Fd>*>(uap)->emplace_back(fd);
  order_log->push_back("accept");
}

// A queued accept comes before a finished stream, which comes before a due
// timer, which comes before a ready descriptor.
TEST_F(EventTest, AcceptsStreamsTimersThenDescriptors) {
  std::vector<std::string> order;
  order_log = &order;
  auto [a, b] = test::unix_pair();
  char byte = 'x';
  iovec one = evConsIovec(&byte, 1);
  // The byte written here is also what makes the other end readable for the descriptor event
  // below.
  ASSERT_EQ(evWrite(ctx_, a.get(), &one, 1, note_stream, nullptr, nullptr), 0);
  ASSERT_EQ(dispatch_next(), 0);  // the write finishes; its event waits
  ASSERT_TRUE(order.empty());
  ASSERT_EQ(evSelectFD(ctx_, b.get(), EV_READ, note_file, nullptr, nullptr), 0);
  // A due time of zero is already past, and a zero interval makes the timer fire once.
  ASSERT_EQ(evSetTimer(ctx_, note_timer, nullptr, test::ts(0, 0),
                       test::ts(0, 0), nullptr),
            0);
  Fd listener = test::tcp_listener();
  std::vector<Fd> accepted;
  evConnID id = nullptr;
  ASSERT_EQ(evListen(ctx_, listener.get(), 8, note_accept, &accepted, &id), 0);
  // The hold keeps the listener from accepting by itself; evTryAccept still works on it and
  // supplies the one accept event.
  ASSERT_EQ(evHold(ctx_, id), 0);
  Fd client = connect_to(listener.get());
  int sysErrno = 0;
  ASSERT_EQ(evTryAccept(ctx_, id, &sysErrno), 0);
  // One dispatch per kind. The file callback does not read the byte, so its descriptor stays ready
  // and a fifth round could report it again.
  for (int i = 0; i < 4; i++) {
    ASSERT_EQ(dispatch_next(), 0);
  }
  EXPECT_THAT(order,
              ::testing::ElementsAre("accept", "stream", "timer", "file"));
  // The list is local to this test, so the global pointer must not outlast it.
  order_log = nullptr;
}

// Everything still registered goes with the context: sockets get their
// modes back, queued accepts are closed, and no record is left (the
// sanitizer build reports one).
TEST(EventDestroy, ReleasesEverythingStillRegistered) {
  // Counted before evCreate, so descriptors held by the context itself are covered as well. The
  // test makes its own context because it destroys it midway.
  const int baseline = test::open_descriptor_count();
  evContext ctx = nullptr;
  ASSERT_EQ(evCreate(&ctx), 0);
  Fd listener = test::tcp_listener();
  ConnLog log;
  evConnID id = nullptr;
  ASSERT_EQ(evListen(ctx, listener.get(), 8, log_connection, &log, &id), 0);
  Fd client = connect_to(listener.get());
  int sysErrno = 0;
  ASSERT_EQ(evTryAccept(ctx, id, &sysErrno), 0);
  // A full backlog keeps the connector in progress, so evDestroy meets one that has not finished.
  Fd full = test::tcp_listener(0);
  Fd filler = connect_to(full.get());
  Fd connecting = start_connect(ctx, full.get(), &log);
  auto [a, b] = test::unix_pair();
  char buffer[8];
  iovec entry = evConsIovec(buffer, sizeof buffer);
  // Nothing is written to the other end, so the read is still pending at destruction. Its null
  // callback is harmless here because nothing is dispatched.
  ASSERT_EQ(evRead(ctx, a.get(), &entry, 1, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(evSetTimer(ctx, nullptr, nullptr, test::ts(1, 0), test::ts(0, 0),
                       nullptr),
            0);
  EXPECT_EQ(evDestroy(ctx), 0);
  // The modes are checked before the resets: evDestroy gives the sockets back open, and they
  // remain the test's to close.
  EXPECT_FALSE(is_nonblocking(listener.get()));
  EXPECT_FALSE(is_nonblocking(connecting.get()));
  EXPECT_FALSE(is_nonblocking(a.get()));
  listener.reset();
  client.reset();
  full.reset();
  filler.reset();
  connecting.reset();
  a.reset();
  b.reset();
  // Every socket the test owns is closed by now, so a surplus would be the queued accept or a
  // descriptor of the context.
  EXPECT_EQ(test::open_descriptor_count(), baseline);
}

}  // namespace
}  // namespace nsw
