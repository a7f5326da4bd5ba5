// The connection to the lookup daemon: connecting, reading lines,
// responses and bodies, and sending commands, each wait bounded by the
// exchange's deadline.

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include <nsw/addrtext/inet.h>
#include <nsw/platform/syslog.h>
#include <nsw/support/internal/ascii.h>
#include <nsw/support/internal/failure.h>
#include <nsw/support/memcluster.h>
#include <nsw/switch/irp/detail/irp_exchange.h>
#include <nsw/switch/irp/irp.h>

namespace nsw {

std::atomic<int> irp_log_errors{1};

namespace {

using clock = std::chrono::steady_clock;

// --- settings from the environment ---

// A positive decimal number of seconds ("10", "0.25") in milliseconds,
// rounded up; 0 when the text is not one or exceeds a day.
std::chrono::milliseconds parse_seconds(const char* text) {
  // The limit is one day in milliseconds, 86400000. It also keeps the arithmetic below far from
  // overflow, because the digit loop stops once the sum has passed it.
  constexpr long long day_ms = 24LL * 3600 * 1000;
  if (text == nullptr || !is_digit(*text)) {
    return std::chrono::milliseconds{0};
  }
  long long ms = 0;
  // "10" goes from 1000 to 10000. When the loop stops early on a huge number, the sum is already
  // over the limit, so the last check refuses it.
  for (; is_digit(*text) && ms <= day_ms; ++text) {
    ms = ms * 10 + 1000 * (*text - '0');
  }
  if (*text == '.') {
    // The first three fraction digits weigh 100, 10 and 1 ms. After them scale is 0, and a later
    // nonzero digit only rounds up: "0.25" gives 200 + 50 = 250, and "0.0001" gives 1 rather than
    // a 0 that would count as invalid.
    long long scale = 100;
    bool below_ms = false;
    for (++text; is_digit(*text); ++text) {
      if (scale > 0) {
        ms += (*text - '0') * scale;
        scale /= 10;
      } else if (*text != '0') {
        below_ms = true;
      }
    }
    ms += below_ms ? 1 : 0;
  }
  if (*text != '\0' || ms <= 0 || ms > day_ms) {
    return std::chrono::milliseconds{0};
  }
  return std::chrono::milliseconds{ms};
}

// A positive number of bytes; 0 when the text is not one.
std::size_t parse_bytes(const char* text) {
  constexpr std::size_t most = std::size_t{1} << 40;
  if (text == nullptr || !is_digit(*text)) {
    return 0;
  }
  std::size_t bytes = 0;
  // Stopping just past 2^40 keeps the product from wrapping round to a small value that would look
  // valid. A suffix is not understood, so "4M" yields 0 and the default applies.
  for (; is_digit(*text) && bytes <= most; ++text) {
    bytes = bytes * 10 + static_cast<std::size_t>(*text - '0');
  }
  return *text != '\0' || bytes > most ? 0 : bytes;
}

void read_settings(irp_connection& conn) {
  const std::chrono::milliseconds timeout =
      parse_seconds(std::getenv("IRPDTIMEOUT"));
  conn.timeout = timeout.count() > 0 ? timeout : irp_default_timeout;
  const std::size_t max_body = parse_bytes(std::getenv("IRPDMAXBODY"));
  conn.max_body = max_body > 0 ? max_body : irp_default_max_body;
}

// Settings are read only while unconnected, so a live connection keeps the limits it was opened
// with. Clearing the failure matters too, since fail_exchange does not overwrite a cause that is
// already set.
void start_exchange(irp_connection& conn) {
  if (conn.fd < 0) {
    read_settings(conn);
  }
  conn.deadline = clock::now() + conn.timeout;
  conn.failure = irp_failure::none;
}

// --- waiting ---

int remaining_ms(const irp_connection& conn) {
  // Rounded up, so that 0.4 ms left becomes a wait of 1 ms and not a timeout before the deadline.
  // A deadline already passed clamps to 0, which makes poll look once without blocking; a negative
  // value would make it wait forever.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(conn.deadline -
                                                                 clock::now());
  return static_cast<int>(std::clamp<long long>(left.count(), 0, INT_MAX));
}

// Waits until the socket is ready for `events` or the deadline passes;
// false with errno (ETIMEDOUT, or poll's error). Interrupted waits go on.
bool wait_for(const irp_connection& conn, short events) {
  for (;;) {
    // The remaining time is computed anew in each round, so a stream of signals cannot stretch the
    // wait past the deadline.
    pollfd p{conn.fd, events, 0};
    const int n = poll(&p, 1, remaining_ms(conn));
    if (n > 0) {
      return true;
    }
    if (n == 0) {
      errno = ETIMEDOUT;
      return false;
    }
    if (errno != EINTR) {
      return false;
    }
  }
}

// Keeps errno, so a caller may close first and still report the error that led here. Setting fd to
// -1 makes a second call do nothing, and buffered input is left for the caller to deal with.
void close_socket(irp_connection& conn) {
  if (conn.fd >= 0) {
    errno_keeper keep;
    close(conn.fd);
    conn.fd = -1;
  }
}

// Any failure of a response: the next exchange starts on a new connection
// with nothing left over from this one.
void fail_exchange(irp_connection& conn) {
  close_socket(conn);
  conn.fill = 0;
  conn.position = 0;
  // A peer_closed set by irs_irp_read_response must survive this call, because irp_vask asks again
  // only for that cause.
  if (conn.failure == irp_failure::none) {
    conn.failure = irp_failure::other;
  }
}

// perror leaves errno alone here, so the caller reports the error it saw.
void report(const char* what) {
  errno_keeper keep;
  std::perror(what);
}

// --- connecting ---

bool connect_socket(irp_connection& conn, const in_addr& address) {
  sockaddr_in sin{};
  sin.sin_family = AF_INET;
  sin.sin_port = htons(irp_port);
  sin.sin_addr = address;
  if (connect(conn.fd, reinterpret_cast<const sockaddr*>(&sin), sizeof sin) ==
      0) {
    return true;
  }
  // The socket does not block, so EINPROGRESS is the normal answer. An interrupted connect also
  // goes on in the background, so both cases wait for the result instead of calling connect again.
  if (errno != EINPROGRESS && errno != EINTR) {
    return false;
  }
  if (!wait_for(conn, POLLOUT)) {
    return false;
  }
  // Writable only means that the attempt has ended. SO_ERROR holds its result, which goes into
  // errno so that the caller reports, say, ECONNREFUSED.
  int error = 0;
  socklen_t length = sizeof error;
  if (getsockopt(conn.fd, SOL_SOCKET, SO_ERROR, &error, &length) < 0) {
    return false;
  }
  errno = error;
  return error == 0;
}

bool open_socket(irp_connection& conn) {
  const char* server = std::getenv("IRPDSERVER");
  in_addr address{};
  if (nsw::inet_pton(AF_INET, server != nullptr ? server : "127.0.0.1",
                     &address) != 1) {
    errno = EADDRNOTAVAIL;
    report("inet_pton");
    return false;
  }
  conn.fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (conn.fd < 0) {
    report("socket");
    return false;
  }
  if (!connect_socket(conn, address)) {
    report("connect");
    close_socket(conn);
    return false;
  }
  if (fcntl(conn.fd, F_GETFD, 0) < 0) {
    close_socket(conn);
    report("close");
    return false;
  }
  return true;
}

// Connects within the current exchange's deadline.
int connect_now(irp_connection& conn) {
  // Checked before the buffer is emptied, so a call on a live connection loses no input that has
  // already arrived.
  if (conn.fd != -1) {
    errno = EISCONN;
    report("fd != 1");
    return -1;
  }
  conn.fill = 0;
  conn.position = 0;
  if (!open_socket(conn)) {
    return -1;
  }
  char text[detail::kIrpTextSize];
  // The text stays empty when no greeting can be read, so the log call below still gets a
  // terminated string.
  text[0] = '\0';
  const int code = irs_irp_read_response(&conn, text, sizeof text);
  if (code == 200) {
    return 0;
  }
  // Taken before syslog can change errno. A code other than 200 is a refusal by the daemon; code 0
  // means that no usable line came, and errno then says why.
  const int error = code != 0 ? ECONNREFUSED : errno;
  if (irp_log_errors.load() != 0) {
    syslog(LOG_WARNING, "Connection failed: %s", text);
  }
  irs_irp_disconnect(&conn);
  return fail_int(error);
}

// Does not touch the deadline. irs_irp_connection_setup starts a new exchange before calling this,
// while irp_reconnect calls it directly to stay within the time of the running one.
int setup_now(irp_connection& conn, int* warned) {
  if (conn.fd >= 0 || connect_now(conn) == 0) {
    return 0;
  }
  if (warned != nullptr && *warned == 0) {
    errno_keeper keep;
    syslog(LOG_ERR, "irpd connection failed: %s\n",
           std::strerror(keep.saved()));
    ++*warned;
  }
  return -1;
}

// --- reading ---

int find_lf(const irp_connection& conn) {
  // The result is an index from the start of the buffer, not from position; irs_irp_read_line
  // subtracts position itself.
  const void* lf =
      std::memchr(conn.buffer + conn.position, '\n',
                  static_cast<std::size_t>(conn.fill - conn.position));
  return lf == nullptr
             ? -1
             : static_cast<int>(static_cast<const char*>(lf) - conn.buffer);
}

// Refills the buffer once all of it was consumed (a line reader takes
// every buffered byte before it reads more): the count read, 0 at end of
// stream, -1 on an error or at the deadline.
int fill_buffer(irp_connection& conn) {
  conn.fill = 0;
  conn.position = 0;
  for (;;) {
    // Lines buffered before a disconnect can still be read; only a refill needs the socket.
    if (conn.fd < 0) {
      errno = ENOTCONN;
      return -1;
    }
    const ssize_t n = recv(conn.fd, conn.buffer, sizeof conn.buffer, 0);
    if (n >= 0) {
      conn.fill = static_cast<int>(n);
      return static_cast<int>(n);
    }
    if (errno == EINTR) {
      continue;
    }
    // recv is tried first and poll is used only when nothing has arrived, so input already waiting
    // is taken even at the deadline. After a successful wait the loop calls recv again.
    if ((errno != EAGAIN && errno != EWOULDBLOCK) || !wait_for(conn, POLLIN)) {
      return -1;
    }
  }
}

bool announces_body(int code) {
  return code >= 200 && code <= 299 && code % 10 == 1;
}

// The code at the start of a line: white space, a sign and digits, within
// the range of int; 0 when there is none.
int read_code(std::string_view line, std::size_t& end) {
  std::size_t i = 0;
  while (i < line.size() && is_space(line[i])) {
    ++i;
  }
  const bool negative = i < line.size() && line[i] == '-';
  if (i < line.size() && (line[i] == '-' || line[i] == '+')) {
    ++i;
  }
  long long value = 0;
  const std::size_t digits = i;
  // Stops as soon as the value exceeds INT_MAX, so a long run of digits cannot overflow. "200
  // ready" gives 200 with end at 3, 2147483648 gives 0, and a literal "0" is the same to the
  // callers as no code.
  for (; i < line.size() && is_digit(line[i]) && value <= INT_MAX; ++i) {
    value = value * 10 + (line[i] - '0');
  }
  end = i;
  if (i == digits || value > INT_MAX) {
    return 0;
  }
  return static_cast<int>(negative ? -value : value);
}

// Needs a size of at least 1, since size - 1 would wrap at 0; irs_irp_read_response checks this
// before the call.
void copy_response_text(std::string_view rest, char* text, std::size_t size) {
  while (!rest.empty() && is_space(rest.front())) {
    rest.remove_prefix(1);
  }
  const std::size_t n = std::min(rest.size(), size - 1);
  std::memcpy(text, rest.data(), n);
  text[n] = '\0';
}

// The body block: grows by doubling from 128 bytes, never past the cap
// (and its terminator).
class body_block {
 public:
  explicit body_block(std::size_t cap) noexcept : cap_(cap) {}
  ~body_block() {
    if (block_ != nullptr) {
      memput(block_, size_);
    }
  }
  body_block(const body_block&) = delete;
  body_block& operator=(const body_block&) = delete;

