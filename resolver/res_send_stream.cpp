// The query transport: one request to the configured servers, by datagram
// with retries over the server list, or by stream when asked for, when the
// request is long or when a datagram answer comes back truncated.

#include <arpa/inet.h>
#include <sys/select.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <nsw/addrtext/inet.h>
#include <nsw/dnswire/internal/wire_reader.h>
#include <nsw/dnswire/nameser.h>
#include <nsw/dnswire/ns_parse.h>
#include <nsw/events/evtime.h>
#include <nsw/resolver/detail/res_debug.h>
#include <nsw/resolver/detail/res_match.h>
#include <nsw/resolver/detail/res_send.h>
#include <nsw/resolver/detail/res_transport.h>
#include <nsw/resolver/resolv.h>
#include <nsw/support/failure.h>

namespace nsw {

namespace {

constexpr int kMaxDescriptor = FD_SETSIZE - 1;
constexpr int kHookRepeats = 42;  // the 42nd hook_modified in a row fails
constexpr std::size_t kDrainChunk = 512;

// --- diagnostics (standard error, only with RES_DEBUG; errno kept) ---

void perror_line(const res_state* state, const char* what, int error) {
  if (state->options & RES_DEBUG) {
    ErrnoKeeper keep;
    std::fprintf(stderr, "res_send: %s: %s\n", what, std::strerror(error));
  }
}

void aerror_line(const res_state* state, const char* what, int error,
                 const sockaddr_in& address) {
  if (state->options & RES_DEBUG) {
    ErrnoKeeper keep;
    char text[INET_ADDRSTRLEN];
    if (nsw::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text) ==
        nullptr) {
      std::strcpy(text, "?");
    }
    std::fprintf(stderr, "res_send: %s ([%s].%u): %s\n", what, text,
                 static_cast<unsigned>(ntohs(address.sin_port)),
                 std::strerror(error));
  }
}

int server_total(const res_state* state) {
  return std::clamp(state->nameserver_count, 0, MAXNS);
}

bool same_server(const sockaddr_in& a, const sockaddr_in& b) {
  return a.sin_family == b.sin_family && a.sin_port == b.sin_port &&
         a.sin_addr.s_addr == b.sin_addr.s_addr;
}

// Closes every socket keeping errno, for the paths that report it.
void close_all(res_state* state) {
  ErrnoKeeper keep;
  res_nclose(state);
}

// --- one call ---

enum class outcome {
  fatal,        // the call fails at once
  next_server,  // go on with the next server
  answer,       // `length` bytes of answer
  done,         // res_nsend returns `length`
  to_stream,    // the datagram answer was truncated: ask again by stream
  reset,        // the stream was reset: it may be opened again once
};

struct step {
  outcome kind;
  int length = 0;
};

struct send_call {
  res_state* state;
  detail::transport_io& io;
  const unsigned char* query;
  int query_length;
  unsigned char* answer;
  int answer_size;
  bool stream_mode = false;
  bool server_reached = false;
  int stream_error = ETIMEDOUT;
  int answer_length = 0;
};

timespec wait_deadline(const send_call& call, int place) {
  long long seconds =
      res_wait_seconds(call.state->timeout, place, server_total(call.state));
  return evAddTime(call.io.now(), evConsTime(static_cast<time_t>(seconds), 0));
}

enum class wait_status { ready, timed_out, failed };

// Waits until `fd` is readable (or writable) or the deadline passes; an
// interrupted wait goes on for the time that is left.
wait_status wait_for(detail::transport_io& io, int fd, bool for_write,
                     timespec deadline) {
  for (;;) {
    timespec now = io.now();
    timespec left = evCmpTime(deadline, now) > 0 ? evSubTime(deadline, now)
                                                 : evConsTime(0, 0);
    timeval tv = evTimeVal(left);
    int n = io.wait(fd, for_write, &tv);
    if (n > 0) {
      return wait_status::ready;
    }
    if (n == 0) {
      return wait_status::timed_out;
    }
    if (errno != EINTR) {
      return wait_status::failed;
    }
  }
}

// A new socket of `type`, or -1 with errno; descriptors select cannot
// watch are refused (the state's other sockets are closed too).
int open_socket(const send_call& call, int type) {
  int fd = call.io.socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (fd > kMaxDescriptor) {
    call.io.close(fd);
    res_nclose(call.state);
    errno = ENOTSOCK;
    return -1;
  }
  return fd;
}

// --- the server cache and rotation ---

void refresh_server_cache(res_state* state) {
  res_server_cache& cache = state->server_cache;
  int total = server_total(state);
  if (cache.count != 0) {
    bool changed = cache.count != total;
    for (int i = 0; i < cache.count && i < MAXNS && !changed; ++i) {
      changed = !same_server(cache.addresses[i], state->nameservers[i]);
    }
    if (changed) {
      res_nclose(state);
      cache.count = 0;
    }
  }
  if (cache.count == 0) {
    for (int i = 0; i < total; ++i) {
      cache.addresses[i] = state->nameservers[i];
      cache.sockets[i] = -1;
    }
    cache.count = static_cast<std::uint16_t>(total);
  }
}

// Server 0 goes to the end with its socket. The cached addresses stay, so
// the next call sees a changed list and builds the cache again.
void rotate_servers(res_state* state) {
  int total = server_total(state);
  if (total < 2) {
    return;
  }
  sockaddr_in* servers = state->nameservers;
  int* sockets = state->server_cache.sockets;
  std::rotate(servers, servers + 1, servers + total);
  std::rotate(sockets, sockets + 1, sockets + total);
}

// --- the datagram exchange ---

// The receive time limit (SO_RCVTIMEO) of each datagram socket, in
// microseconds, by descriptor; 0 for none. Every datagram socket is opened
// by open_datagram, which records that it has none, so an entry always
// describes the socket that holds its descriptor now. Successive queries to
// a server need the same limit, so it is set only when it changes.
std::atomic<std::int64_t> receive_limits[kMaxDescriptor + 1];

// How far the limit set may differ from the time left: a receive may end
// this much after the deadline rather than cost a system call per query.
constexpr std::int64_t kLimitSlackMicroseconds = 5000;

void forget_receive_limit(int fd) {
  receive_limits[fd].store(0, std::memory_order_relaxed);
}

step open_datagram(send_call& call, int place) {
  res_state* state = call.state;
  const sockaddr_in& server = state->nameservers[place];
  int fd = open_socket(call, SOCK_DGRAM);
  if (fd < 0) {
    call.stream_error = errno;
    perror_line(state, "socket(dg)", errno);
    return {outcome::fatal};
  }
  state->server_cache.sockets[place] = fd;
  forget_receive_limit(fd);
  if (call.io.connect(fd, reinterpret_cast<const sockaddr*>(&server),
                      sizeof server) < 0) {
    aerror_line(state, "connect(dg)", errno, server);
    close_all(state);
    return {outcome::next_server};
  }
  NSW_TRACE(state, ";; new DG socket\n");
  return {outcome::answer};
}

bool asks_the_same(const send_call& call, int length);

// Whether the sender of a datagram is a configured server.
bool from_our_server(const res_state* state, const sockaddr_storage& from) {
  if (from.ss_family != AF_INET) {
    return false;
  }
  sockaddr_in sender;
  std::memcpy(&sender, &from, sizeof sender);
  return res_ourserver_p(state, &sender) != 0;
}

// Whether a received datagram answers this query from this server.
bool answer_belongs(const send_call& call, const sockaddr_storage& from,
                    int length) {
  const res_state* state = call.state;
  if (dns_header::id(call.answer) != dns_header::id(call.query)) {
    NSW_TRACE_FLAGS(state, RES_PRF_REPLY, ";; old answer:\n");
    NSW_DUMP_FLAGS(state, RES_PRF_REPLY, call.answer, length);
    return false;
  }
  if (!(state->options & RES_INSECURE1) && !from_our_server(state, from)) {
    NSW_TRACE_FLAGS(state, RES_PRF_REPLY, ";; not our server:\n");
    NSW_DUMP_FLAGS(state, RES_PRF_REPLY, call.answer, length);
    return false;
  }
  if (!asks_the_same(call, length)) {
    NSW_TRACE_FLAGS(state, RES_PRF_REPLY, ";; wrong query name:\n");
    NSW_DUMP_FLAGS(state, RES_PRF_REPLY, call.answer, length);
    return false;
  }
  return true;
}

// What an accepted datagram answer means for the call.
step judge_datagram(send_call& call, int length) {
  res_state* state = call.state;
  unsigned rcode = dns_header::rcode(call.answer);
  if (rcode == ns_r_servfail || rcode == ns_r_notimpl ||
      rcode == ns_r_refused) {
    NSW_TRACE(state, "server rejected query:\n");
    NSW_DUMP(state, call.answer, length);
    close_all(state);
    if (state->print_flags == 0) {
      return {outcome::next_server};
    }
  }
  if (!(state->options & RES_IGNTC) && dns_header::tc(call.answer)) {
    NSW_TRACE(state, ";; truncated answer\n");
    call.stream_mode = true;
    close_all(state);
    return {outcome::to_stream};
  }
  return {outcome::answer, length};
}

bool deadline_passed(detail::transport_io& io, timespec deadline) {
  return evCmpTime(deadline, io.now()) <= 0;
}

// Bounds the next blocking receive on `fd` by the time left until the
// deadline. A blocking receive with a time limit costs one system call per
// answer where a select followed by a receive costs two, on the path every
// query takes. Once the deadline has passed, one last receive takes a
// datagram that is already there (`flags` MSG_DONTWAIT), as a wait of zero
// would; after that the wait is over, however many datagrams keep coming.
wait_status bound_receive(detail::transport_io& io, int fd, timespec deadline,
                          int& flags, bool& last_look) {
  timespec now = io.now();
  if (evCmpTime(deadline, now) <= 0) {
    if (last_look) {
      return wait_status::timed_out;
    }
    last_look = true;
    flags = MSG_DONTWAIT;
    return wait_status::ready;
  }
  flags = 0;
  timeval left = evTimeVal(evSubTime(deadline, now));
  if (left.tv_sec == 0 && left.tv_usec == 0) {
    left.tv_usec = 1;  // zero would mean no limit at all
  }
  const std::int64_t needed =
      std::int64_t{left.tv_sec} * 1000000 + left.tv_usec;
  const std::int64_t set = receive_limits[fd].load(std::memory_order_relaxed);
  if (set != 0 && set <= needed + kLimitSlackMicroseconds &&
      set >= needed - kLimitSlackMicroseconds) {
    return wait_status::ready;
  }
  if (io.setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &left, sizeof left) != 0) {
    return wait_status::failed;
  }
  receive_limits[fd].store(needed, std::memory_order_relaxed);
  return wait_status::ready;
}

