/*
 * Simulates sockets, DNS servers and the clock, so that a transport's timeouts and retries can be
 * tested without network traffic or real waiting. Time is now_, moved by charge() for the cost of
 * a call and by advance_to() for a wait. Sending a query runs the server's script at once and
 * queues its reply on the socket with arrival times that may lie ahead; the receiving calls and
 * wait() compare these with now_ and move the clock when nothing is due. Failing calls set errno
 * and return -1, as the real ones do.
 */
#include "tests/common/virtual_network.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

#include <nsw/addrtext/inet.h>

namespace nsw::test {

namespace {

// Added by now() only. clock() and the times of received queries leave it out, so the two scales
// must not be mixed.
constexpr time_t kEpochSeconds = 1'000'000;
// The port given to a reply whose script names a sender address in `from`; other replies carry the
// server's own port.
constexpr unsigned kServerPort = 53;

VirtualTime duration_of(const timeval& tv) {
  return std::chrono::seconds(tv.tv_sec) +
         std::chrono::microseconds(tv.tv_usec);
}

// Makes points comparable with clock(), not with the real steady_clock::now().
std::chrono::steady_clock::time_point time_point_of(VirtualTime t) {
  return std::chrono::steady_clock::time_point(
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(t));
}

ssize_t fail(int error) {
  errno = error;
  return -1;
}

// Copies what fits of `data` to the socket address buffer `out`.
void copy_out(const void* data, socklen_t size, sockaddr* out,
              socklen_t* length) {
  // recv() passes null for both and wants no address. A short buffer gets a cut-off address, but
  // `length` is set to the full size: on Linux, 16 bytes offered for a sockaddr_in6 are filled and
  // 28 is reported.
  if (out != nullptr && length != nullptr) {
    std::memcpy(out, data, std::min(size, *length));
    *length = size;
  }
}

// The socket address of `address` and `port` in `family`, and its length.
socklen_t socket_address(int family, const std::string& address, unsigned port,
                         sockaddr_storage& out) {
  out = {};
  const auto net_port = htons(static_cast<std::uint16_t>(port));
  if (family == AF_INET6) {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&out);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = net_port;
    nsw::inet_pton(AF_INET6, address.c_str(), &in6->sin6_addr);
    return sizeof *in6;
  }
  auto* in = reinterpret_cast<sockaddr_in*>(&out);
  in->sin_family = AF_INET;
  in->sin_port = net_port;
  nsw::inet_pton(AF_INET, address.c_str(), &in->sin_addr);
  return sizeof *in;
}

// The address text and port of a socket address of `family`; false when
// it is too short for one.
bool address_text(int family, const sockaddr* address, socklen_t length,
                  std::string& text, unsigned& port) {
  char buf[INET6_ADDRSTRLEN] = "";
  // The length is checked before the cast, so that a short address is not read past its end.
  if (family == AF_INET && length >= sizeof(sockaddr_in)) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(address);
    nsw::inet_ntop(AF_INET, &in->sin_addr, buf, sizeof buf);
    port = ntohs(in->sin_port);
  } else if (family == AF_INET6 && length >= sizeof(sockaddr_in6)) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
    nsw::inet_ntop(AF_INET6, &in6->sin6_addr, buf, sizeof buf);
    port = ntohs(in6->sin6_port);
  } else {
    return false;
  }
  text = buf;
  return true;
}

}  // namespace

// The state of one simulated socket. `stream` decides whether the datagram or the stream members
// are used. An event with a time has happened once that time is not later than now_, so nothing
// has to be triggered when the clock moves.
struct VirtualNetwork::Socket {
  int family;
  bool stream;
  bool nonblocking;
  // Taken from next_port_ when the socket is made, one number for each socket, so a script can
  // tell whether two queries came over the same one.
  unsigned port;  // the local port a server sees
  std::optional<Endpoint> peer;
  VirtualTime receive_limit{0};  // SO_RCVTIMEO; 0 for none
  // Datagrams.
  std::deque<Datagram> datagrams;  // by arrival
  // Set when a datagram finds no server, and cleared by the send or receive that reports it.
  std::optional<VirtualTime> refused_at;
  // Streams.
  Link link = Link::none;
  std::deque<Piece> pieces;  // by arrival
  std::optional<VirtualTime> closed_at;
  std::optional<VirtualTime> reset_at;
  // Set when a send or a read has returned ECONNRESET. After that, sends fail with EPIPE and reads
  // give 0.
  bool reset_reported = false;
  bool server_gone = false;  // no more requests are read
  Bytes to_server;           // an unfinished request
  // When the server is done with the replies on this connection. Datagrams use the server's own
  // busy_until_ instead, which its sockets share.
  VirtualTime busy_until{0};
};