  bool ok() const noexcept { return block_ != nullptr; }
  bool append(const char* line, std::size_t n) noexcept;
  // The text, terminated; its block's size in *size.
  char* release(std::size_t* size) noexcept {
    // There is room for the terminator because append always keeps one byte beyond the text. The
    // size handed out is that of the block, not the text length, as memput needs it. Nulling
    // block_ passes ownership to the caller and leaves the destructor nothing to free.
    block_[used_] = '\0';
    *size = size_;
    return std::exchange(block_, nullptr);
  }

 private:
  bool grow(std::size_t needed) noexcept;

  std::size_t cap_;
  // Must stay declared before block_: members are initialised in declaration order, and block_ is
  // allocated with this size.
  std::size_t size_ = 128;
  char* block_ = static_cast<char*>(memget(size_));
  std::size_t used_ = 0;
};

// Called by append with a need above size_ and at most cap_ + 1, so the clamp below never cuts off
// needed room. With 128 bytes and a need of 161 the block becomes 256. If memget fails, the old
// block stays valid and owned.
bool body_block::grow(std::size_t needed) noexcept {
  std::size_t size = size_;
  while (size < needed) {
    size *= 2;
  }
  size = std::min(size, cap_ + 1);
  auto* bigger = static_cast<char*>(memget(size));
  if (bigger == nullptr) {
    return fail_false(ENOMEM);
  }
  std::memcpy(bigger, block_, used_);
  memput(block_, size_);
  block_ = bigger;
  size_ = size;
  return true;
}

bool body_block::append(const char* line, std::size_t n) noexcept {
  // The cap counts text without the terminator, so a body of exactly cap_ bytes is accepted.
  if (used_ + n > cap_) {
    return fail_false(EMSGSIZE);
  }
  if (used_ + n + 1 > size_ && !grow(used_ + n + 1)) {
    return false;
  }
  std::memcpy(block_ + used_, line, n);
  used_ += n;
  return true;
}

// A whole line (at most 1023 characters, its LF included) into `line`: its
// length, or 0 when the stream ended first, the read failed, or the line
// was longer or had no LF (errno set).
int read_whole_line(irp_connection& conn, char (&line)[irp_buffer_size]) {
  const int n = irs_irp_read_line(&conn, line, sizeof line);
  if (n > 0 && line[n - 1] == '\n') {
    return n;
  }
  // Characters without a final LF mean either an overlong line or a stream that ended inside one;
  // both get EMSGSIZE. Only an end with nothing read becomes ECONNRESET, which
  // irs_irp_read_response relies on.
  if (n > 0) {
    errno = EMSGSIZE;
  } else if (n == 0) {
    errno = ECONNRESET;
  }
  return 0;
}

// --- sending ---

bool send_all(irp_connection& conn, const char* text, std::size_t length) {
  while (length > 0) {
    // MSG_NOSIGNAL turns a write to a closed connection into EPIPE instead of a SIGPIPE that could
    // end the process. A partial send moves on to the unsent rest.
    const ssize_t n = send(conn.fd, text, length, MSG_NOSIGNAL);
    if (n >= 0) {
      text += n;
      length -= static_cast<std::size_t>(n);
      continue;
    }
    if (errno == EINTR) {
      continue;
    }
    if ((errno != EAGAIN && errno != EWOULDBLOCK) || !wait_for(conn, POLLOUT)) {
      return false;
    }
  }
  return true;
}

}  // namespace

