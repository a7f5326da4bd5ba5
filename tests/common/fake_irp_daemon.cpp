/*
 * Plays the server side of a line-based protocol on TCP port 6660, serving one client at a time
 * from a background thread. run() accepts a connection, wraps it in an IrpPeer and calls the
 * current script, which sends text and reads commands through that peer; the connection is closed
 * when the script returns. Commands reach the shared list through a callback, under the mutex that
 * also guards the script. The destructor's byte in the wake pipe ends the peer's waits, so a
 * script must return once command() gives nothing, or the join will not finish.
 */
#include "tests/common/fake_irp_daemon.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <nsw/addrtext/inet.h>
#include "tests/common/test_util.h"

namespace nsw::test {

namespace {

[[noreturn]] void fail(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

int listening_socket(const std::string& text) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(6660);
  if (nsw::inet_pton(AF_INET, text.c_str(), &address.sin_addr) != 1) {
    errno = EINVAL;
    fail("fake daemon address");
  }
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(fd, 16) != 0) {
    // Saved because close() may change errno before fail() reads it.
    const int error = errno;
    if (fd >= 0) close(fd);
    errno = error;
    fail("bind port 6660 (run the tests with scripts/netns)");
  }
  return fd;
}

// Waits for `fd` or the wake pipe: true when `fd` is readable first.
bool readable(int fd, int wake_fd, std::chrono::milliseconds wait) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
  // A stop wins when both are ready. Hangups and errors on `fd` also count as readable, so the
  // following recv() reports them.
  return poll(fds, 2, static_cast<int>(wait.count())) > 0 &&
         (fds[1].revents & POLLIN) == 0 && (fds[0].revents != 0);
}

}  // namespace

bool IrpPeer::send(const std::string& text) { return send_all(fd_, text); }

bool IrpPeer::send_cut(const std::string& text, std::vector<std::size_t> cuts,
                       std::chrono::milliseconds pause) {
  // The end of the text serves as the last cut. "200 Ready\r\n" has 11 bytes, so a cut at 3 sends
  // "200", pauses, then sends the other 8. Cuts must increase, since the piece length is an
  // unsigned difference.
  cuts.push_back(text.size());
  std::size_t start = 0;
  for (std::size_t cut : cuts) {
    if (start > 0) idle(pause);
    if (!send(text.substr(start, cut - start))) return false;
    start = cut;
  }
  return true;
}

bool IrpPeer::drip(const std::string& text, std::chrono::milliseconds pause) {
  for (char c : text) {
    if (!send(std::string(1, c))) return false;
    idle(pause);
  }
  return true;
}

bool IrpPeer::wait_readable(std::chrono::milliseconds wait) {
  return readable(fd_, wake_fd_, wait);
}

// Returns one line without its CRLF. Bytes after it stay in `pending_`, so two commands that
// arrive together come from two calls, the second without a read. The wait limits each read and
// not the whole command; a timeout, a stop or a closed connection gives nullopt.
std::optional<std::string> IrpPeer::command(std::chrono::milliseconds wait) {
  for (;;) {
    const std::size_t end = pending_.find("\r\n");
    if (end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 2);
      record_(line);
      return line;
    }
    char buffer[2048];
    if (!wait_readable(wait)) return std::nullopt;
    const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) return std::nullopt;
    pending_.append(buffer, static_cast<std::size_t>(n));
  }
}

void IrpPeer::idle(std::chrono::milliseconds time, bool until_closed) {
  // A fixed deadline, so that data arriving in between does not lengthen the wait.
  const auto end = std::chrono::steady_clock::now() + time;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    // poll() ignores a negative descriptor, so without `until_closed` only the time or a stop ends
    // the wait.
    pollfd fds[2] = {{until_closed ? fd_ : -1, POLLIN, 0},
                     {wake_fd_, POLLIN, 0}};
    // After a timeout or an interruption the loop measures the time left again.
    if (poll(fds, 2, static_cast<int>(left.count())) <= 0) continue;
    if (fds[1].revents != 0) return;
    char buffer[2048];
    // Input is thrown away and never reaches `pending_`; only the end of the connection or an
    // error returns early.
    if (recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT) <= 0) return;
  }
}

void IrpPeer::reset() {
  // This only arms the reset; it is sent when run() closes the socket after the script returns.
  const linger abort_close{1, 0};
  setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort_close, sizeof abort_close);
}

namespace irp_scripts {

// The greeting goes out before any command is read. Each answer is sent as it stands, so it must
// bring its own line endings.
IrpScript answering(std::function<std::string(const std::string&)> answer) {
  return [answer](IrpPeer& peer, int) {
    if (!peer.send("200 Ready\r\n")) return;
    while (auto command = peer.command()) {
      if (!peer.send(answer(*command))) return;
    }
  };
}

}  // namespace irp_scripts

FakeIrpDaemon::FakeIrpDaemon(std::string address, IrpScript script)
    : address_(std::move(address)), script_(std::move(script)) {
  listen_fd_ = listening_socket(address_);
  if (pipe2(wake_, O_CLOEXEC) != 0) {
    close(listen_fd_);
    fail("pipe");
  }
  // Started last, once the listening socket and the wake pipe exist.
  thread_ = std::thread([this] { run(); });
}

FakeIrpDaemon::~FakeIrpDaemon() {
  char stop = 0;
  (void)!write(wake_[1], &stop, 1);
  // The thread must be gone before the descriptors it polls are closed.
  thread_.join();
  close(listen_fd_);
  close(wake_[0]);
  close(wake_[1]);
}

void FakeIrpDaemon::set_script(IrpScript script) {
  // Takes effect with the next connection; a running script is a copy and goes on unchanged.
  std::lock_guard<std::mutex> lock(mutex_);
  script_ = std::move(script);
}

std::vector<std::string> FakeIrpDaemon::commands() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return commands_;
}

void FakeIrpDaemon::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  commands_.clear();
}

void FakeIrpDaemon::run() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) <= 0) continue;
    if (fds[1].revents != 0) return;
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Each send leaves at once, as the script wrote it: segments are cut
    // where it cuts them, and nothing it sent waits for the client's ack.
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    IrpScript script;
    {
      // Copied so that the script runs unlocked: the callback below takes the same mutex for every
      // command and would otherwise deadlock.
      std::lock_guard<std::mutex> lock(mutex_);
      script = script_;
    }
    IrpPeer peer(fd, wake_[0], [this](const std::string& line) {
      std::lock_guard<std::mutex> lock(mutex_);
      commands_.push_back(line);
    });
    // Further clients wait in the listen queue until this call returns.
    script(peer, connections_++);
    close(fd);
  }
}

}  // namespace nsw::test