// Waits for and reads datagrams until one belongs to the query, all by the
// same deadline.
step receive_datagram(send_call& call, int fd, timespec deadline) {
  res_state* state = call.state;
  bool last_look = false;
  for (;;) {
    int flags = 0;
    wait_status waited = bound_receive(call.io, fd, deadline, flags, last_look);
    sockaddr_storage from{};
    socklen_t from_length = sizeof from;
    ssize_t n = -1;
    if (waited == wait_status::ready) {
      n = call.io.recvfrom(fd, call.answer,
                           static_cast<std::size_t>(call.answer_size), flags,
                           reinterpret_cast<sockaddr*>(&from), &from_length);
      if (n < 0 && errno == EINTR) {
        continue;  // wait again for the time that is left
      }
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        continue;  // the limit ran out: the deadline decides
      }
    }
    if (waited == wait_status::timed_out) {
      NSW_TRACE(state, ";; timeout\n");
      call.server_reached = true;
      return {outcome::next_server};
    }
    if (waited == wait_status::failed) {
      perror_line(state, "select", errno);
      close_all(state);
      return {outcome::next_server};
    }
    if (n <= 0) {
      perror_line(state, "recvfrom", errno);
      close_all(state);
      return {outcome::next_server};
    }
    call.server_reached = true;
    int length = static_cast<int>(n);
    if (n < static_cast<ssize_t>(NS_HFIXEDSZ)) {
      NSW_TRACE(state, ";; undersized: %d\n", length);
      call.stream_error = EMSGSIZE;
      close_all(state);
      return {outcome::next_server};
    }
    if (answer_belongs(call, from, length)) {
      return judge_datagram(call, length);
    }
  }
}