irp_connection::~irp_connection() { close_socket(*this); }

int irs_irp_is_connected(const irp_connection* conn) noexcept {
  return conn->fd >= 0 ? 1 : 0;
}

int irs_irp_connect(irp_connection* conn) noexcept {
  start_exchange(*conn);
  return connect_now(*conn);
}

int irs_irp_connection_setup(irp_connection* conn, int* warned) noexcept {
  start_exchange(*conn);
  return setup_now(*conn, warned);
}

void irs_irp_disconnect(irp_connection* conn) noexcept { close_socket(*conn); }

// Each round copies what the buffer offers and refills it only when it is used up. "200 re"
// followed by "ady" and CR LF takes two rounds, 6 + 5 = 11 characters. The size must be at least
// 1, since the terminator is written first.
int irs_irp_read_line(irp_connection* conn, char* buffer, int size) noexcept {
  int room = size - 1;
  int stored = 0;
  buffer[0] = '\0';
  while (room > 0) {
    int lf = find_lf(*conn);
    if (lf < 0 && conn->position == conn->fill) {
      const int n = fill_buffer(*conn);
      if (n <= 0) {
        // Characters already stored win over the error: they are returned without an LF, and
        // read_whole_line then rejects them.
        if (n < 0) {
          close_socket(*conn);
          return stored > 0 ? stored : -1;
        }
        return stored;
      }
      lf = find_lf(*conn);
    }
    const int end = lf >= 0 ? lf + 1 : conn->fill;
    const int piece = std::min(end - conn->position, room);
    std::memcpy(buffer + stored, conn->buffer + conn->position,
                static_cast<std::size_t>(piece));
    conn->position += piece;
    stored += piece;
    buffer[stored] = '\0';
    if (lf >= 0) {
      break;
    }
    room -= piece;
  }
  return stored;
}

