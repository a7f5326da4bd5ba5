// Shared pieces of the event library tests: a context whose clock the test
// drives, a captured trace, descriptors that close themselves and loopback
// socket pairs.
#pragma once

#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <deque>
#include <ostream>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include <nsw/events/event_library.h>

// Printer for failure messages; it must live beside the host type.
inline std::ostream& operator<<(std::ostream& out, const timespec& ts) {
  return out << "(" << ts.tv_sec << " s, " << ts.tv_nsec << " ns)";
}

namespace nsw::test {

inline timespec ts(time_t sec, long nsec) { return evConsTime(sec, nsec); }
inline bool same(timespec a, timespec b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The clock a context reads: `now`, or, while `upcoming` holds values, the
// next of them (each read takes one and keeps it as now).
struct FakeClock {
  timespec now{1000, 0};
  std::deque<timespec> upcoming;
  int reads = 0;

  static timespec read(void* arg);
};

// A descriptor closed when the object goes away.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    reset(std::exchange(other.fd_, -1));
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// The trace of a context, read back as text.
class CapturedTrace {
 public:
  CapturedTrace();
  ~CapturedTrace();
  CapturedTrace(const CapturedTrace&) = delete;
  CapturedTrace& operator=(const CapturedTrace&) = delete;
  std::FILE* stream() const { return stream_; }
  // What was written since the previous call.
  std::string take();

 private:
  char* buffer_ = nullptr;
  std::size_t size_ = 0;
  std::size_t taken_ = 0;
  std::FILE* stream_ = nullptr;
};

// A context on a FakeClock, destroyed at the end of the test.
class EventTest : public ::testing::Test {
 protected:
  EventTest();
  ~EventTest() override;

  // evGetNext with EV_POLL and evDispatch; the result of evGetNext.
  int dispatch_next();
  // Dispatches until nothing is ready; the number of events dispatched.
  int dispatch_all();

  // Sends the context's trace at `level` to trace_.
  void trace(int level) { evSetDebug(ctx_, level, trace_.stream()); }

  FakeClock clock_;
  CapturedTrace trace_;  // outlives the context
  evContext ctx_ = nullptr;
};

// A listening TCP socket on 127.0.0.1 with a port chosen by the system.
Fd tcp_listener(int backlog = 16);
// The address a socket is bound to.
sockaddr_storage local_address(int fd, socklen_t* length);
// A connected pair of TCP sockets over loopback (client, server).
std::pair<Fd, Fd> tcp_pair();
// A connected pair of local-domain stream sockets.
std::pair<Fd, Fd> unix_pair();
bool is_nonblocking(int fd);
bool is_open(int fd);

}  // namespace nsw::test