// Late answers to earlier queries do no harm beyond a few; more than this
// queued on a kept socket means someone is filling it.
constexpr int kMaxStaleDatagrams = 64;

// Reads and drops what is queued on a kept datagram socket: nothing sent
// before the query may be taken for its answer, nor fill the receive
// buffer so that the answer is dropped. One receive when nothing is
// queued. False when the socket should be replaced: a flood, or a receive
// error other than the refusal an earlier datagram left pending.
bool drain_datagrams(detail::transport_io& io, int fd) {
  unsigned char junk[1];
  for (int i = 0; i < kMaxStaleDatagrams; ++i) {
    if (io.recv(fd, junk, sizeof junk, MSG_DONTWAIT | MSG_TRUNC) >= 0) {
      continue;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      return true;
    }
    if (errno != EINTR && errno != ECONNREFUSED) {
      return false;
    }
  }
  return false;
}

step send_datagram(send_call& call, int place) {
  res_state* state = call.state;
  int& kept = state->server_cache.sockets[place];
  if (kept >= 0 && !drain_datagrams(call.io, kept)) {
    // A fresh socket has an empty buffer and a port still to be found.
    call.io.close(kept);
    kept = -1;
  }
  if (state->server_cache.sockets[place] < 0) {
    step opened = open_datagram(call, place);
    if (opened.kind != outcome::answer) {
      return opened;
    }
  }
  int fd = state->server_cache.sockets[place];
  ssize_t sent = call.io.send(fd, call.query,
                              static_cast<std::size_t>(call.query_length), 0);
  if (sent != static_cast<ssize_t>(call.query_length)) {
    perror_line(state, "send", errno);
    close_all(state);
    return {outcome::next_server};
  }
  return receive_datagram(call, fd, wait_deadline(call, place));
}