std::vector<std::string> VirtualServer::names() const {
  std::vector<std::string> names;
  for (const ReceivedQuery& received : received_) {
    names.push_back(received.query.name());
  }
  return names;
}

Reply VirtualServer::answer(const DnsQuery& query, bool tcp, unsigned peer_port,
                            VirtualTime when) {
  // Recorded before the script runs, so the script is given the stored record. The time is when
  // the server gets to the query, which is later than its sending if the server was busy.
  received_.push_back({query, tcp, peer_port, time_point_of(when)});
  return script_ ? script_(received_.back()) : replies::address(query);
}

VirtualNetwork::VirtualNetwork() = default;

VirtualNetwork::~VirtualNetwork() {
  // A socket the transport forgot to close fails the test here. The loop below then gives its
  // descriptor back, so that later tests do not inherit the leak.
  EXPECT_TRUE(sockets_.empty()) << sockets_.size() << " sockets left open";
  for (const auto& [fd, socket] : sockets_) {
    ::close(fd);
  }
}

VirtualServer& VirtualNetwork::serve(const std::string& address, Script script,
                                     unsigned port) {
  // Serving the same address and port again destroys the earlier server, and references to it
  // dangle. The address is matched as text with what address_text() makes of a sockaddr, so an
  // IPv6 address must be spelled the way nsw::inet_ntop writes it.
  auto& slot = servers_[{address, port}];
  slot.reset(new VirtualServer(address, port, std::move(script)));
  return *slot;
}

VirtualServer* VirtualNetwork::server_at(const Endpoint& endpoint) {
  auto found = servers_.find({endpoint.address, endpoint.port});
  return found == servers_.end() ? nullptr : found->second.get();
}

void VirtualNetwork::never_accept(const std::string& address) {
  // Matched by address alone, whatever the port, and looked at for streams only. connect() tests
  // it before looking for a server, so it also holds for an address that is served.
  unaccepting_.push_back(address);
}

void VirtualNetwork::without_family(int family) {
  missing_families_.push_back(family);
}

void VirtualNetwork::interrupt(VirtualTime after, VirtualTime handler) {
  // One signal can be pending: a second call replaces the first. `handler` is the time its handler
  // takes.
  signal_ = Signal{now_ + after, handler};
}

std::chrono::steady_clock::time_point VirtualNetwork::clock() const {
  return time_point_of(now_);
}

// --- the clock ---

timespec VirtualNetwork::now() {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now_);
  // The remainder's count goes into tv_nsec unchanged, so VirtualTime has to count nanoseconds.
  // 1.5 virtual seconds give 1'000'001 s and 500'000'000 ns.
  return {kEpochSeconds + static_cast<time_t>(seconds.count()),
          static_cast<long>((now_ - seconds).count())};
}

// A socket call takes its time; a signal due by then runs its handler.
void VirtualNetwork::charge() {
  now_ += kCallCost;
  // A signal falling due here costs only its handler's time and the call goes on. EINTR comes from
  // advance_to(), that is, from calls that wait.
  if (signal_ && signal_->at <= now_) {
    now_ += signal_->handler;
    signal_.reset();
  }
}

