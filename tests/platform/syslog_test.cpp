#include <nsw/platform/syslog.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nsw/platform/detail/log_socket.h>
#include "tests/common/test_util.h"

namespace nsw {
namespace {

constexpr std::uint16_t kLogPort = 514;

sockaddr_in log_service_address() {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(kLogPort);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// The next datagram on `fd`, waiting up to `wait_ms` milliseconds.
std::optional<std::string> receive_datagram(int fd, int wait_ms) {
  pollfd ready{fd, POLLIN, 0};
  if (poll(&ready, 1, wait_ms) != 1) {
    return std::nullopt;
  }
  char buffer[4096];
  const ssize_t length = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
  if (length < 0) {
    return std::nullopt;
  }
  return std::string(buffer, static_cast<std::size_t>(length));
}

// The log service: a UDP socket bound to 127.0.0.1 port 514 (the tests run
// as root in a private network namespace).
class LogReceiver {
 public:
  LogReceiver() { open(); }
  ~LogReceiver() { close(); }
  LogReceiver(const LogReceiver&) = delete;
  LogReceiver& operator=(const LogReceiver&) = delete;

  bool open() {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = log_service_address();
    if (fd_ < 0 || bind(fd_, reinterpret_cast<const sockaddr*>(&address),
                        sizeof address) != 0) {
      close();
      return false;
    }
    return true;
  }

  void close() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
    fd_ = -1;
  }

  bool bound() const { return fd_ >= 0; }

  // Whether a datagram socket of this process is bound to `port`.
  static bool own_port(in_port_t port) {
    for (int fd = 0; fd < FD_SETSIZE; ++fd) {
      sockaddr_in local{};
      socklen_t length = sizeof local;
      int type = 0;
      socklen_t type_length = sizeof type;
      if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0 &&
          local.sin_family == AF_INET && local.sin_port == port &&
          getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &type_length) == 0 &&
          type == SOCK_DGRAM) {
        return true;
      }
    }
    return false;
  }

  // The next datagram this process sent, waiting up to `wait_ms`
  // milliseconds. Other test programs share the network namespace and may
  // log too: their datagrams are passed over.
  std::optional<std::string> receive(int wait_ms = 2000) {
    const auto end =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      pollfd ready{fd_, POLLIN, 0};
      if (poll(&ready, 1,
               static_cast<int>(std::max<long long>(left.count(), 0))) != 1) {
        return std::nullopt;
      }
      char buffer[4096];
      sockaddr_in sender{};
      socklen_t sender_length = sizeof sender;
      const ssize_t length =
          recvfrom(fd_, buffer, sizeof buffer, MSG_DONTWAIT,
                   reinterpret_cast<sockaddr*>(&sender), &sender_length);
      if (length < 0) {
        return std::nullopt;
      }
      if (own_port(sender.sin_port)) {
        return std::string(buffer, static_cast<std::size_t>(length));
      }
    }
  }

 private:
  int fd_ = -1;
};

// A log service on a datagram socket of the local domain at `path`.
class LocalLogReceiver {
 public:
  explicit LocalLogReceiver(std::string path) : path_(std::move(path)) {
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
    if (fd_ >= 0 && bind(fd_, reinterpret_cast<const sockaddr*>(&address),
                         sizeof address) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~LocalLogReceiver() {
    if (fd_ >= 0) {
      ::close(fd_);
      unlink(path_.c_str());
    }
  }
  LocalLogReceiver(const LocalLogReceiver&) = delete;
  LocalLogReceiver& operator=(const LocalLogReceiver&) = delete;

  bool bound() const { return fd_ >= 0; }

  std::optional<std::string> receive(int wait_ms = 2000) {
    return receive_datagram(fd_, wait_ms);
  }

 private:
  std::string path_;
  int fd_ = -1;
};

// The 15 characters of the local time that ctime prints after the weekday.
std::string clock_text(time_t when) {
  char text[26];
  return std::string(ctime_r(&when, text) + 4, 15);
}

// Checks the shape of the time in "<pri>Mmm dd hh:mm:ss rest" and returns
// the datagram without it: "<pri> rest".
std::string without_clock(const std::string& datagram) {
  const std::size_t close = datagram.find('>');
  if (close == std::string::npos || datagram.size() < close + 17) {
    ADD_FAILURE() << "not a log line: " << datagram;
    return datagram;
  }
  static const std::regex shape(
      "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 123][0-9] "
      "[0-2][0-9]:[0-5][0-9]:[0-6][0-9] ");
  EXPECT_TRUE(std::regex_match(datagram.substr(close + 1, 16), shape))
      << datagram;
  return datagram.substr(0, close + 1) + datagram.substr(close + 16);
}

// Logs with a format that the compiler does not check (one made at run
// time, or one with "%m", which -Wpedantic reports).
void log_with_format(int priority, const char* format, ...) {
  va_list args;
  va_start(args, format);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  vsyslog(priority, format, args);
#pragma GCC diagnostic pop
  va_end(args);
}

// The descriptor of a socket connected to the log service, or -1.
int find_log_socket() {
  for (int fd = 0; fd < FD_SETSIZE; ++fd) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0 &&
        peer.sin_family == AF_INET && ntohs(peer.sin_port) == kLogPort) {
      return fd;
    }
  }
  return -1;
}