// --- the stream exchange ---

// Every wait of the stream exchange ends by the deadline, so a server that
// accepts and never answers costs one wait time like a silent datagram
// server. The socket is non-blocking; a read or write that would block
// waits with select. The deadline is checked before every read as well, so
// a server that keeps sending answers to be ignored cannot hold the call.
struct io_status {
  bool ok;
  int error;  // errno of the failure; ETIMEDOUT when the deadline passed
};

io_status read_fully(detail::transport_io& io, int fd, unsigned char* buf,
                     std::size_t length, timespec deadline) {
  std::size_t done = 0;
  while (done < length) {
    if (deadline_passed(io, deadline)) {
      return {false, ETIMEDOUT};
    }
    ssize_t n = io.recv(fd, buf + done, length - done, 0);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n == 0) {
      // The server closed the connection: for the caller that is the
      // same as a reset.
      return {false, ECONNRESET};
    }
    if (errno == EINTR) {
      continue;
    }
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      return {false, errno};
    }
    wait_status waited = wait_for(io, fd, false, deadline);
    if (waited != wait_status::ready) {
      return {false, waited == wait_status::timed_out ? ETIMEDOUT : errno};
    }
  }
  return {true, 0};
}

// The length prefix and the query in one gathered write; never SIGPIPE.
io_status write_query(const send_call& call, int fd, timespec deadline) {
  if (call.query_length > 0xffff) {
    return {false, EMSGSIZE};
  }
  unsigned char prefix[NS_INT16SZ];
  ns_put16(static_cast<unsigned>(call.query_length), prefix);
  iovec pieces[2] = {evConsIovec(prefix, sizeof prefix),
                     evConsIovec(const_cast<unsigned char*>(call.query),
                                 static_cast<std::size_t>(call.query_length))};
  std::size_t left =
      sizeof prefix + static_cast<std::size_t>(call.query_length);
  msghdr message{};
  message.msg_iov = pieces;
  message.msg_iovlen = 2;
  while (left > 0) {
    ssize_t n = call.io.sendmsg(fd, &message, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      wait_status waited = wait_for(call.io, fd, true, deadline);
      if (waited != wait_status::ready) {
        return {false, waited == wait_status::timed_out ? ETIMEDOUT : errno};
      }
      continue;
    }
    if (n <= 0) {
      return {false, n < 0 ? errno : EPIPE};
    }
    left -= static_cast<std::size_t>(n);
    // Skip what was written, piece by piece.
    std::size_t written = static_cast<std::size_t>(n);
    while (message.msg_iovlen > 0 && written >= message.msg_iov->iov_len) {
      written -= message.msg_iov->iov_len;
      ++message.msg_iov;
      --message.msg_iovlen;
    }
    if (message.msg_iovlen > 0) {
      message.msg_iov->iov_base =
          static_cast<unsigned char*>(message.msg_iov->iov_base) + written;
      message.msg_iov->iov_len -= written;
    }
  }
  return {true, 0};
}

