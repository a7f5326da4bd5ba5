#include <nsw/platform/syslog.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string_view>

#include <nsw/platform/detail/log_format.h>
#include <nsw/platform/detail/log_socket.h>
#include <nsw/support/internal/failure.h>

namespace nsw {

namespace {

constexpr std::size_t kFormatSize = 1024;
constexpr std::size_t kLineSize = 2048;
constexpr std::uint16_t kLogPort = 514;
constexpr const char* kLogSocketPath = "/dev/log";
constexpr int kAllPriorities = 0xff;
// The facility and level bits; a priority with any other bit is dropped.
constexpr int kPriorityBits = LOG_FACMASK | LOG_PRIMASK;

// The socket lives until closelog or the end of the process. The state has
// no destructor on purpose, so that code run from other static destructors
// can still log.
struct syslog_state {
  int fd = -1;
  bool connected = false;
  bool local = false;  // fd is a socket of the local domain
  const char* socket_path = kLogSocketPath;
  int options = 0;
  const char* tag = "syslog";
  int facility = LOG_USER;
  int mask = kAllPriorities;
};

constinit syslog_state log_state;
// Guards log_state: every call holds it throughout, so the messages of
// threads that log at once go out whole and the socket is opened once.
constinit std::mutex log_lock;

// One log line, cut to fit its buffer with the terminator.
class log_line {
 public:
  void append(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    va_list args;
    va_start(args, format);
    const int written =
        std::vsnprintf(data_ + used_, kLineSize - used_, format, args);
    va_end(args);
    if (written > 0) {
      used_ =
          std::min(used_ + static_cast<std::size_t>(written), kLineSize - 1);
    }
  }

  // Appends message text with its control bytes escaped, cut at a whole
  // byte's form.
  void append_escaped(std::string_view text) {
    used_ += escape_log_text(text, {data_ + used_, kLineSize - 1 - used_});
  }

  std::string_view text() const { return {data_, used_}; }

