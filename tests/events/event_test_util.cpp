/*
 * Gives event tests a context that reads its time from a scripted clock, dispatch helpers that
 * poll instead of blocking, and connected sockets made within one thread. The context is handed a
 * pointer to the fixture's clock, so the fixture destroys it before its own members go. A failed
 * setup step is recorded by EXPECT and does not stop the helper.
 */
#include "tests/events/event_test_util.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstdlib>

namespace nsw::test {

// Once the queue is empty, the last value taken stays current for later reads.
timespec FakeClock::read(void* arg) {
  auto* clock = static_cast<FakeClock*>(arg);
  clock->reads++;
  if (!clock->upcoming.empty()) {
    clock->now = clock->upcoming.front();
    clock->upcoming.pop_front();
  }
  return clock->now;
}

CapturedTrace::CapturedTrace() { stream_ = open_memstream(&buffer_, &size_); }

CapturedTrace::~CapturedTrace() {
  // Closing flushes and may still move the buffer, so the free has to follow it.
  std::fclose(stream_);
  std::free(buffer_);
}

std::string CapturedTrace::take() {
  // open_memstream brings buffer_ and size_ up to date only on a flush or close. The buffer may
  // move as it grows, so taken_ is an offset, not a pointer.
  std::fflush(stream_);
  std::string text(buffer_ + taken_, size_ - taken_);
  taken_ = size_;
  return text;
}

EventTest::EventTest() {
  EXPECT_EQ(evCreate(&ctx_), 0);
  evSetClock(ctx_, FakeClock::read, &clock_);
}

EventTest::~EventTest() { evDestroy(ctx_); }

int EventTest::dispatch_next() {
  evEvent ev = nullptr;
  const int result = evGetNext(ctx_, &ev, EV_POLL);
  if (result == 0) {
    evDispatch(ctx_, ev);
  }
  return result;
}

int EventTest::dispatch_all() {
  int count = 0;
  while (dispatch_next() == 0) {
    count++;
  }
  return count;
}

Fd tcp_listener(int backlog) {
  Fd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(
      bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(listen(fd.get(), backlog), 0);
  return fd;
}

sockaddr_storage local_address(int fd, socklen_t* length) {
  sockaddr_storage address{};
  *length = sizeof address;
  EXPECT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&address), length), 0);
  return address;
}

std::pair<Fd, Fd> tcp_pair() {
  Fd listener = tcp_listener();
  socklen_t length = 0;
  const sockaddr_storage address = local_address(listener.get(), &length);
  Fd client(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // The kernel completes the handshake through the listen backlog, so connect returns before
  // accept4 is called.
  EXPECT_EQ(connect(client.get(), reinterpret_cast<const sockaddr*>(&address),
                    length),
            0);
  Fd server(accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
  EXPECT_GE(server.get(), 0);
  return {std::move(client), std::move(server)};
}

std::pair<Fd, Fd> unix_pair() {
  int fds[2] = {-1, -1};
  EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  return {Fd(fds[0]), Fd(fds[1])};
}

bool is_nonblocking(int fd) {
  return (fcntl(fd, F_GETFL, 0) & O_NONBLOCK) != 0;
}

bool is_open(int fd) { return fcntl(fd, F_GETFD, 0) >= 0 || errno != EBADF; }

}  // namespace nsw::test