// Drops a kept stream that is connected to another server (or whose peer
// cannot be told).
void drop_foreign_stream(const send_call& call, const sockaddr_in& server) {
  res_state* state = call.state;
  if (state->stream_socket < 0 || !(state->private_flags & RES_F_VC)) {
    return;
  }
  sockaddr_in peer{};
  socklen_t peer_length = sizeof peer;
  if (call.io.getpeername(state->stream_socket,
                          reinterpret_cast<sockaddr*>(&peer),
                          &peer_length) < 0 ||
      peer_length != sizeof peer || !same_server(peer, server)) {
    res_nclose(state);
    state->private_flags &= ~RES_F_VC;
  }
}

// Connects the stream socket; ETIMEDOUT when the server does not accept
// within the wait.
int connect_within(detail::transport_io& io, int fd, const sockaddr_in& server,
                   timespec deadline) {
  errno = 0;
  if (io.connect(fd, reinterpret_cast<const sockaddr*>(&server),
                 sizeof server) == 0) {
    return 0;
  }
  if (errno != EINPROGRESS) {
    return errno;
  }
  wait_status waited = wait_for(io, fd, true, deadline);
  if (waited != wait_status::ready) {
    return waited == wait_status::timed_out ? ETIMEDOUT : errno;
  }
  int error = 0;
  socklen_t length = sizeof error;
  if (io.getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) < 0) {
    return errno;
  }
  return error;
}

step open_stream(send_call& call, const sockaddr_in& server,
                 timespec deadline) {
  res_state* state = call.state;
  if (state->stream_socket >= 0) {
    res_nclose(state);
  }
  int fd = open_socket(call, SOCK_STREAM | SOCK_NONBLOCK);
  if (fd < 0) {
    call.stream_error = errno;
    perror_line(state, "socket(vc)", errno);
    return {outcome::fatal};
  }
  state->stream_socket = fd;
  int error = connect_within(call.io, fd, server, deadline);
  if (error != 0) {
    call.stream_error = error;
    aerror_line(state, "connect/vc", error, server);
    close_all(state);
    return {outcome::next_server};
  }
  state->private_flags |= RES_F_VC;
  return {outcome::answer};
}

// A read of the stream failed: the stream is closed, and a reset may be
// tried once more.
step stream_read_failed(send_call& call, const char* what, int error) {
  call.stream_error = error;
  if (error == ETIMEDOUT) {
    NSW_TRACE(call.state, ";; timeout\n");
  } else {
    perror_line(call.state, what, error);
  }
  close_all(call.state);
  return {error == ECONNRESET ? outcome::reset : outcome::next_server};
}

// Reads and drops what did not fit the answer buffer. A stream that cannot
// be read to the end of the answer is closed, so no later call reads the
// rest of this answer as its own.
void drain_answer(send_call& call, int fd, std::size_t left,
                  timespec deadline) {
  unsigned char junk[kDrainChunk];
  while (left > 0) {
    std::size_t piece = std::min(left, sizeof junk);
    if (!read_fully(call.io, fd, junk, piece, deadline).ok) {
      close_all(call.state);
      return;
    }
    left -= piece;
  }
}