int irs_irp_read_response(irp_connection* conn, char* text,
                          std::size_t size) noexcept {
  // Noted before the read, which moves position. Leftover input would mean that the stream did not
  // end ahead of this response.
  const bool nothing_buffered = conn->position == conn->fill;
  char line[irp_buffer_size];
  const int n = read_whole_line(*conn, line);
  // The stream ended before the response began: the daemon had closed the
  // connection, perhaps while it lay idle.
  if (n == 0 && nothing_buffered && errno == ECONNRESET) {
    conn->failure = irp_failure::peer_closed;
  }
  std::size_t end = 0;
  const int code =
      n > 0
          ? read_code(std::string_view(line, static_cast<std::size_t>(n)), end)
          : 0;
  if (code == 0) {
    if (n > 0) {
      errno = EBADMSG;
    }
    fail_exchange(*conn);
    return 0;
  }
  if (text != nullptr && size != 0) {
    copy_response_text(
        std::string_view(line + end, static_cast<std::size_t>(n) - end), text,
        size);
  }
  return code;
}

char* irs_irp_read_body(irp_connection* conn, std::size_t* size) noexcept {
  body_block body(conn->max_body);
  // When the first memget failed, fail_false sets ENOMEM and ends the loop, so this case also goes
  // through fail_exchange and the unread body is dropped with the connection.
  while (body.ok() || fail_false(ENOMEM)) {
    char line[irp_buffer_size];
    int n = read_whole_line(*conn, line);
    if (n == 0) {
      break;
    }
    // Folding the CR first lets one test find the end line in both forms: "." with CR LF shrinks
    // from 3 characters to 2.
    if (n > 2 && line[n - 2] == '\r') {
      line[n - 2] = '\n';
      --n;
    }
    if (n == 2 && line[0] == '.') {
      return body.release(size);
    }
    if (!body.append(line, static_cast<std::size_t>(n))) {
      break;
    }
  }
  fail_exchange(*conn);
  return nullptr;
}