// Sends what is written to descriptor 2 into a temporary file until text()
// is called or the object goes away.
class StderrCapture {
 public:
  StderrCapture()
      : file_(dir_.write("stderr", "")), saved_(dup(STDERR_FILENO)) {
    const int fd = ::open(file_.c_str(), O_WRONLY | O_CLOEXEC);
    dup2(fd, STDERR_FILENO);
    ::close(fd);
  }
  ~StderrCapture() { restore(); }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  std::string text() {
    restore();
    return test::read_file(file_);
  }

 private:
  void restore() {
    if (saved_ >= 0) {
      dup2(saved_, STDERR_FILENO);
      ::close(saved_);
      saved_ = -1;
    }
  }

  test::TempDir dir_;
  std::filesystem::path file_;
  int saved_;
};

// Leaves the process without a free descriptor while it lives: the soft
// limit is lowered a little above what is open and the rest is filled.
class DescriptorsExhausted {
 public:
  DescriptorsExhausted() {
    getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit lowered = saved_;
    lowered.rlim_cur = std::min<rlim_t>(
        saved_.rlim_cur,
        static_cast<rlim_t>(test::open_descriptor_count()) + 16);
    setrlimit(RLIMIT_NOFILE, &lowered);
    for (int fd; (fd = dup(STDERR_FILENO)) >= 0;) {
      fillers_.push_back(fd);
    }
  }
  ~DescriptorsExhausted() {
    for (int fd : fillers_) {
      ::close(fd);
    }
    setrlimit(RLIMIT_NOFILE, &saved_);
  }
  DescriptorsExhausted(const DescriptorsExhausted&) = delete;
  DescriptorsExhausted& operator=(const DescriptorsExhausted&) = delete;

 private:
  rlimit saved_{};
  std::vector<int> fillers_;
};

class SyslogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Never the host's own log socket: a path where nothing is, unless a
    // test puts a socket there.
    set_log_socket_path(local_path_.c_str());
    reset_log();
    ASSERT_TRUE(receiver_.bound())
        << "cannot bind 127.0.0.1:514; run the tests under scripts/netns";
  }
  void TearDown() override {
    reset_log();
    set_log_socket_path(local_path_.c_str());
  }

  // The log state is process-wide: every test starts from the defaults.
  static void reset_log() {
    closelog();
    openlog("syslog", 0, LOG_USER);
    setlogmask(0xff);
  }

  std::string next_datagram() {
    return receiver_.receive().value_or("(no datagram)");
  }

  // The next datagram without its time ("<pri> rest").
  std::string next_line() { return without_clock(next_datagram()); }

  test::TempDir dir_;
  std::string local_path_ = (dir_.path() / "log").string();
  LogReceiver receiver_;
};

TEST_F(SyslogTest, ErrorWithPercentMIsOneExactDatagram) {
  const time_t before = time(nullptr);
  errno = ENOENT;
  log_with_format(LOG_ERR, "x %m");
  EXPECT_EQ(errno, ENOENT);
  const time_t after = time(nullptr);

  const std::string datagram = next_datagram();
  ASSERT_GE(datagram.size(), 4u + 15u);
  EXPECT_EQ(datagram.substr(0, 4), "<11>");
  std::set<std::string> clocks;
  for (time_t t = before; t <= after; ++t) {
    clocks.insert(clock_text(t));
  }
  EXPECT_EQ(clocks.count(datagram.substr(4, 15)), 1u) << datagram;
  EXPECT_EQ(datagram.substr(19),
            std::string(" syslog: x ") + std::strerror(ENOENT));
  EXPECT_EQ(without_clock(datagram),
            std::string("<11> syslog: x ") + std::strerror(ENOENT));
}