// Reads answers until one carries the query's id.
step read_stream_answer(send_call& call, int fd, timespec deadline) {
  res_state* state = call.state;
  for (;;) {
    unsigned char prefix[NS_INT16SZ];
    io_status got = read_fully(call.io, fd, prefix, sizeof prefix, deadline);
    if (!got.ok) {
      return stream_read_failed(call, "read failed", got.error);
    }
    int announced = static_cast<int>(ns_get16(prefix));
    int length = announced;
    bool truncating = false;
    if (length > call.answer_size) {
      NSW_TRACE(state, ";; response truncated\n");
      truncating = true;
      length = call.answer_size;
    }
    if (length < static_cast<int>(NS_HFIXEDSZ)) {
      NSW_TRACE(state, ";; undersized: %d\n", length);
      call.stream_error = EMSGSIZE;
      close_all(state);
      return {outcome::next_server};
    }
    got = read_fully(call.io, fd, call.answer, static_cast<std::size_t>(length),
                     deadline);
    if (!got.ok) {
      step failed = stream_read_failed(call, "read(vc)", got.error);
      return {failed.kind == outcome::reset ? outcome::next_server
                                            : failed.kind};
    }
    if (truncating) {
      dns_header::set_tc(call.answer, true);
      drain_answer(call, fd, static_cast<std::size_t>(announced - length),
                   deadline);
    }
    // An answer to another query or question is dropped and the next one
    // read, as on the datagram path: a stream is no proof of its sender.
    if (dns_header::id(call.answer) != dns_header::id(call.query)) {
      NSW_TRACE_FLAGS(state, RES_PRF_REPLY, ";; old answer (unexpected):\n");
    } else if (!asks_the_same(call, length)) {
      NSW_TRACE_FLAGS(state, RES_PRF_REPLY, ";; wrong query name:\n");
    } else {
      return {outcome::answer, announced};
    }
    NSW_DUMP_FLAGS(state, RES_PRF_REPLY, call.answer, length);
    if (state->stream_socket != fd) {
      return {outcome::next_server};  // the drain closed the stream
    }
  }
}

step send_stream(send_call& call, int place) {
  res_state* state = call.state;
  const sockaddr_in& server = state->nameservers[place];
  // One deadline for the whole exchange: connecting, writing, reading and
  // the one reconnection after a reset all share the server's wait time.
  const timespec deadline = wait_deadline(call, place);
  bool reconnected = false;
  for (;;) {
    drop_foreign_stream(call, server);
    if (state->stream_socket < 0 || !(state->private_flags & RES_F_VC)) {
      step opened = open_stream(call, server, deadline);
      if (opened.kind != outcome::answer) {
        return opened;
      }
    }
    int fd = state->stream_socket;
    io_status wrote = write_query(call, fd, deadline);
    if (!wrote.ok) {
      call.stream_error = wrote.error;
      perror_line(state, "write failed", wrote.error);
      close_all(state);
      return {outcome::next_server};
    }
    step got = read_stream_answer(call, fd, deadline);
    if (got.kind != outcome::reset) {
      return got;
    }
    if (reconnected) {
      return {outcome::next_server};
    }
    reconnected = true;
  }
}

// --- hooks ---

// Runs a hook until it stops asking to be called again.
template <typename Hook>
hook_action run_hook(Hook&& hook) {
  for (int calls = 1;; ++calls) {
    hook_action action = hook();
    if (action != hook_modified) {
      return action;
    }
    if (calls >= kHookRepeats) {
      return hook_error;
    }
  }
}

// --- the passes ---

// An answer was accepted: close what is not to be kept, let the response
// hook see it.
step accept_answer(send_call& call, const sockaddr_in* server) {
  res_state* state = call.state;
  NSW_TRACE_FLAGS(state, RES_PRF_REPLY | RES_PRF_HEAD1, ";; got answer:\n");
  NSW_DUMP_FLAGS(state, RES_PRF_REPLY, call.answer,
                 std::min(call.answer_length, call.answer_size));
  if ((call.stream_mode && !(state->options & RES_USEVC)) ||
      !(state->options & RES_STAYOPEN)) {
    res_nclose(state);
  }
  if (state->rhook != nullptr) {
    hook_action action = run_hook([&] {
      return state->rhook(server, call.query, call.query_length, call.answer,
                          call.answer_size, &call.answer_length);
    });
    if (action == hook_next_server) {
      res_nclose(state);
      return {outcome::next_server};
    }
    if (action != hook_go_ahead && action != hook_done) {
      return {outcome::fatal};
    }
  }
  return {outcome::done, call.answer_length};
}

