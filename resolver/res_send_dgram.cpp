// The datagram exchange: the queries of a call still to be asked of one
// server go out on its socket together, and the datagrams that come back
// are matched to them until each has its answer or the wait is over.

#include <sys/select.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include <nsw/dnswire/nameser.h>
#include <nsw/events/evtime.h>
#include <nsw/resolver/detail/res_debug.h>
#include <nsw/resolver/detail/res_send_call.h>
#include <nsw/resolver/detail/res_servers.h>
#include <nsw/resolver/internal/res_send_many.h>
#include <nsw/resolver/resolv.h>

namespace nsw::detail {

namespace {

// The receive time limit (SO_RCVTIMEO) of each datagram socket, in
// microseconds, by descriptor; 0 for none. Every datagram socket is opened
// by open_datagram, which records that it has none, so an entry always
// describes the socket that holds its descriptor now. Successive queries to
// a server need the same limit, so it is set only when it changes.
std::atomic<std::int64_t> receive_limits[FD_SETSIZE];

// How far the limit set may differ from the time left: a receive may end
// this much after the deadline rather than cost a system call per query.
constexpr std::int64_t kLimitSlackMicroseconds = 5000;

// Late answers to earlier queries do no harm beyond a few; more than this
// queued on a kept socket means someone is filling it.
constexpr int kMaxStaleDatagrams = 64;

void forget_receive_limit(int fd) {
  receive_limits[fd].store(0, std::memory_order_relaxed);
}

// The queries of one exchange, and which of them still wait for an answer.
struct dgram_exchange {
  send_call& call;
  send_item* asked[RES_MAX_TOGETHER] = {};
  bool waiting[RES_MAX_TOGETHER] = {};
  int count = 0;
  bool close_after = false;  // a rejection or truncation closes the sockets

