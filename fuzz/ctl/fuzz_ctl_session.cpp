// A client's arbitrary bytes through one control session per input: the
// server of the control server's tests (their verb table) on a local-domain
// socket with an abstract name, its event loop polled on a clock of the
// driver's own, and the driver as the client.
//
// The first input byte steers the client; the rest is what it sends:
//   bits 0-5  each write carries 1 + this many bytes, and the loop runs
//             until it is idle between writes
//   bit 6     the client never reads, so the server's writes back up
//   bit 7     the client ends by closing its side; else it falls silent
// Then the clock moves on from timer to timer until the session is over.
//
// Properties: no crash or sanitizer report; the session is over in the end
// and the client sees it closed; no piece of the memory clusters and no
// descriptor is left behind; every response line is "%03d%c%s\r\n" with
// printable text, and every body comes as its verb sent it; every log
// message is printable ASCII (but for the CR LF ending a response line,
// which the server writes itself).
#include <dirent.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nsw/ctl/ctl.h>
#include <nsw/ctl/detail/server.h>
#include <nsw/events/detail/records.h>
#include <nsw/events/event_library.h>
#include "fuzz/dnswire/fuzz_check.h"
#include "tests/ctl/ctl_verbs.h"

namespace {

using nsw::test::ctl_big_body;
using nsw::test::ctl_body_text;
using nsw::test::ctl_page_text;

constexpr unsigned kTimeout = 5;           // seconds, the server's idle timeout
constexpr int kMaxEvents = 100000;         // a loop busy longer is stuck
constexpr std::size_t kReadCap = 1 << 20;  // then the client stops reading

bool printable(char c) { return c >= ' ' && c <= '~'; }

bool all_printable(std::string_view text) {
  for (const char c : text) {
    if (!printable(c)) {
      return false;
    }
  }
  return true;
}

void check_log(int severity, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
void check_log(int severity, const char* format, ...) {
  FUZZ_CHECK(severity >= nsw::ctl_debug && severity <= nsw::ctl_error);
  char message[8192];
  va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  FUZZ_CHECK(length >= 0 && static_cast<std::size_t>(length) < sizeof message);
  std::string_view text(message, static_cast<std::size_t>(length));
  if (text.starts_with("ctl_response: [") && text.ends_with("\r\n")) {
    text.remove_suffix(2);
  }
  if (!all_printable(text)) {
    std::fprintf(stderr, "log message: %s\n", message);
  }
  FUZZ_CHECK(all_printable(text));
}

// True for "%03d%c%s" of an int code: the code (a minus sign perhaps, and
// digits, three characters at least), a blank or "-", and printable text.
bool response_line(std::string_view line) {
  std::size_t at = line.starts_with('-') ? 1 : 0;
  const std::size_t first_digit = at;
  while (at < line.size() && line[at] >= '0' && line[at] <= '9') {
    ++at;
  }
  return at > first_digit && at >= 3 && at < line.size() &&
         (line[at] == ' ' || line[at] == '-') &&
         all_printable(line.substr(at + 1));
}

// Follows the bytes the client receives: response lines, and after the
// line of a verb that sends a body, that body and ".\r\n".
class ResponseChecker {
 public:
  void feed(std::string_view bytes) {
    while (!bytes.empty()) {
      if (!expected_.empty()) {
        bytes = follow_body(bytes);
        continue;
      }
      // No byte of a line's text can be a LF: the first one ends it.
      const std::size_t lf = bytes.find('\n');
      const std::size_t taken =
          lf == std::string_view::npos ? bytes.size() : lf + 1;
      pending_.append(bytes.substr(0, taken));
      bytes.remove_prefix(taken);
      FUZZ_CHECK(pending_.size() < nsw::ctl_line_size);
      if (pending_.ends_with('\n')) {
        take_line();
      }
    }
  }

  // At the end of the session: what is left was cut short by the close.
  void end() const {
    std::string_view rest = pending_;
    if (rest.ends_with('\r')) {
      rest.remove_suffix(1);
    }
    FUZZ_CHECK(all_printable(rest));
  }

 private:
  void take_line() {
    FUZZ_CHECK(pending_.ends_with("\r\n"));
    const std::string_view line(pending_.data(), pending_.size() - 2);
    FUZZ_CHECK(response_line(line));
    if (line == "250 body follows") {
      expected_ = {ctl_body_text, ".\r\n"};
    } else if (line == "260-page") {
      expected_ = {ctl_page_text, ".\r\n"};
    } else if (line == "251 big") {
      expected_ = {ctl_big_body(), ".\r\n"};
    }
    pending_.clear();
  }

  std::string_view follow_body(std::string_view bytes) {
    std::string_view& part = expected_.front();
    const std::size_t n = std::min(bytes.size(), part.size());
    FUZZ_CHECK(bytes.substr(0, n) == part.substr(0, n));
    part.remove_prefix(n);
    if (part.empty()) {
      expected_.erase(expected_.begin());
    }
    return bytes.substr(n);
  }

  std::string pending_;
  std::vector<std::string_view> expected_;  // the rest of a body, its end
};

int open_descriptors() {
  DIR* dir = opendir("/proc/self/fd");
  FUZZ_CHECK(dir != nullptr);
  int count = 0;
  while (readdir(dir) != nullptr) {
    ++count;
  }
  closedir(dir);
  return count;
}

timespec read_clock(void* arg) { return *static_cast<timespec*>(arg); }

class Session final : public nsw::test::CtlVerbHost {
 public:
  explicit Session(std::uint8_t steer)
      : chunk_(1 + (steer & 0x3fu)),
        reading_((steer & 0x40) == 0),
        closes_((steer & 0x80) != 0) {}

  ~Session() {
    end_server();
    if (ev_ != nullptr) {
      nsw::evDestroy(ev_);
    }
    if (client_ >= 0) {
      close(client_);
    }
  }

  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  nsw::evContext ev() const override { return ev_; }

  void end_server() override {
    if (server_ != nullptr) {
      nsw::ctl_endserver(server_);
      server_ = nullptr;
    }
  }

  void start() {
    FUZZ_CHECK(nsw::evCreate(&ev_) == 0);
    nsw::evSetClock(ev_, read_clock, &now_);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const int name =
        std::snprintf(address.sun_path + 1, sizeof address.sun_path - 1,
                      "nsw-fuzz-ctl-%d", static_cast<int>(getpid()));
    const auto length = static_cast<socklen_t>(
        offsetof(sockaddr_un, sun_path) + 1 + static_cast<std::size_t>(name));
    const auto* sa = reinterpret_cast<const sockaddr*>(&address);
    server_ = nsw::ctl_server(ev_, sa, length, nsw::test::ctl_test_verbs, 500,
                              222, kTimeout, 1, 2, check_log,
                              static_cast<CtlVerbHost*>(this));
    FUZZ_CHECK(server_ != nullptr);
    client_ = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    FUZZ_CHECK(client_ >= 0 && connect(client_, sa, length) == 0);
    run_until_idle();
  }

  void send_all(std::span<const std::uint8_t> input) {
    // Each command can set one timer at most, and the timeouts need a few.
    max_rounds_ = input.size() + 8;
    while (!input.empty()) {
      const std::size_t n = std::min(input.size(), chunk_);
      const ssize_t sent =
          send(client_, input.data(), n, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent <= 0) {
        return;  // the session is gone, or its buffers are full
      }
      input = input.subspan(static_cast<std::size_t>(sent));
      run_until_idle();
    }
  }

  void finish() {
    if (closes_) {
      shutdown(client_, SHUT_WR);
      run_until_idle();
    }
    // Every timer fires at its time, one after the other: the answers of
    // "later", then the idle timeouts. An open session always has one.
    for (std::size_t round = 0; sessions_open(); ++round) {
      const nsw::evTimerRec* next = nsw::detail::next_timer(ev_);
      FUZZ_CHECK(next != nullptr && round <= max_rounds_);
      now_ = next->due;
      run_until_idle();
    }
    reading_ = true;
    read_cap_ = SIZE_MAX;
    read_responses();
    FUZZ_CHECK(peer_closed_);
    checker_.end();
  }

 private:
  bool sessions_open() const {
    return server_ != nullptr && server_->cur_sess > 0;
  }

  void run_until_idle() {
    for (int events = 0; events < kMaxEvents; ++events) {
      read_responses();
      nsw::evEvent event = nullptr;
      if (nsw::evGetNext(ev_, &event, nsw::EV_POLL) < 0) {
        FUZZ_CHECK(errno == EWOULDBLOCK);
        return;
      }
      nsw::evDispatch(ev_, event);
    }
    FUZZ_CHECK(!"the loop never went idle");
  }

  void read_responses() {
    char buffer[65536];
    while (reading_ && !peer_closed_) {
      const ssize_t n = recv(client_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n < 0) {
        FUZZ_CHECK(errno == EAGAIN || errno == ECONNRESET);
        peer_closed_ = errno == ECONNRESET;
        return;
      }
      peer_closed_ = n == 0;
      checker_.feed({buffer, static_cast<std::size_t>(n)});
      read_ += static_cast<std::size_t>(n);
      reading_ = read_ < read_cap_;
    }
  }

  const std::size_t chunk_;
  bool reading_;
  const bool closes_;
  timespec now_{1000, 0};
  nsw::evContext ev_ = nullptr;
  nsw::ctl_srv_ctx* server_ = nullptr;
  int client_ = -1;
  std::size_t read_ = 0;
  std::size_t read_cap_ = kReadCap;
  std::size_t max_rounds_ = 8;
  bool peer_closed_ = false;
  ResponseChecker checker_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const unsigned long pieces = nsw::test::memcluster_pieces_in_use();
  const int descriptors = open_descriptors();
  {
    Session session(data[0]);
    session.start();
    session.send_all({data + 1, size - 1});
    session.finish();
  }
  FUZZ_CHECK(nsw::test::memcluster_pieces_in_use() == pieces);
  FUZZ_CHECK(open_descriptors() == descriptors);
  return 0;
}