// Moves the clock to `target`, unless a signal comes first: then the clock
// moves past its handler and the wait fails with EINTR. A wait without end
// is a fault of the test.
bool VirtualNetwork::advance_to(std::optional<VirtualTime> target) {
  // A signal due at the same instant as the target wins. With the clock at 10 ms, a target of 50
  // ms and a signal at 30 ms whose handler takes 5 ms, the clock ends at 35 ms and the wait fails.
  if (signal_ && (!target || signal_->at <= *target)) {
    now_ = std::max(now_, signal_->at) + signal_->handler;
    signal_.reset();
    errno = EINTR;
    return false;
  }
  // Nothing can ever end this wait, so the test is failed and the call returns an error instead of
  // hanging.
  if (!target) {
    ADD_FAILURE() << "the transport waits for ever";
    errno = EIO;
    return false;
  }
  // The maximum keeps the clock from running backwards when the target has already passed.
  now_ = std::max(now_, *target);
  return true;
}

std::optional<VirtualTime> VirtualNetwork::next_due(
    const Socket& socket) const {
  // The earliest event that would give a reader something: data, an end, a reset or a refusal.
  // Looking at the front of a queue is enough because both queues are kept in order of arrival.
  std::optional<VirtualTime> next;
  auto consider = [&](std::optional<VirtualTime> t) {
    if (t && (!next || *t < *next)) next = t;
  };
  if (socket.stream) {
    if (!socket.pieces.empty()) consider(socket.pieces.front().at);
    consider(socket.closed_at);
    // A reported reset is no longer an event to wait for; readable() accounts for it through the
    // flag.
    if (!socket.reset_reported) consider(socket.reset_at);
  } else {
    if (!socket.datagrams.empty()) consider(socket.datagrams.front().at);
    consider(socket.refused_at);
  }
  return next;
}

bool VirtualNetwork::readable(const Socket& socket) const {
  std::optional<VirtualTime> next = next_due(socket);
  // As with select, errors and the end of a stream count as readable. A socket whose reset was
  // reported stays so, because a read on it returns 0 at once.
  return (next && *next <= now_) || socket.reset_reported;
}

// --- sockets ---

VirtualNetwork::Socket* VirtualNetwork::find(int fd) {
  auto found = sockets_.find(fd);
  return found == sockets_.end() ? nullptr : found->second.get();
}

int VirtualNetwork::socket(int family, int type, int /*protocol*/) {
  charge();
  // Linux lets the flags be combined with the type, so they are taken off before the type is
  // compared.
  const int kind = type & ~(SOCK_NONBLOCK | SOCK_CLOEXEC);
  if ((family != AF_INET && family != AF_INET6) ||
      (kind != SOCK_DGRAM && kind != SOCK_STREAM) ||
      std::find(missing_families_.begin(), missing_families_.end(), family) !=
          missing_families_.end()) {
    return static_cast<int>(fail(EAFNOSUPPORT));
  }
  // A real descriptor holds the number, so that it is unique in the
  // process and a socket left open shows as a leak.
  const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return -1;
  }
  auto socket = std::make_unique<Socket>();
  socket->family = family;
  socket->stream = kind == SOCK_STREAM;
  socket->nonblocking = (type & SOCK_NONBLOCK) != 0;
  socket->port = next_port_++;
  sockets_[fd] = std::move(socket);
  return fd;
}

int VirtualNetwork::close(int fd) {
  charge();
  // The entry goes before the real descriptor is closed, as its number may be reused from then on.
  // A descriptor that socket() did not hand out gives EBADF and is left open.
  if (sockets_.erase(fd) == 0) {
    return static_cast<int>(fail(EBADF));
  }
  return ::close(fd);
}

int VirtualNetwork::connect(int fd, const sockaddr* address, socklen_t length) {
  charge();
  Socket* socket = find(fd);
  if (socket == nullptr) {
    return static_cast<int>(fail(EBADF));
  }
  if (address->sa_family != socket->family) {
    return static_cast<int>(fail(EAFNOSUPPORT));
  }
  Endpoint peer;
  if (!address_text(socket->family, address, length, peer.address, peer.port)) {
    return static_cast<int>(fail(EINVAL));
  }
  // Connecting a datagram socket only sets its peer and succeeds even if nothing is served there.
  // The refusal shows after the first datagram.
  if (!socket->stream) {
    socket->peer = peer;
    return 0;
  }
  if (std::find(unaccepting_.begin(), unaccepting_.end(), peer.address) !=
      unaccepting_.end()) {
    // The link stays in this state and no peer is set, so wait() for writing can end only by its
    // limit or a signal.
    socket->link = Link::connecting;
    return static_cast<int>(fail(EINPROGRESS));
  }
  if (server_at(peer) == nullptr) {
    return static_cast<int>(fail(ECONNREFUSED));
  }
  socket->peer = peer;
  socket->link = Link::open;
  // The link is open already, although a non-blocking caller is told that it is in progress; its
  // next wait() for writing returns 1 at once.
  return socket->nonblocking ? static_cast<int>(fail(EINPROGRESS)) : 0;
}