struct PriorityCase {
  const char* label;
  const char* ident;
  int options;
  int facility;
  int priority;
  std::string expected;  // the datagram without its time
};

TEST_F(SyslogTest, PriorityFacilityTagAndPid) {
  const std::string pid = std::to_string(getpid());
  const PriorityCase cases[] = {
      {"defaults", nullptr, 0, 0, LOG_ERR, "<11> syslog: m"},
      {"default facility from openlog", "t", 0, LOG_LOCAL3, LOG_WARNING,
       "<" + std::to_string(LOG_LOCAL3 | LOG_WARNING) + "> t: m"},
      {"facility in the priority wins", "t", 0, LOG_LOCAL3,
       LOG_DAEMON | LOG_INFO,
       "<" + std::to_string(LOG_DAEMON | LOG_INFO) + "> t: m"},
      {"facility with a level bit is ignored", "t", 0, LOG_LOCAL3 | LOG_ALERT,
       LOG_ERR, "<11> t: m"},
      {"facility beyond the mask is ignored", "t", 0, 0x400, LOG_ERR,
       "<11> t: m"},
      {"process id", "tagx", LOG_PID, 0, LOG_NOTICE,
       "<" + std::to_string(LOG_USER | LOG_NOTICE) + "> tagx[" + pid + "]: m"},
      {"level 0", "t", 0, LOG_MAIL, LOG_EMERG,
       "<" + std::to_string(LOG_MAIL) + "> t: m"},
  };
  for (const PriorityCase& c : cases) {
    SCOPED_TRACE(c.label);
    reset_log();
    openlog(c.ident, c.options, c.facility);
    syslog(c.priority, "m");
    EXPECT_EQ(next_line(), c.expected);
  }
}

TEST_F(SyslogTest, OpenlogWithNullKeepsTagAndFacility) {
  openlog(nullptr, 0, 0);
  syslog(LOG_ERR, "m");
  EXPECT_EQ(next_line(), "<11> syslog: m");

  openlog("custom", 0, LOG_LOCAL0);
  openlog(nullptr, 0, 0);
  syslog(LOG_ERR, "m");
  EXPECT_EQ(next_line(),
            "<" + std::to_string(LOG_LOCAL0 | LOG_ERR) + "> custom: m");
}

TEST_F(SyslogTest, MaskAndMalformedPrioritiesDropMessages) {
  EXPECT_EQ(setlogmask(0x0f), 0xff);
  syslog(LOG_WARNING, "level 4 is masked");
  syslog(LOG_ERR, "level 3 passes");
  EXPECT_EQ(next_line(), "<11> syslog: level 3 passes");

  EXPECT_EQ(setlogmask(0), 0x0f);
  EXPECT_EQ(setlogmask(0), 0x0f);
  syslog(LOG_WARNING, "still masked");
  syslog(0x400 | LOG_ERR, "bits beyond the facility");
  syslog(-1, "negative");
  syslog(LOG_CRIT, "level 2 passes");
  EXPECT_EQ(next_line(), "<10> syslog: level 2 passes");
}

TEST_F(SyslogTest, PerrorWritesTheLineToDescriptorTwo) {
  openlog("perr", LOG_PERROR, 0);
  StderrCapture capture;
  syslog(LOG_ERR, "to both %d", 7);
  const std::string written = capture.text();
  const std::string datagram = next_datagram();
  EXPECT_EQ(without_clock(datagram), "<11> perr: to both 7");
  EXPECT_EQ(written, datagram + "\n");
}

