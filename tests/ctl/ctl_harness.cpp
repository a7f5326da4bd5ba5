/*
 * Runs a control server's event loop on a thread of its own and gives other threads a way to steer
 * and watch it. Once the loop has started, the server is ended on that thread; other threads reach
 * it through two pipes and a clock offset kept in an atomic. What the server logs goes into one
 * list under one mutex, with a condition variable for those who wait on it. The client keeps
 * received bytes that no line has used yet.
 */
#include "tests/ctl/ctl_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace nsw::test {

namespace {

std::mutex log_mutex;
std::condition_variable log_changed;
std::vector<std::string> log_lines;

// The caller holds log_mutex. A line counts once however often it contains the part.
int count_locked(std::string_view part) {
  int n = 0;
  for (const std::string& line : log_lines) {
    n += line.find(part) != std::string::npos ? 1 : 0;
  }
  return n;
}

// Never negative, because poll takes a negative time-out as no limit at all. Fractions are
// dropped: 2.7 ms left gives 2.
int remaining_ms(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

namespace ctl_log {

void logger(int severity, const char* format, ...) {
  char message[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  // The range check keeps an unknown severity from indexing past the names; such a line is
  // recorded under "?".
  const char* name =
      severity >= 0 && severity <= 2 ? ctl_sevnames[severity] : "?";
  {
    std::lock_guard lock(log_mutex);
    log_lines.push_back(std::string(name) + "|" + message);
  }
  log_changed.notify_all();
}

void clear() {
  std::lock_guard lock(log_mutex);
  log_lines.clear();
}

std::vector<std::string> lines() {
  std::lock_guard lock(log_mutex);
  return log_lines;
}

int count(std::string_view part) {
  std::lock_guard lock(log_mutex);
  return count_locked(part);
}

// `ready` runs with log_mutex held, so it must not call count(), lines() or clear(), which would
// lock the same mutex again. At the limit the result is what `ready` says then.
bool wait_until(const std::function<bool()>& ready,
                std::chrono::milliseconds limit) {
  std::unique_lock lock(log_mutex);
  return log_changed.wait_for(lock, limit, ready);
}

bool wait_for_count(std::string_view part, int at_least,
                    std::chrono::milliseconds limit) {
  return wait_until([&] { return count_locked(part) >= at_least; }, limit);
}

}  // namespace ctl_log

void ctl_quiet_logger(int /*severity*/, const char* /*format*/, ...) {}

CtlServerThread::CtlServerThread(const sockaddr* address, socklen_t length,
                                 const ctl_verb_entry* verbs, unsigned timeout,
                                 int max_sess, ctl_logfunc logger,
                                 unsigned unkncode, unsigned timeoutcode) {
  if (evCreate(&ev_) < 0) {
    return;
  }
  // Set before the server is made, so that no timer of the server is reckoned on another clock.
  evSetClock(ev_, read_clock, this);
  // The cast matters: the verbs get this as a void pointer and turn it back into a CtlVerbHost, so
  // it has to be one before the type is lost.
  server_ =
      ctl_server(ev_, address, length, verbs, unkncode, timeoutcode, timeout,
                 1024, max_sess, logger, static_cast<CtlVerbHost*>(this));
  if (server_ == nullptr || pipe2(stop_pipe_, O_CLOEXEC) < 0 ||
      pipe2(wake_pipe_, O_CLOEXEC) < 0 ||
      evSelectFD(ev_, stop_pipe_[0], EV_READ, on_stop, this, &stop_id_) < 0 ||
      evSelectFD(ev_, wake_pipe_[0], EV_READ, on_wake, this, &wake_id_) < 0) {
    return;
  }
  // Started last, when nothing else in the constructor touches the context. An early return above
  // leaves loop_ not joinable, which the destructor checks.
  loop_ = std::thread([this] { evMainLoop(ev_); });
}

// With a loop running, the server must end on its thread, so a byte asks on_stop to do it and the
// join waits. Without one, it is ended here. The context and the pipes go only after that, since
// the loop uses both.
CtlServerThread::~CtlServerThread() {
  if (loop_.joinable()) {
    const char byte = 0;
    (void)!write(stop_pipe_[1], &byte, 1);
    loop_.join();
  } else if (server_ != nullptr) {
    ctl_endserver(server_);
  }
  if (ev_ != nullptr) {
    evDestroy(ev_);
  }
  for (int fd : {stop_pipe_[0], stop_pipe_[1], wake_pipe_[0], wake_pipe_[1]}) {
    if (fd >= 0) {
      ::close(fd);
    }
  }
}

timespec CtlServerThread::now() const {
  const long long ns = advanced_ns_.load();
  return evAddTime(evNowTime(),
                   evConsTime(static_cast<time_t>(ns / 1'000'000'000),
                              static_cast<long>(ns % 1'000'000'000)));
}

timespec CtlServerThread::read_clock(void* self) {
  return static_cast<const CtlServerThread*>(self)->now();
}

void CtlServerThread::advance(std::chrono::milliseconds time) {
  // The offset grows before the byte is written; the other way round, the loop could wake, still
  // read the old time and go back to sleep.
  advanced_ns_ += std::chrono::nanoseconds(time).count();
  const char byte = 0;
  (void)!write(wake_pipe_[1], &byte, 1);
}

// The loop has woken and read the clock; what was written goes.
void CtlServerThread::on_wake(evContext /*ev*/, void* /*uap*/, int fd,
                              int /*evmask*/) {
  char bytes[64];
  while (read(fd, bytes, sizeof bytes) > 0) {
  }
}

// Clearing server_ makes a second call do nothing, as when on_stop comes after a verb has ended
// the server.
void CtlServerThread::end_server() {
  if (server_ != nullptr) {
    ctl_endserver(server_);
    server_ = nullptr;
  }
}

// With the server and these selections gone, nothing is left and the loop
// ends.
void CtlServerThread::on_stop(evContext ev, void* uap, int /*fd*/,
                              int /*evmask*/) {
  auto* self = static_cast<CtlServerThread*>(uap);
  self->end_server();
  evDeselectFD(ev, self->stop_id_);
  self->stop_id_ = nullptr;
  evDeselectFD(ev, self->wake_id_);
  self->wake_id_ = nullptr;
}

LineClient::LineClient(const sockaddr* address, socklen_t length,
                       int receive_buffer) {
  fd_ = socket(address->sa_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ >= 0 && receive_buffer > 0) {
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer,
               sizeof receive_buffer);
  }
  // A failed connect leaves fd_ at -1, which is what connected() reports.
  if (fd_ >= 0 && connect(fd_, address, length) < 0) {
    close();
  }
}

LineClient::~LineClient() { close(); }

void LineClient::close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

// A send may take only part of the bytes, so the rest is tried again until none is left.
bool LineClient::send(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// A closed client reports timed_out at once. A reset shows as a failed read and so counts as
// ended.
LineClient::Read LineClient::read_some(
    std::chrono::steady_clock::time_point deadline) {
  pollfd ready = {fd_, POLLIN, 0};
  if (fd_ < 0 || poll(&ready, 1, remaining_ms(deadline)) <= 0) {
    return Read::timed_out;
  }
  char buffer[65536];
  const ssize_t n = read(fd_, buffer, sizeof buffer);
  if (n <= 0) {
    return Read::ended;
  }
  pending_.append(buffer, static_cast<std::size_t>(n));
  return Read::got_bytes;
}

std::optional<std::string> LineClient::line(std::chrono::milliseconds limit) {
  // One deadline covers all the reads, so a peer that trickles bytes cannot stretch the limit.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::size_t end;
  while ((end = pending_.find("\r\n")) == std::string::npos) {
    if (read_some(deadline) != Read::got_bytes) {
      return std::nullopt;
    }
  }
  std::string line = pending_.substr(0, end);
  // Only the line and its CR LF go. With "200 a\r\n200 b\r\n" pending, end is 5 and 7 bytes are
  // erased; the next call finds "200 b" without reading.
  pending_.erase(0, end + 2);
  return line;
}

bool LineClient::closed_by_peer(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Dropped on each round, so a large body does not pile up in memory; lines not yet taken are
    // lost too.
    pending_.clear();
    switch (read_some(deadline)) {
      case Read::got_bytes:
        break;
      case Read::ended:
        return true;
      case Read::timed_out:
        return false;
    }
  }
}

}  // namespace nsw::test
