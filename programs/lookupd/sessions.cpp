// The sessions of lookupd on the event library: one select loop serves
// every client. A session answers the commands it has read in order; an
// answer that the socket does not take at once is written by a stream,
// and the session reads nothing more until it is out, so a client that
// does not read holds only its own session. A session that is idle for the
// idle timeout (no complete command, no byte of an answer taken) is closed
// without a word; the client opens a new connection when it needs one.

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <new>

#include <nsw/platform/syslog.h>

#include "daemon.h"

namespace nsw::lookupd {

struct session {
  session(daemon_state& owner, int socket) noexcept
      : daemon(owner),
        fd(socket),
        own(owner.rules.path(), owner.resolver),
        context{owner.shared, own} {}

  daemon_state& daemon;
  int fd;
  std::list<std::unique_ptr<session>>::iterator place;
  evFileID reader = nullptr;    // selected while the session reads
  evStreamID writer = nullptr;  // set while an answer is written
  evTimerID idle = nullptr;
  std::string input;   // read and not yet answered
  std::string output;  // what the stream writes
  bool close_after_write = false;
  listings own;
  lookup_context context;
};

namespace {

const char greeting[] = "200 lookupd ready\r\n";
const char refusal[] = "400 Too many sessions\r\n";

// Some failures come in floods (a full session table, no descriptors):
// they are logged at most once in ten seconds.
void log_now_and_then(daemon_state& daemon, const char* message) {
  const long now = static_cast<long>(std::time(nullptr));
  if (now - daemon.refused_logged_at >= 10) {
    daemon.refused_logged_at = now;
    syslog(LOG_WARNING, "%s", message);
  }
}

// What the client sent and nobody will read is taken first, so that the
// close does not reset the connection and lose the last answer.
void drain(int fd) {
  char buffer[4096];
  for (int i = 0; i < 16 && recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0;
       ++i) {
  }
}

void close_session(session& s) {
  const evContext ctx = s.daemon.ctx;
  if (s.close_after_write) drain(s.fd);
  if (s.reader != nullptr) evDeselectFD(ctx, s.reader);
  if (s.writer != nullptr) {
    evUntimeRW(ctx, s.writer);
    evCancelRW(ctx, s.writer);
  }
  if (s.idle != nullptr) evClearIdleTimer(ctx, s.idle);
  close(s.fd);
  s.daemon.sessions.erase(s.place);  // the session is gone
}

void on_written(evContext ctx, void* uap, int fd, int bytes);
void on_readable(evContext ctx, void* uap, int fd, int evmask);

enum class sent { done, writing, failed };

// Sends what the socket takes now; a stream writes the rest.
sent send_reply(session& s, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = send(s.fd, text.data() + done, text.size() - done,
                           MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      break;
    } else {
      return sent::failed;
    }
  }
  if (done == text.size()) return sent::done;
  s.output.assign(text, done);
  iovec piece{s.output.data(), s.output.size()};
  if (evWrite(s.daemon.ctx, s.fd, &piece, 1, on_written, &s, &s.writer) != 0) {
    return sent::failed;
  }
  evTimeRW(s.daemon.ctx, s.writer, s.idle);
  return sent::writing;
}

// Reads while nothing is being written, and only then.
bool follow_writer(session& s) {
  const evContext ctx = s.daemon.ctx;
  if (s.writer != nullptr && s.reader != nullptr) {
    evDeselectFD(ctx, s.reader);
    s.reader = nullptr;
  } else if (s.writer == nullptr && s.reader == nullptr) {
    return evSelectFD(ctx, s.fd, EV_READ, on_readable, &s, &s.reader) == 0;
  }
  return true;
}

// The next complete command, without its line end; false when none is
// buffered. A command longer than a client may send is answered and ends
// the session.
bool take_command(session& s, std::string& line) {
  const std::size_t lf = s.input.find('\n');
  if (lf == std::string::npos && s.input.size() < max_command) return false;
  if (lf == std::string::npos || lf + 1 > max_command) {
    s.close_after_write = true;
    s.input.clear();
    line.clear();
    return true;
  }
  const std::size_t end = lf > 0 && s.input[lf - 1] == '\r' ? lf - 1 : lf;
  line.assign(s.input, 0, end);
  s.input.erase(0, lf + 1);
  return true;
}

// Answers the buffered commands until one answer has to wait; false when
// the session was closed.
bool serve_buffered(session& s) {
  std::string line;
  while (s.writer == nullptr && take_command(s, line)) {
    evTouchIdleTimer(s.daemon.ctx, s.idle);
    const std::string response = s.close_after_write
                                     ? std::string("502 Command too long\r\n")
                                     : answer(s.context, line);
    const sent result = send_reply(s, response);
    if (result == sent::failed ||
        (result == sent::done && s.close_after_write)) {
      close_session(s);
      return false;
    }
  }
  if (!follow_writer(s)) {
    close_session(s);
    return false;
  }
  return true;
}

void on_written(evContext ctx, void* uap, int, int bytes) {
  auto& s = *static_cast<session*>(uap);
  evUntimeRW(ctx, s.writer);
  s.writer = nullptr;
  if (bytes < 0 || s.close_after_write) {
    close_session(s);
    return;
  }
  s.output.clear();
  serve_buffered(s);
}

void on_readable(evContext, void* uap, int fd, int) {
  auto& s = *static_cast<session*>(uap);
  char buffer[4096];
  const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
    return;
  }
  if (n <= 0) {
    close_session(s);
    return;
  }
  s.input.append(buffer, static_cast<std::size_t>(n));
  serve_buffered(s);
}