int VirtualNetwork::getpeername(int fd, sockaddr* address, socklen_t* length) {
  charge();
  Socket* socket = find(fd);
  if (socket == nullptr) {
    return static_cast<int>(fail(EBADF));
  }
  if (!socket->peer || (socket->stream && socket->link != Link::open)) {
    return static_cast<int>(fail(ENOTCONN));
  }
  sockaddr_storage peer;
  const socklen_t size = socket_address(socket->family, socket->peer->address,
                                        socket->peer->port, peer);
  copy_out(&peer, size, address, length);
  return 0;
}

int VirtualNetwork::setsockopt(int fd, int level, int name, const void* value,
                               socklen_t length) {
  charge();
  Socket* socket = find(fd);
  if (socket == nullptr) {
    return static_cast<int>(fail(EBADF));
  }
  // Only the receive limit has an effect; other options are accepted and ignored. A zero timeval
  // means no limit, as block_or_again() tests for more than 0.
  if (level == SOL_SOCKET && name == SO_RCVTIMEO) {
    if (length < sizeof(timeval)) {
      return static_cast<int>(fail(EINVAL));
    }
    socket->receive_limit = duration_of(*static_cast<const timeval*>(value));
  }
  return 0;
}

int VirtualNetwork::getsockopt(int fd, int level, int name, void* value,
                               socklen_t* length) {
  charge();
  if (find(fd) == nullptr) {
    return static_cast<int>(fail(EBADF));
  }
  if (level != SOL_SOCKET || name != SO_ERROR || *length < sizeof(int)) {
    return static_cast<int>(fail(ENOPROTOOPT));
  }
  *static_cast<int*>(value) = 0;  // a connection either opens or never does
  *length = sizeof(int);
  return 0;
}

// --- datagrams ---

ssize_t VirtualNetwork::send(int fd, const void* buf, std::size_t length,
                             int flags) {
  Socket* socket = find(fd);
  if (socket != nullptr && socket->stream) {
    iovec piece = {const_cast<void*>(buf), length};
    msghdr message{};
    message.msg_iov = &piece;
    message.msg_iovlen = 1;
    return sendmsg(fd, &message, flags);
  }
  // Charged only from here on, because the stream path above is charged in sendmsg() and would
  // otherwise pay twice.
  charge();
  if (socket == nullptr) {
    return fail(EBADF);
  }
  if (!socket->peer) {
    return fail(EDESTADDRREQ);
  }
  // The refusal an earlier datagram met is reported by the next call.
  if (socket->refused_at && *socket->refused_at <= now_) {
    // Cleared so that one refusal is reported once. The datagram of this call is not delivered;
    // the caller has to send it again.
    socket->refused_at.reset();
    return fail(ECONNREFUSED);
  }
  const auto* bytes = static_cast<const std::uint8_t*>(buf);
  deliver_datagram(*socket, Bytes(bytes, bytes + length));
  return static_cast<ssize_t>(length);
}

int VirtualNetwork::sendmmsg(int fd, mmsghdr* messages, unsigned count,
                             int flags) {
  unsigned sent = 0;
  for (; sent < count; ++sent) {
    const msghdr& message = messages[sent].msg_hdr;
    Bytes datagram;
    for (std::size_t i = 0; i < message.msg_iovlen; ++i) {
      const auto* bytes =
          static_cast<const std::uint8_t*>(message.msg_iov[i].iov_base);
      datagram.insert(datagram.end(), bytes,
                      bytes + message.msg_iov[i].iov_len);
    }
    // Each message goes through send() and is charged as a call of its own.
    const ssize_t n = send(fd, datagram.data(), datagram.size(), flags);
    if (n < 0) {
      break;
    }
    messages[sent].msg_len = static_cast<unsigned>(n);
  }
  // An error after the first message shows only as a smaller count. Three messages to an address
  // without a server give 1: the first sets refused_at and the second meets that refusal.
  return sent > 0 ? static_cast<int>(sent) : -1;
}

