// The stream exchange: one query over a stream connection to one server,
// kept open between queries when asked for, with one deadline for the
// whole exchange.

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <nsw/dnswire/nameser.h>
#include <nsw/dnswire/ns_parse.h>
#include <nsw/events/evtime.h>
#include <nsw/resolver/detail/res_debug.h>
#include <nsw/resolver/detail/res_send_call.h>
#include <nsw/resolver/detail/res_servers.h>
#include <nsw/resolver/resolv.h>

namespace nsw::detail {

namespace {

constexpr std::size_t kDrainChunk = 512;

// Every wait of the stream exchange ends by the deadline, so a server that
// accepts and never answers costs one wait time like a silent datagram
// server. The socket is non-blocking; a read or write that would block
// waits with select. The deadline is checked before every read as well, so
// a server that keeps sending answers to be ignored cannot hold the call.
struct io_status {
  bool ok;
  int error;  // errno of the failure; ETIMEDOUT when the deadline passed
};

io_status read_fully(transport_io& io, int fd, unsigned char* buf,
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
io_status write_query(const send_call& call, const send_item& item, int fd,
                      timespec deadline) {
  if (item.query_length > 0xffff) {
    return {false, EMSGSIZE};
  }
  unsigned char prefix[NS_INT16SZ];
  ns_put16(static_cast<unsigned>(item.query_length), prefix);
  iovec pieces[2] = {evConsIovec(prefix, sizeof prefix),
                     evConsIovec(const_cast<unsigned char*>(item.query),
                                 static_cast<std::size_t>(item.query_length))};
  std::size_t left =
      sizeof prefix + static_cast<std::size_t>(item.query_length);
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
void drop_foreign_stream(const send_call& call) {
  res_state* state = call.state;
  if (state->stream_socket < 0 || !(state->private_flags & RES_F_VC)) {
    return;
  }
  res_sockaddr_union peer{};
  socklen_t peer_length = sizeof peer;
  if (call.io.getpeername(state->stream_socket, &peer.sa, &peer_length) < 0 ||
      peer_length != address_length(call.server) ||
      !same_address(peer, call.server)) {
    res_nclose(state);
    state->private_flags &= ~RES_F_VC;
  }
}

// Connects the stream socket; ETIMEDOUT when the server does not accept
// within the wait.
int connect_within(const send_call& call, int fd, timespec deadline) {
  transport_io& io = call.io;
  errno = 0;
  if (connect_server(call, fd) == 0) {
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

step open_stream(send_call& call, send_item& item, timespec deadline) {
  res_state* state = call.state;
  if (state->stream_socket >= 0) {
    res_nclose(state);
  }
  int fd = open_socket(call, SOCK_STREAM | SOCK_NONBLOCK);
  if (fd < 0) {
    item.stream_error = errno;
    perror_line(state, "socket(vc)", errno);
    return {missing_family(errno) ? outcome::next_server : outcome::fatal};
  }
  state->stream_socket = fd;
  int error = connect_within(call, fd, deadline);
  if (error != 0) {
    item.stream_error = error;
    aerror_line(call, "connect/vc", error);
    close_all(state);
    return {outcome::next_server};
  }
  state->private_flags |= RES_F_VC;
  return {outcome::answer};
}

// A read of the stream failed: the stream is closed, and a reset may be
// tried once more.
step stream_read_failed(send_call& call, send_item& item, const char* what,
                        int error) {
  item.stream_error = error;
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
step read_stream_answer(send_call& call, send_item& item, int fd,
                        timespec deadline) {
  res_state* state = call.state;
  for (;;) {
    unsigned char prefix[NS_INT16SZ];
    io_status got = read_fully(call.io, fd, prefix, sizeof prefix, deadline);
    if (!got.ok) {
      return stream_read_failed(call, item, "read failed", got.error);
    }
    int announced = static_cast<int>(ns_get16(prefix));
    int length = announced;
    bool truncating = false;
    if (length > item.answer_size) {
      NSW_TRACE(state, ";; response truncated\n");
      truncating = true;
      length = item.answer_size;
    }
    if (length < static_cast<int>(NS_HFIXEDSZ)) {
      NSW_TRACE(state, ";; undersized: %d\n", length);
      item.stream_error = EMSGSIZE;
      close_all(state);
      return {outcome::next_server};
    }
    got = read_fully(call.io, fd, item.answer, static_cast<std::size_t>(length),
                     deadline);
    if (!got.ok) {
      step failed = stream_read_failed(call, item, "read(vc)", got.error);
      return {failed.kind == outcome::reset ? outcome::next_server
                                            : failed.kind};
    }
    if (truncating) {
      dns_header::set_tc(item.answer, true);
      drain_answer(call, fd, static_cast<std::size_t>(announced - length),
                   deadline);
    }
    // An answer to another query or question is dropped and the next one
    // read, as on the datagram path: a stream is no proof of its sender.
    if (dns_header::id(item.answer) != dns_header::id(item.query)) {
      NSW_TRACE_FLAGS(state, RES_PRF_REPLY, ";; old answer (unexpected):\n");
    } else if (!asks_the_same(state, item, item.answer, length)) {
      NSW_TRACE_FLAGS(state, RES_PRF_REPLY, ";; wrong query name:\n");
    } else if (drop_refused_opt(state, item, item.answer)) {
      return {outcome::again};
    } else {
      return {outcome::answer, announced};
    }
    NSW_DUMP_FLAGS(state, RES_PRF_REPLY, item.answer, length);
    if (state->stream_socket != fd) {
      return {outcome::next_server};  // the drain closed the stream
    }
  }
}

}  // namespace

step send_stream(send_call& call, int place, send_item& item) {
  res_state* state = call.state;
  // One deadline for the whole exchange: connecting, writing, reading and
  // the one reconnection after a reset all share the server's wait time.
  const timespec deadline = wait_deadline(call, place);
  bool reconnected = false;
  for (;;) {
    drop_foreign_stream(call);
    if (state->stream_socket < 0 || !(state->private_flags & RES_F_VC)) {
      step opened = open_stream(call, item, deadline);
      if (opened.kind != outcome::answer) {
        return opened;
      }
    }
    int fd = state->stream_socket;
    io_status wrote = write_query(call, item, fd, deadline);
    if (!wrote.ok) {
      item.stream_error = wrote.error;
      perror_line(state, "write failed", wrote.error);
      close_all(state);
      return {outcome::next_server};
    }
    step got = read_stream_answer(call, item, fd, deadline);
    if (got.kind != outcome::reset) {
      return got;
    }
    if (reconnected) {
      return {outcome::next_server};
    }
    reconnected = true;
  }
}

}  // namespace nsw::detail