TEST_F(SyslogTest, LongMessagesAreCut) {
  const std::string prefix = "<11> syslog: ";
  // The whole line holds 2047 bytes, the time included.
  syslog(LOG_ERR, "%s", std::string(3000, 'y').c_str());
  const std::string datagram = next_datagram();
  EXPECT_EQ(datagram.size(), 2047u);
  EXPECT_EQ(without_clock(datagram),
            prefix + std::string(2047 - prefix.size() - 15, 'y'));

  // The format holds 1023 bytes; a directive that does not fit is dropped
  // whole.
  const std::string format = std::string(1022, 'f') + "%d";
  log_with_format(LOG_ERR, format.c_str(), 5);
  EXPECT_EQ(next_line(), prefix + std::string(1022, 'f'));
}

// A CR or LF in a message, from its format or its arguments, cannot start
// a second record, in the datagram or on standard error; a cut never
// splits an escape.
TEST_F(SyslogTest, ControlBytesInAMessageAreEscaped) {
  openlog("esc", LOG_PERROR, 0);
  StderrCapture capture;
  syslog(LOG_ERR, "user %s\r\n", "bob\n<11>Jan  1 00:00:00 esc: \x1b[2Jroot");
  const std::string written = capture.text();
  const std::string datagram = next_datagram();
  EXPECT_EQ(without_clock(datagram),
            "<11> esc: user bob\\x0a<11>Jan  1 00:00:00 esc: \\x1b[2Jroot"
            "\\x0d\\x0a");
  EXPECT_EQ(written, datagram + "\n");

  openlog("esc", 0, 0);
  syslog(LOG_ERR, "%s", std::string(3000, '\n').c_str());
  const std::string cut = without_clock(next_datagram());
  const std::string prefix = "<11> esc: ";
  const std::size_t whole = (2047 - 15 - prefix.size()) / 4;
  EXPECT_EQ(cut.size(), prefix.size() + 4 * whole);
  std::string expected = prefix;
  for (std::size_t i = 0; i < whole; ++i) {
    expected += "\\x0a";
  }
  EXPECT_EQ(cut, expected);
}

TEST_F(SyslogTest, DescriptorIsOpenedOnDemandAndReleased) {
  const int baseline = test::open_descriptor_count();
  openlog("syslog", 0, 0);
  EXPECT_EQ(test::open_descriptor_count(), baseline) << "opened too early";

  openlog("syslog", LOG_NDELAY, 0);
  EXPECT_EQ(test::open_descriptor_count(), baseline + 1);
  const int fd = find_log_socket();
  ASSERT_GE(fd, 0) << "no socket connected to port 514";
  EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  openlog("syslog", LOG_NDELAY, 0);
  EXPECT_EQ(test::open_descriptor_count(), baseline + 1) << "second socket";

  closelog();
  EXPECT_EQ(test::open_descriptor_count(), baseline);
  EXPECT_EQ(find_log_socket(), -1);

  syslog(LOG_ERR, "after closelog");
  EXPECT_EQ(next_line(), "<11> syslog: after closelog");
  EXPECT_EQ(test::open_descriptor_count(), baseline + 1);
  closelog();
  EXPECT_EQ(test::open_descriptor_count(), baseline);
}

// A socket that cannot be opened loses the message (standard error still
// gets it with LOG_PERROR); the next message tries to open one again.
TEST_F(SyslogTest, NoSocketLosesTheMessageAndTheNextOneRetries) {
  openlog("nosock", LOG_PERROR, 0);
  StderrCapture capture;
  {
    const DescriptorsExhausted full;
    errno = EINTR;
    syslog(LOG_ERR, "lost %d", 1);
    EXPECT_EQ(errno, EINTR);
  }
  syslog(LOG_ERR, "back %d", 2);
  const std::string written = capture.text();
  const std::string datagram = next_datagram();
  EXPECT_EQ(without_clock(datagram), "<11> nosock: back 2");
  const std::size_t first_end = written.find('\n');
  ASSERT_NE(first_end, std::string::npos) << written;
  EXPECT_EQ(without_clock(written.substr(0, first_end)), "<11> nosock: lost 1");
  EXPECT_EQ(written.substr(first_end + 1), datagram + "\n");
  EXPECT_EQ(receiver_.receive(100), std::nullopt) << "the lost message";
}