void VirtualNetwork::deliver_datagram(Socket& socket, const Bytes& query) {
  VirtualServer* found = server_at(*socket.peer);
  if (found == nullptr) {
    // Stands for the ICMP port-unreachable message, here arriving at once.
    socket.refused_at = now_;
    return;
  }
  VirtualServer& server = *found;
  std::optional<DnsQuery> parsed = parse_query(query);
  if (!parsed) {
    // A query that cannot be parsed is neither recorded nor answered, so the sender runs into its
    // timeout.
    return;
  }
  // A server handles one datagram at a time. A query sent at 10 ms to a server busy until 30 ms is
  // handled at 30 ms, and with a delay of 5 ms its reply arrives at 35 ms.
  const VirtualTime handled = std::max(now_, server.busy_until_);
  const Reply reply = server.answer(*parsed, false, socket.port, handled);
  VirtualTime at = handled + reply.delay;
  for (std::size_t i = 0; i < reply.messages.size(); ++i) {
    // The pause lies between messages: with a delay of 5 ms and a pause of 2 ms, three messages
    // arrive 5, 7 and 9 ms after handling.
    if (i > 0) {
      at += reply.pause;
    }
    // Only the first message can come from another address; those after it come from the server
    // itself.
    Endpoint from = i == 0 && !reply.from.empty()
                        ? Endpoint{reply.from, kServerPort}
                        : Endpoint{server.address_, server.port_};
    // A connected socket takes datagrams from its peer only.
    if (from != *socket.peer) {
      continue;
    }
    // Keeps the queue in order of arrival, which next_due() and receive_datagram() rely on. A
    // socket connected anew to a quicker server can get a reply due before those already queued;
    // equal times keep their order of sending.
    auto later = std::upper_bound(
        socket.datagrams.begin(), socket.datagrams.end(), at,
        [](VirtualTime t, const Datagram& d) { return t < d.at; });
    socket.datagrams.insert(later, {reply.messages[i], from, at});
  }
  // Holds for an empty reply too: a script that gives only a delay keeps the server busy that
  // long.
  server.busy_until_ = at;
}

// Waits on a socket with nothing to read yet: EAGAIN at once for a
// non-blocking call, else until something is due or the receive limit
// passes (EAGAIN). 0 when something is due now.
ssize_t VirtualNetwork::block_or_again(Socket& socket, int flags) {
  if (socket.nonblocking || (flags & MSG_DONTWAIT) != 0) {
    return fail(EAGAIN);
  }
  const std::optional<VirtualTime> next = next_due(socket);
  std::optional<VirtualTime> end;
  if (socket.receive_limit.count() > 0) {
    end = now_ + socket.receive_limit;
  }
  // The wait ends at the earlier of the next event and the limit. With data due in 80 ms and a
  // limit of 50 ms, the clock moves 50 ms and the call fails with EAGAIN. With neither,
  // advance_to() fails the test.
  std::optional<VirtualTime> target = next;
  if (end && (!target || *end < *target)) {
    target = end;
  }
  if (!advance_to(target)) {
    return -1;
  }
  return readable(socket) ? 0 : fail(EAGAIN);
}

ssize_t VirtualNetwork::receive_datagram(Socket& socket, void* buf,
                                         std::size_t length, int flags,
                                         sockaddr* from,
                                         socklen_t* from_length) {
  for (;;) {
    // A refusal is reported ahead of datagrams that have already arrived.
    if (socket.refused_at && *socket.refused_at <= now_) {
      socket.refused_at.reset();
      return fail(ECONNREFUSED);
    }
    if (!socket.datagrams.empty() && socket.datagrams.front().at <= now_) {
      const Datagram datagram = std::move(socket.datagrams.front());
      // The datagram is gone after one read, even if the buffer held only part of it.
      socket.datagrams.pop_front();
      std::memcpy(buf, datagram.data.data(),
                  std::min(length, datagram.data.size()));
      sockaddr_storage sender;
      const socklen_t size = socket_address(
          socket.family, datagram.from.address, datagram.from.port, sender);
      copy_out(&sender, size, from, from_length);
      // With MSG_TRUNC the caller learns the full size: a datagram of 700 bytes read into 512
      // returns 700, and 512 without the flag.
      return static_cast<ssize_t>((flags & MSG_TRUNC) != 0
                                      ? datagram.data.size()
                                      : std::min(length, datagram.data.size()));
    }
    // A result of 0 means that something is due now, so the next turn of the loop finds it.
    if (block_or_again(socket, flags) < 0) {
      return -1;
    }
  }
}