step ask_server(send_call& call, int place, int& pass) {
  res_state* state = call.state;
  sockaddr_in* server = &state->nameservers[place];
  for (;;) {
    if (state->qhook != nullptr) {
      hook_action action = run_hook([&] {
        return state->qhook(&server, &call.query, &call.query_length,
                            call.answer, call.answer_size, &call.answer_length);
      });
      if (action == hook_next_server) {
        res_nclose(state);
        return {outcome::next_server};
      }
      if (action == hook_done) {
        return {outcome::done, call.answer_length};
      }
      if (action != hook_go_ahead) {
        return {outcome::fatal};
      }
    }
    NSW_TRACE(state, ";; Querying server (# %d) address = %s\n", place + 1,
              nsw::inet_ntoa(server->sin_addr));
    step got;
    if (call.stream_mode) {
      pass = state->attempts;  // this pass over the servers is the last
      got = send_stream(call, place);
    } else {
      got = send_datagram(call, place);
      if (got.kind == outcome::to_stream) {
        continue;
      }
    }
    if (got.kind != outcome::answer) {
      return got;
    }
    call.answer_length = got.length;
    return accept_answer(call, server);
  }
}

int run_passes(send_call& call) {
  res_state* state = call.state;
  int total = server_total(state);
  for (int pass = 0; pass < state->attempts; ++pass) {
    for (int place = 0; place < total; ++place) {
      step got = ask_server(call, place, pass);
      if (got.kind == outcome::fatal) {
        close_all(state);
        return -1;
      }
      if (got.kind == outcome::done) {
        return got.length;
      }
    }
  }
  res_nclose(state);
  if (call.stream_mode) {
    errno = call.stream_error;
  } else {
    errno = call.server_reached ? ETIMEDOUT : ECONNREFUSED;
  }
  return -1;
}

// --- matching questions ---

// Whether the answer (`length` bytes as sent, of which the buffer holds
// what fits) asks what the query asked. A question that cannot be read
// proves nothing, so such an answer is not taken; a query whose own
// question cannot be read leaves nothing to compare with.
bool asks_the_same(const send_call& call, int length) {
  if (call.state->options & RES_INSECURE2) {
    return true;
  }
  const auto held =
      static_cast<std::size_t>(std::min(length, call.answer_size));
  detail::question_match found = detail::compare_questions(
      wire::Bytes(call.query, static_cast<std::size_t>(call.query_length)),
      wire::Bytes(call.answer, held));
  return found == detail::question_match::match ||
         found == detail::question_match::first_unreadable;
}

}  // namespace

int res_nsend(res_state* state, const unsigned char* buf, int buflen,
              unsigned char* ans, int anssiz) {
  if (server_total(state) == 0) {
    errno = ESRCH;
    return -1;
  }
  // The query's identifier is read from its header, so a query must have
  // one.
  if (ans == nullptr || anssiz < static_cast<int>(NS_HFIXEDSZ) ||
      buf == nullptr || buflen < static_cast<int>(NS_HFIXEDSZ)) {
    errno = EINVAL;
    return -1;
  }
  NSW_TRACE_FLAGS(state, RES_PRF_QUERY, ";; res_send()\n");
  NSW_DUMP_FLAGS(state, RES_PRF_QUERY, buf, buflen);
  send_call call{state, detail::current_transport_io(), buf, buflen, ans,
                 anssiz};
  call.stream_mode = (state->options & RES_USEVC) != 0 ||
                     buflen > static_cast<int>(NS_PACKETSZ);
  refresh_server_cache(state);
  if ((state->options & RES_ROTATE) && !(state->options & RES_NOROTATE)) {
    rotate_servers(state);
  }
  // A server that failed before another one answered must not show through
  // errno: callers take ECONNREFUSED as "no server could be reached".
  int entry_errno = errno;
  int n = run_passes(call);
  if (n >= 0) {
    errno = entry_errno;
  }
  return n;
}

int res_ourserver_p(const res_state* state, const sockaddr_in* address) {
  int total = server_total(state);
  for (int i = 0; i < total; ++i) {
    const sockaddr_in& server = state->nameservers[i];
    if (server.sin_family == address->sin_family &&
        server.sin_port == address->sin_port &&
        (server.sin_addr.s_addr == htonl(INADDR_ANY) ||
         server.sin_addr.s_addr == address->sin_addr.s_addr)) {
      return 1;
    }
  }
  return 0;
}

long long res_wait_seconds(int timeout, int place, int server_count) {
  long long seconds = static_cast<long long>(timeout) << place;
  if (place > 0 && server_count > 0) {
    seconds /= server_count;
  }
  return seconds <= 0 ? 1 : seconds;
}

int res_max_descriptor() { return kMaxDescriptor; }

}  // namespace nsw