 private:
  char data_[kLineSize];
  std::size_t used_ = 0;
};

// A datagram socket of the local domain at the log socket's path, which
// the path must fit.
bool has_local_log_socket(sockaddr_un& address) {
  const std::size_t length = std::strlen(log_state.socket_path);
  struct stat status;
  if (length >= sizeof address.sun_path ||
      ::stat(log_state.socket_path, &status) != 0 ||
      !S_ISSOCK(status.st_mode)) {
    return false;
  }
  address = sockaddr_un{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, log_state.socket_path, length + 1);
  return true;
}

// The local log socket when there is one, else a UDP socket for port 514.
void open_log_socket() {
  sockaddr_un address;
  log_state.local = has_local_log_socket(address);
  log_state.fd =
      socket(log_state.local ? AF_UNIX : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
}

bool connect_to_log_service(int fd) {
  sockaddr_un local;
  if (log_state.local) {
    return has_local_log_socket(local) &&
           connect(fd, reinterpret_cast<const sockaddr*>(&local),
                   sizeof local) == 0;
  }
  sockaddr_in destination{};
  destination.sin_family = AF_INET;
  destination.sin_port = htons(kLogPort);
  // The local host by its loopback address. The classic destination
  // 0.0.0.0 is the unspecified address, which is not a valid destination
  // (RFC 1122); Linux reaches the loopback with it only by a quirk of its
  // routing, and a log service listening on 127.0.0.1 is what it would
  // reach anyway.
  destination.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return connect(fd, reinterpret_cast<const sockaddr*>(&destination),
                 sizeof destination) == 0;
}

bool is_logged(int priority) {
  const int level_bit = LOG_MASK(LOG_PRI(priority));
  return (log_state.mask & level_bit) != 0 && (priority & ~kPriorityBits) == 0;
}

// "<pri>Mmm dd hh:mm:ss tag[pid]: ".
void append_prefix(log_line& line, int priority) {
  char clock[26] = "";  // ctime_r's text: "Sun Mar  7 09:05:01 2027\n"
  const time_t now = time(nullptr);
  const char* after_weekday = ctime_r(&now, clock) != nullptr ? clock + 4 : "";
  line.append("<%d>%.15s ", priority, after_weekday);
  if (log_state.tag != nullptr) {
    line.append("%s", log_state.tag);
  }
  if ((log_state.options & LOG_PID) != 0) {
    line.append("[%d]", static_cast<int>(getpid()));
  }
  if (log_state.tag != nullptr) {
    line.append(": ");
  }
}

void write_to_stderr(std::string_view text) {
  char newline[] = "\n";
  iovec parts[2] = {{const_cast<char*>(text.data()), text.size()},
                    {newline, 1}};
  if (writev(STDERR_FILENO, parts, 2) < 0) {
    // Nothing to do: the log reports no errors.
  }
}

bool send_line(std::string_view text) {
  // MSG_NOSIGNAL keeps any signal away.
  return log_state.fd >= 0 &&
         send(log_state.fd, text.data(), text.size(), MSG_NOSIGNAL) >= 0;
}

void reset_log_socket() {
  if (log_state.fd >= 0) {
    close(log_state.fd);
  }
  log_state.fd = -1;
  log_state.connected = false;
}

// openlog with the lock held.
void open_log(const char* ident, int options, int facility) {
  if (ident != nullptr) {
    log_state.tag = ident;
  }
  log_state.options = options;
  if (facility != 0 && (facility & ~LOG_FACMASK) == 0) {
    log_state.facility = facility;
  }
  if (log_state.fd < 0 && (options & LOG_NDELAY) != 0) {
    open_log_socket();
  }
  if (log_state.fd >= 0 && !log_state.connected) {
    log_state.connected = connect_to_log_service(log_state.fd);
  }
}

// A failed send is ignored. A local log service that was restarted has a
// new socket, which the one connected to its old socket never reaches: so
// a failed local send reconnects and is tried once more.
void send_to_log_service(std::string_view text) {
  if (send_line(text) || !log_state.local) {
    return;
  }
  reset_log_socket();
  open_log(log_state.tag, log_state.options | LOG_NDELAY, 0);
  if (!send_line(text)) {
    // Nothing to do: the message is lost.
  }
}

}  // namespace

void openlog(const char* ident, int options, int facility) {
  const errno_keeper keep;
  const std::lock_guard hold(log_lock);
  open_log(ident, options, facility);
}

void syslog(int priority, const char* format, ...) {
  va_list args;
  va_start(args, format);
  vsyslog(priority, format, args);
  va_end(args);
}

void vsyslog(int priority, const char* format, va_list args) {
  const errno_keeper keep;
  const std::lock_guard hold(log_lock);
  if (!is_logged(priority)) {
    return;
  }
  if (log_state.fd < 0 || !log_state.connected) {
    open_log(log_state.tag, log_state.options | LOG_NDELAY, 0);
  }
  if ((priority & LOG_FACMASK) == 0) {
    priority |= log_state.facility;
  }
  log_line line;
  append_prefix(line, priority);
  char rewritten[kFormatSize];
  rewrite_log_format(format, std::strerror(keep.saved()), rewritten);
  // A "%m" inside a directive ("%5m") is left to vsnprintf, which reads
  // errno itself.
  errno = keep.saved();
  // Formatted apart from the line, so that the bytes of the message, and
  // only those, are escaped. The rewritten format is the caller's checked
  // format with literal text put in place of "%m", so no check is lost here.
  char message[kLineSize];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  const int length = std::vsnprintf(message, sizeof message, rewritten, args);
#pragma GCC diagnostic pop
  if (length > 0) {
    line.append_escaped(
        {message, std::min(static_cast<std::size_t>(length), kLineSize - 1)});
  }
  if ((log_state.options & LOG_PERROR) != 0) {
    write_to_stderr(line.text());
  }
  send_to_log_service(line.text());
}

void closelog() {
  const errno_keeper keep;
  const std::lock_guard hold(log_lock);
  reset_log_socket();
}

void set_log_socket_path(const char* path) noexcept {
  const std::lock_guard hold(log_lock);
  log_state.socket_path = path != nullptr ? path : kLogSocketPath;
}

int setlogmask(int mask) {
  const std::lock_guard hold(log_lock);
  const int previous = log_state.mask;
  if (mask != 0) {
    log_state.mask = mask;
  }
  return previous;
}

}  // namespace nsw