// --- streams ---

ssize_t VirtualNetwork::sendmsg(int fd, const msghdr* message, int /*flags*/) {
  charge();
  Socket* socket = find(fd);
  if (socket == nullptr) {
    return fail(EBADF);
  }
  if (!socket->stream || socket->link != Link::open) {
    // EAGAIN tells the caller to wait for a connection still being made; a socket without any
    // connection gets ENOTCONN.
    return fail(socket->link == Link::connecting ? EAGAIN : ENOTCONN);
  }
  if (socket->reset_at && *socket->reset_at <= now_) {
    // As with TCP, the reset is reported once and later sends get EPIPE. If a read has reported it
    // already, the first send gets EPIPE.
    const bool first = !socket->reset_reported;
    socket->reset_reported = true;
    return fail(first ? ECONNRESET : EPIPE);
  }
  std::size_t total = 0;
  for (std::size_t i = 0; i < message->msg_iovlen; ++i) {
    const auto* bytes =
        static_cast<const std::uint8_t*>(message->msg_iov[i].iov_base);
    // A server that closed the connection reads nothing more.
    if (!socket->server_gone) {
      socket->to_server.insert(socket->to_server.end(), bytes,
                               bytes + message->msg_iov[i].iov_len);
    }
    // Counts bytes the server no longer reads as well, since a real kernel accepts them before it
    // learns of the close.
    total += message->msg_iov[i].iov_len;
  }
  serve_stream(*socket);
  return static_cast<ssize_t>(total);
}

// Hands every whole request written so far to the server.
void VirtualNetwork::serve_stream(Socket& socket) {
  Bytes& pending = socket.to_server;
  // server_gone is tested on each turn because answering a request can set it; requests written
  // behind that one then go unanswered.
  while (!socket.server_gone && pending.size() >= 2) {
    // DNS over TCP puts a two-byte length, high byte first, before each message. The bytes 1 and
    // 44 mean 300, so the request is whole once 302 bytes are there; until then it stays pending
    // for the next sendmsg().
    const std::size_t length =
        static_cast<std::size_t>(pending[0] << 8 | pending[1]);
    if (pending.size() < 2 + length) {
      return;
    }
    std::optional<DnsQuery> query =
        parse_query(std::span(pending.data() + 2, length));
    // Erased after parsing, because the parser's span points into these bytes, and before the
    // checks below, so that a malformed request is skipped and the next one starts at its length.
    pending.erase(pending.begin(),
                  pending.begin() + static_cast<std::ptrdiff_t>(2 + length));
    VirtualServer* found = server_at(*socket.peer);
    if (!query || found == nullptr) {
      continue;
    }
    const VirtualTime handled = std::max(now_, socket.busy_until);
    schedule_stream(socket, found->answer(*query, true, socket.port, handled),
                    handled);
  }
}