int irs_irp_get_full_response(irp_connection* conn, int* code, char* text,
                              std::size_t text_size, char** body,
                              std::size_t* body_size) noexcept {
  *body = nullptr;
  *body_size = 0;
  // On failure the code and text may already be filled in when only the body was lost, so callers
  // must go by the return value.
  const int got = irs_irp_read_response(conn, text, text_size);
  if (got == 0) {
    return -1;
  }
  *code = got;
  if (announces_body(got)) {
    *body = irs_irp_read_body(conn, body_size);
    if (*body == nullptr) {
      return -1;
    }
  }
  return 0;
}

int irs_irp_send_command(irp_connection* conn, const char* format,
                         ...) noexcept {
  if (conn->fd < 0) {
    return fail_int(ENOTCONN);
  }
  // Sent on its own, the command begins an exchange: the wait for its
  // response does not count from the connect.
  start_exchange(*conn);
  detail::irp_command command;
  va_list args;
  va_start(args, format);
  const int formatted = detail::irp_format_command(command, format, args);
  va_end(args);
  return formatted < 0 ? -1 : detail::irp_send_line(*conn, command);
}

namespace detail {

// The buffer is emptied by connect_now, and the new connection gets only the time left in the
// current exchange.
int irp_reconnect(irp_connection& conn, int& warned) noexcept {
  irs_irp_disconnect(&conn);
  return setup_now(conn, &warned);
}

void irp_drop_out_of_step(irp_connection& conn) noexcept {
  if (conn.fd < 0) {
    return;
  }
  const errno_keeper keep;
  char byte;
  // Between exchanges nothing may be waiting. The peek returns 1 for a byte nobody asked for and 0
  // for a closed stream, and either drops the connection; "would block" is the healthy idle state.
  // irp_vask then connects anew before it sends.
  if (conn.position != conn.fill ||
      recv(conn.fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) >= 0 ||
      (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
    close_socket(conn);
    conn.fill = 0;
    conn.position = 0;
  }
}

int irp_format_command(irp_command& out, const char* format,
                       va_list args) noexcept {
  const int length = std::vsnprintf(out.text, irp_buffer_size, format, args);
  if (length < 0) {
    return fail_int(EINVAL);
  }
  // vsnprintf returns the full length even when it cut the text, so this must come before the text
  // is used.
  if (static_cast<std::size_t>(length) > irp_command_max) {
    syslog(LOG_CRIT, "memory overrun in irs_irp_send_command()");
    return fail_int(EMSGSIZE);
  }
  // A line end inside an argument would split one command into two, and the answers would no
  // longer match the questions. The check has to precede the CR LF added below.
  if (std::strpbrk(out.text, "\r\n") != nullptr) {
    return fail_int(EINVAL);
  }
  // Three bytes are copied to bring the terminator along, but the length counts only CR LF: a
  // command of 4 characters is sent as 6.
  std::memcpy(out.text + length, "\r\n", 3);
  out.length = static_cast<std::size_t>(length) + 2;
  return 0;
}

int irp_send_line(irp_connection& conn, const irp_command& command) noexcept {
  if (conn.fd < 0) {
    return fail_int(ENOTCONN);
  }
  if (!send_all(conn, command.text, command.length)) {
    // EPIPE and ECONNRESET mark a connection the daemon had dropped, which lets irp_vask send the
    // same command once more on a new one.
    conn.failure = errno == EPIPE || errno == ECONNRESET
                       ? irp_failure::peer_closed
                       : irp_failure::other;
    close_socket(conn);
    return -1;
  }
  return 0;
}

}  // namespace detail

}  // namespace nsw