  bool any_waiting() const {
    return std::find(waiting, waiting + count, true) != waiting + count;
  }
  // Every query still waiting moves on to the next server.
  void give_up() {
    for (int i = 0; i < count; ++i) {
      if (waiting[i]) {
        asked[i]->result = {outcome::next_server};
        waiting[i] = false;
      }
    }
  }
  void all_waiting(void (*apply)(send_item&)) {
    for (int i = 0; i < count; ++i) {
      if (waiting[i]) {
        apply(*asked[i]);
      }
    }
  }
};

step open_datagram(send_call& call, int place) {
  res_state* state = call.state;
  int fd = open_socket(call, SOCK_DGRAM);
  if (fd < 0) {
    const int error = errno;
    for (int i = 0; i < call.count; ++i) {
      call.items[i].stream_error = error;
    }
    perror_line(state, "socket(dg)", error);
    return {missing_family(error) ? outcome::next_server : outcome::fatal};
  }
  state->server_cache.sockets[place] = fd;
  forget_receive_limit(fd);
  if (connect_server(call, fd) < 0) {
    aerror_line(call, "connect(dg)", errno);
    close_all(state);
    return {outcome::next_server};
  }
  NSW_TRACE(state, ";; new DG socket\n");
  return {outcome::answer};
}

// The waiting query a received datagram answers, or -1 when it answers
// none of them (said in a trace line).
int owner_of(const dgram_exchange& ex, const sockaddr_storage& from,
             const unsigned char* buf, int held) {
  const res_state* state = ex.call.state;
  bool id_known = false;
  for (int i = 0; i < ex.count; ++i) {
    id_known |= ex.waiting[i] &&
                dns_header::id(buf) == dns_header::id(ex.asked[i]->query);
  }
  const char* why = nullptr;
  if (!id_known) {
    why = ";; old answer:\n";
  } else if (!(state->options & RES_INSECURE1) &&
             !from_our_server(state, from)) {
    why = ";; not our server:\n";
  } else {
    for (int i = 0; i < ex.count; ++i) {
      if (ex.waiting[i] &&
          dns_header::id(buf) == dns_header::id(ex.asked[i]->query) &&
          asks_the_same(state, *ex.asked[i], buf, held)) {
        return i;
      }
    }
    why = ";; wrong query name:\n";
  }
  NSW_TRACE_FLAGS(state, RES_PRF_REPLY, "%s", why);
  NSW_DUMP_FLAGS(state, RES_PRF_REPLY, buf, held);
  return -1;
}

// What an answer taken for `item` means for it.
step judge_datagram(dgram_exchange& ex, send_item& item, int length) {
  res_state* state = ex.call.state;
  if (drop_refused_opt(state, item, item.answer)) {
    return {outcome::again};
  }
  unsigned rcode = dns_header::rcode(item.answer);
  if (rcode == ns_r_servfail || rcode == ns_r_notimpl ||
      rcode == ns_r_refused) {
    NSW_TRACE(state, "server rejected query:\n");
    NSW_DUMP(state, item.answer, length);
    ex.close_after = true;
    if (state->print_flags == 0) {
      return {outcome::next_server};
    }
  }
  if (!(state->options & RES_IGNTC) && dns_header::tc(item.answer)) {
    NSW_TRACE(state, ";; truncated answer\n");
    item.stream_mode = true;
    ex.close_after = true;
    return {outcome::to_stream};
  }
  return {outcome::answer, length};
}

// Bounds the next blocking receive on `fd` by the time left until the
// deadline. A blocking receive with a time limit costs one system call per
// answer where a select followed by a receive costs two, on the path every
// query takes. Once the deadline has passed, one last receive takes a
// datagram that is already there (`flags` MSG_DONTWAIT), as a wait of zero
// would; after that the wait is over, however many datagrams keep coming.
wait_status bound_receive(transport_io& io, int fd, timespec deadline,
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

// The buffer the next datagram is read into: the largest of the waiting
// queries', so that whichever it answers can take all of it.
send_item& receiving_item(const dgram_exchange& ex) {
  send_item* best = nullptr;
  for (int i = 0; i < ex.count; ++i) {
    if (ex.waiting[i] &&
        (best == nullptr || ex.asked[i]->answer_size > best->answer_size)) {
      best = ex.asked[i];
    }
  }
  return *best;
}

// One datagram received (`n` bytes into `into`'s buffer): the query it
// answers takes it. False when the exchange must end.
bool take_datagram(dgram_exchange& ex, send_item& into, ssize_t n,
                   const sockaddr_storage& from) {
  res_state* state = ex.call.state;
  ex.all_waiting([](send_item& item) { item.server_reached = true; });
  int length = static_cast<int>(n);
  if (n < static_cast<ssize_t>(NS_HFIXEDSZ)) {
    NSW_TRACE(state, ";; undersized: %d\n", length);
    ex.all_waiting([](send_item& item) { item.stream_error = EMSGSIZE; });
    close_all(state);
    ex.give_up();
    return false;
  }
  int owner = owner_of(ex, from, into.answer, length);
  if (owner < 0) {
    return true;
  }
  send_item& item = *ex.asked[owner];
  if (&item != &into) {
    length = std::min(length, item.answer_size);
    std::memcpy(item.answer, into.answer, static_cast<std::size_t>(length));
  }
  item.result = judge_datagram(ex, item, length);
  ex.waiting[owner] = false;
  return true;
}

// Waits for and reads datagrams until each query has one that belongs to
// it, all by the same deadline.
void receive_datagrams(dgram_exchange& ex, int fd, timespec deadline) {
  res_state* state = ex.call.state;
  transport_io& io = ex.call.io;
  bool last_look = false;
  while (ex.any_waiting()) {
    send_item& into = receiving_item(ex);
    int flags = 0;
    wait_status waited = bound_receive(io, fd, deadline, flags, last_look);
    sockaddr_storage from{};
    socklen_t from_length = sizeof from;
    ssize_t n = -1;
    if (waited == wait_status::ready) {
      n = io.recvfrom(fd, into.answer,
                      static_cast<std::size_t>(into.answer_size), flags,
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
      ex.all_waiting([](send_item& item) { item.server_reached = true; });
      ex.give_up();
      return;
    }
    if (waited == wait_status::failed || n <= 0) {
      perror_line(state, waited == wait_status::failed ? "select" : "recvfrom",
                  errno);
      close_all(state);
      ex.give_up();
      return;
    }
    if (!take_datagram(ex, into, n, from)) {
      return;
    }
  }
}

// Reads and drops what is queued on a kept datagram socket: nothing sent
// before the query may be taken for its answer, nor fill the receive
// buffer so that the answer is dropped. One receive when nothing is
// queued. False when the socket should be replaced: a flood, or a receive
// error other than the refusal an earlier datagram left pending.
bool drain_datagrams(transport_io& io, int fd) {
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

// Sends every query of the exchange, several in one call; false when one
// of them did not go whole.
bool send_queries(const dgram_exchange& ex, int fd) {
  transport_io& io = ex.call.io;
  if (ex.count == 1) {
    const send_item& item = *ex.asked[0];
    return io.send(fd, item.query, static_cast<std::size_t>(item.query_length),
                   0) == static_cast<ssize_t>(item.query_length);
  }
  iovec pieces[RES_MAX_TOGETHER];
  mmsghdr messages[RES_MAX_TOGETHER] = {};
  for (int i = 0; i < ex.count; ++i) {
    const send_item& item = *ex.asked[i];
    pieces[i] = evConsIovec(const_cast<unsigned char*>(item.query),
                            static_cast<std::size_t>(item.query_length));
    messages[i].msg_hdr.msg_iov = &pieces[i];
    messages[i].msg_hdr.msg_iovlen = 1;
  }
  const auto count = static_cast<unsigned>(ex.count);
  unsigned sent = 0;
  while (sent < count) {
    const int n = io.sendmmsg(fd, messages + sent, count - sent, 0);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    sent += static_cast<unsigned>(n);
  }
  for (int i = 0; i < ex.count; ++i) {
    if (messages[i].msg_len !=
        static_cast<unsigned>(ex.asked[i]->query_length)) {
      errno = EMSGSIZE;
      return false;
    }
  }
  return true;
}

// The socket of the server at `place`, kept or new: answer, next_server or
// fatal.
step datagram_socket(send_call& call, int place) {
  int& kept = call.state->server_cache.sockets[place];
  if (kept >= 0 && !drain_datagrams(call.io, kept)) {
    // A fresh socket has an empty buffer and a port still to be found.
    call.io.close(kept);
    kept = -1;
  }
  if (kept < 0) {
    return open_datagram(call, place);
  }
  return {outcome::answer};
}

}  // namespace

step send_datagrams(send_call& call, int place) {
  res_state* state = call.state;
  dgram_exchange ex{call};
  for (int i = 0; i < call.count; ++i) {
    if (call.items[i].ask_here && !call.items[i].stream_mode) {
      ex.asked[ex.count] = &call.items[i];
      ex.waiting[ex.count++] = true;
    }
  }
  step opened = datagram_socket(call, place);
  if (opened.kind != outcome::answer) {
    ex.give_up();
    return opened;
  }
  int fd = state->server_cache.sockets[place];
  if (!send_queries(ex, fd)) {
    perror_line(state, "send", errno);
    close_all(state);
    ex.give_up();
    return {outcome::answer};
  }
  receive_datagrams(ex, fd, wait_deadline(call, place));
  if (ex.close_after) {
    close_all(state);
  }
  return {outcome::answer};
}

}  // namespace nsw::detail