// Lays the reply's stream out in time, as the fake server sends it.
void VirtualNetwork::schedule_stream(Socket& socket, const Reply& reply,
                                     VirtualTime start) {
  // The pieces share this one buffer and hold offsets into it, so repeating a reply does not copy
  // its bytes.
  auto stream = std::make_shared<const Bytes>(stream_of(reply));
  const std::vector<std::size_t> ends = piece_ends(reply, stream->size());
  VirtualTime at = start + reply.delay;
  // There is a pause between the pieces of a round but none between rounds. With ends at 2 and 50,
  // a delay of 10 ms, a pause of 5 ms and two rounds, the pieces arrive at 10, 15, 15 and 20 ms.
  for (std::size_t round = 0; round < reply.repeat; ++round) {
    std::size_t sent = 0;
    for (std::size_t end : ends) {
      // An end that adds no bytes is passed over; an empty piece would make the socket readable
      // with nothing to read.
      if (end <= sent) {
        continue;
      }
      if (sent > 0) {
        at += reply.pause;
      }
      socket.pieces.push_back({stream, sent, end, at});
      sent = end;
    }
  }
  socket.busy_until = at;
  // The close or reset falls at the time of the last piece. Reads hand out due pieces first, so
  // the reply is still received whole.
  if (reply.after == Reply::After::close) {
    socket.closed_at = at;
    socket.server_gone = true;
  } else if (reply.after == Reply::After::reset) {
    socket.reset_at = at;
    socket.server_gone = true;
  }
}

ssize_t VirtualNetwork::receive_stream(Socket& socket, void* buf,
                                       std::size_t length, int flags) {
  if (socket.link != Link::open) {
    return fail(ENOTCONN);
  }
  for (;;) {
    auto* out = static_cast<std::uint8_t*>(buf);
    std::size_t copied = 0;
    // One read joins all pieces that are due, as a stream has no message borders. With pieces of 2
    // and 48 bytes due, a read of 30 takes 2 and 28 and leaves 20 in the second.
    while (copied < length && !socket.pieces.empty() &&
           socket.pieces.front().at <= now_) {
      Piece& piece = socket.pieces.front();
      const std::size_t n = std::min(length - copied, piece.end - piece.begin);
      std::memcpy(out + copied, piece.stream->data() + piece.begin, n);
      copied += n;
      piece.begin += n;
      if (piece.begin == piece.end) {
        socket.pieces.pop_front();
      }
    }
    if (copied > 0) {
      return static_cast<ssize_t>(copied);
    }
    if (socket.reset_at && *socket.reset_at <= now_ && !socket.reset_reported) {
      socket.reset_reported = true;
      return fail(ECONNRESET);
    }
    // Nothing is cleared here, so every further read gives the end of the stream again.
    if (socket.reset_reported ||
        (socket.closed_at && *socket.closed_at <= now_)) {
      return 0;
    }
    if (block_or_again(socket, flags) < 0) {
      return -1;
    }
  }
}

// --- both ---

ssize_t VirtualNetwork::recv(int fd, void* buf, std::size_t length, int flags) {
  // Not charged here, because recvfrom() does that.
  return recvfrom(fd, buf, length, flags, nullptr, nullptr);
}

ssize_t VirtualNetwork::recvfrom(int fd, void* buf, std::size_t length,
                                 int flags, sockaddr* from,
                                 socklen_t* from_length) {
  charge();
  Socket* socket = find(fd);
  if (socket == nullptr) {
    return fail(EBADF);
  }
  // For a stream, `from` and its length are left untouched.
  return socket->stream
             ? receive_stream(*socket, buf, length, flags)
             : receive_datagram(*socket, buf, length, flags, from, from_length);
}

int VirtualNetwork::wait(int fd, bool for_write, timeval* limit) {
  charge();
  Socket* socket = find(fd);
  if (socket == nullptr) {
    return static_cast<int>(fail(EBADF));
  }
  // Only a connection that never completes keeps a writer waiting.
  const bool ready =
      for_write ? socket->link != Link::connecting : readable(*socket);
  if (ready) {
    return 1;
  }
  std::optional<VirtualTime> end;
  // A null limit means waiting without end. The caller's timeval is not changed to the time left.
  if (limit != nullptr) {
    end = now_ + duration_of(*limit);
  }
  // A writer has no event to wait for, since its connection never completes; without a limit or a
  // signal, advance_to() fails the test.
  std::optional<VirtualTime> target =
      for_write ? std::nullopt : next_due(*socket);
  if (end && (!target || *end < *target)) {
    target = end;
  }
  if (!advance_to(target)) {
    return -1;
  }
  // A writer that gets here has used up its limit, so the answer is 0. A reader gets 0 only if the
  // limit came before the next event.
  return !for_write && readable(*socket) ? 1 : 0;
}

}  // namespace nsw::test