// Quiet: the client reconnects when it next asks.
void on_idle(evContext, void* uap, timespec, timespec) {
  auto& s = *static_cast<session*>(uap);
  s.idle = nullptr;  // an idle timer is gone once its callback returns
  close_session(s);
}

void refuse(daemon_state& daemon, int fd) {
  (void)!send(fd, refusal, sizeof refusal - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
  close(fd);
  log_now_and_then(daemon, "too many sessions: a connection was refused");
}

void open_session(daemon_state& daemon, int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  std::unique_ptr<session> fresh(new (std::nothrow) session(daemon, fd));
  if (fresh == nullptr) {
    close(fd);
    return;
  }
  session& s = *fresh;
  daemon.sessions.push_front(std::move(fresh));
  s.place = daemon.sessions.begin();
  const timespec idle{daemon.config->idle_timeout, 0};
  if (evSetIdleTimer(daemon.ctx, on_idle, &s, idle, &s.idle) != 0) {
    s.idle = nullptr;
    close_session(s);
    return;
  }
  const sent result = send_reply(s, greeting);
  if (result == sent::failed || !follow_writer(s)) {
    close_session(s);
  }
}

void on_accept(evContext, void* uap, int fd, const void*, int, const void*,
               int) {
  auto& daemon = *static_cast<daemon_state*>(uap);
  if (fd < 0) {
    log_now_and_then(daemon, "a connection could not be accepted");
    return;
  }
  if (static_cast<int>(daemon.sessions.size()) >= daemon.config->max_sessions) {
    refuse(daemon, fd);
    return;
  }
  open_session(daemon, fd);
}

void on_signal(evContext, void* uap, int fd, int) {
  auto& daemon = *static_cast<daemon_state*>(uap);
  signalfd_siginfo info{};
  if (read(fd, &info, sizeof info) != sizeof info) return;
  syslog(LOG_INFO, "stopping on %s",
         strsignal(static_cast<int>(info.ssi_signo)));
  stop_serving(daemon);
}

int listening_socket(const settings& config) {
  const int fd =
      socket(config.address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      bind(fd, reinterpret_cast<const sockaddr*>(&config.address),
           config.address_length) != 0) {
    const int error = errno;
    if (fd >= 0) close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

bool watch_signals(daemon_state& daemon) {
  const sigset_t stop = stop_signals();
  daemon.signal_fd = signalfd(-1, &stop, SFD_CLOEXEC | SFD_NONBLOCK);
  return daemon.signal_fd >= 0 &&
         evSelectFD(daemon.ctx, daemon.signal_fd, EV_READ, on_signal, &daemon,
                    &daemon.signal_reader) == 0;
}

}  // namespace

sigset_t stop_signals() noexcept {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  return stop;
}

daemon_state::daemon_state() noexcept = default;
daemon_state::~daemon_state() = default;

bool start_serving(daemon_state& daemon) {
  const settings& config = *daemon.config;
  daemon.listen_fd = listening_socket(config);
  if (daemon.listen_fd < 0) {
    syslog(LOG_ERR, "cannot listen on %s port %d: %s",
           config.address_text.c_str(), config.port, std::strerror(errno));
    return false;
  }
  if (evListen(daemon.ctx, daemon.listen_fd, 128, on_accept, &daemon,
               &daemon.listener) != 0 ||
      !watch_signals(daemon)) {
    syslog(LOG_ERR, "cannot start serving: %s", std::strerror(errno));
    return false;
  }
  return true;
}

void stop_serving(daemon_state& daemon) {
  if (daemon.listener != nullptr) {
    evCancelConn(daemon.ctx, daemon.listener);
    daemon.listener = nullptr;
  }
  if (daemon.listen_fd >= 0) {
    close(daemon.listen_fd);
    daemon.listen_fd = -1;
  }
  while (!daemon.sessions.empty()) {
    close_session(*daemon.sessions.front());
  }
  if (daemon.signal_reader != nullptr) {
    evDeselectFD(daemon.ctx, daemon.signal_reader);
    daemon.signal_reader = nullptr;
  }
  if (daemon.signal_fd >= 0) {
    close(daemon.signal_fd);
    daemon.signal_fd = -1;
  }
}

}  // namespace nsw::lookupd