TEST_F(SyslogTest, MissingLogServiceIsQuiet) {
  receiver_.close();
  for (int i = 0; i < 3; ++i) {
    errno = EINTR;
    syslog(LOG_ERR, "nobody listens %d", i);
    EXPECT_EQ(errno, EINTR);
  }
  // Once the service is back, messages reach it again (a refusal reported
  // for an earlier datagram may still cost one).
  ASSERT_TRUE(receiver_.open());
  std::optional<std::string> datagram;
  for (int attempt = 0; attempt < 3 && !datagram; ++attempt) {
    syslog(LOG_ERR, "back");
    datagram = receiver_.receive(200);
  }
  ASSERT_TRUE(datagram.has_value());
  EXPECT_EQ(without_clock(*datagram), "<11> syslog: back");
}

// Where a datagram socket of the local domain is found at the log socket's
// path, the log goes there rather than to UDP port 514; anything else at
// that path, or nothing, leaves it on UDP.
TEST_F(SyslogTest, TheLocalLogSocketIsPreferredWhenItExists) {
  {
    LocalLogReceiver local(local_path_);
    ASSERT_TRUE(local.bound());
    syslog(LOG_ERR, "to the local socket");
    EXPECT_EQ(without_clock(local.receive().value_or("(none)")),
              "<11> syslog: to the local socket");
    EXPECT_EQ(receiver_.receive(100), std::nullopt);
  }
  closelog();  // the next message chooses again
  dir_.write("log", "a regular file");
  syslog(LOG_ERR, "not a socket");
  EXPECT_EQ(next_line(), "<11> syslog: not a socket");
  std::filesystem::remove(dir_.path() / "log");
  closelog();
  syslog(LOG_ERR, "nothing there");
  EXPECT_EQ(next_line(), "<11> syslog: nothing there");
}

// A local log service that starts again has a new socket: the next message
// reconnects to it rather than being lost for good.
TEST_F(SyslogTest, ALocalLogServiceThatRestartsIsReachedAgain) {
  auto local = std::make_unique<LocalLogReceiver>(local_path_);
  ASSERT_TRUE(local->bound());
  syslog(LOG_ERR, "first");
  EXPECT_EQ(without_clock(local->receive().value_or("(none)")),
            "<11> syslog: first");
  local.reset();
  local = std::make_unique<LocalLogReceiver>(local_path_);
  ASSERT_TRUE(local->bound());
  errno = EINTR;
  syslog(LOG_ERR, "after the restart");
  EXPECT_EQ(errno, EINTR);
  EXPECT_EQ(without_clock(local->receive().value_or("(none)")),
            "<11> syslog: after the restart");
}

// Threads logging at once while another closes the log over and over:
// every message arrives whole and once, and no socket is left open.
TEST_F(SyslogTest, ThreadsLoggingAtOnceSendWholeMessages) {
  LocalLogReceiver local(local_path_);
  ASSERT_TRUE(local.bound());
  const int baseline = test::open_descriptor_count();
  constexpr int kThreads = 8;
  constexpr int kMessages = 50;
  std::atomic<int> logging{kThreads};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &logging] {
      for (int m = 0; m < kMessages; ++m) {
        syslog(LOG_ERR, "thread %d message %d", t, m);
      }
      --logging;
    });
  }
  threads.emplace_back([&logging] {
    while (logging > 0) {
      closelog();
    }
  });
  std::set<std::string> lines;
  while (lines.size() < kThreads * kMessages) {
    std::optional<std::string> datagram = local.receive();
    if (!datagram) break;
    EXPECT_TRUE(lines.insert(without_clock(*datagram)).second) << *datagram;
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    for (int m = 0; m < kMessages; ++m) {
      const std::string line = "<11> syslog: thread " + std::to_string(t) +
                               " message " + std::to_string(m);
      EXPECT_EQ(lines.count(line), 1u) << line;
    }
  }
  closelog();
  EXPECT_EQ(test::open_descriptor_count(), baseline);
}

// The library logs to the host's own log socket when it finds one, and a
// network namespace leaves that file in place: the test run must cover it
// (scripts/netns does), or every test and fuzz input that makes the
// library log would write into the host's log.
TEST(SyslogOfTheTests, HostLogSocketIsOutOfReach) {
  struct stat status;
  EXPECT_FALSE(::stat("/dev/log", &status) == 0 && S_ISSOCK(status.st_mode))
      << "/dev/log is a socket here: run the tests under scripts/netns";
}

}  // namespace
}  // namespace nsw
