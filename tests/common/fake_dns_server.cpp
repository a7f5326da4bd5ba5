/*
 * Answers DNS requests on port 53 of one IPv4 address from a background thread that handles one
 * event at a time. run() polls the wake pipe, both listening sockets and the open connections; a
 * datagram or complete TCP frame is parsed, recorded and handed to the script by answer(), and
 * send_udp() or send_tcp() carries out the Reply. The mutex guards the script and the recorded
 * requests, while the connection list belongs to the server thread until the destructor has joined
 * it. A delay in one reply holds up the other clients too, but ends early when the destructor
 * writes to the wake pipe.
 */
#include "tests/common/fake_dns_server.h"
#include <nsw/addrtext/inet.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "tests/common/test_util.h"

namespace nsw::test {

namespace {

[[noreturn]] void fail(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

sockaddr_in loopback_address(const std::string& text, unsigned port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (nsw::inet_pton(AF_INET, text.c_str(), &address.sin_addr) != 1) {
    // The exception takes its code from errno, so bad text needs one set by hand.
    errno = EINVAL;
    fail("test server address");
  }
  return address;
}

int bound_socket(const std::string& text, int type) {
  int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    fail("socket");
  }
  int on = 1;
  // Lets a new server bind while connections of an earlier one are still in TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address = loopback_address(text, 53);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0) {
    // close() may overwrite errno, which fail() must report as bind() left it.
    int error = errno;
    close(fd);
    errno = error;
    fail("bind port 53 (run the tests with scripts/netns)");
  }
  return fd;
}

void reset_connection(int fd) {
  // Lingering on with a time of zero makes close() drop unsent data and send a reset instead of an
  // orderly end.
  linger abort_close{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort_close, sizeof abort_close);
  close(fd);
}

}  // namespace

Bytes stream_of(const Reply& reply) {
  Bytes stream;
  for (const Bytes& message : reply.messages) {
    // Each frame starts with its length, high byte first: a message of 300 bytes gets the prefix
    // 1, 44.
    stream.push_back(static_cast<std::uint8_t>(message.size() >> 8));
    stream.push_back(static_cast<std::uint8_t>(message.size()));
    stream.insert(stream.end(), message.begin(), message.end());
  }
  // The limit counts prefix bytes and may fall inside a frame: with messages of 10 and 20 bytes
  // the stream has 34, and a limit of 13 leaves the first frame and one byte of the second prefix.
  if (reply.send_only && *reply.send_only < stream.size()) {
    stream.resize(*reply.send_only);
  }
  return stream;
}

// Explicit cuts win over frame ends. With a pause and messages of 10 and 20 bytes the result is
// 12, 34, 34; the repeated end is harmless because send_tcp() skips empty pieces.
std::vector<std::size_t> piece_ends(const Reply& reply, std::size_t total) {
  std::vector<std::size_t> ends;
  if (!reply.cuts.empty()) {
    ends = reply.cuts;
  } else if (reply.pause.count() > 0) {
    std::size_t at = 0;
    for (const Bytes& message : reply.messages) {
      at += 2 + message.size();
      ends.push_back(at);
    }
  }
  // `send_only` may have shortened the stream, so an end beyond it would make send_tcp() read past
  // the buffer.
  for (std::size_t& end : ends) {
    end = std::min(end, total);
  }
  ends.push_back(total);
  return ends;
}

namespace replies {

// With no messages and the default keep_open, UDP sends nothing and a TCP connection stays open.
Reply silence() { return {}; }

Reply address(const DnsQuery& query, std::string_view a) {
  Reply reply;
  reply.messages.push_back(
      PacketBuilder::reply_to(query).answer_a(query.name(), a).build());
  return reply;
}

Reply rcode(const DnsQuery& query, unsigned value) {
  Reply reply;
  reply.messages.push_back(PacketBuilder::reply_to(query).rcode(value).build());
  return reply;
}

Reply truncated(const DnsQuery& query) {
  Reply reply;
  reply.messages.push_back(PacketBuilder::reply_to(query).tc(true).build());
  return reply;
}

}  // namespace replies

FakeDnsServer::FakeDnsServer(std::string address, Script script)
    : address_(std::move(address)), script_(std::move(script)) {
  udp_fd_ = bound_socket(address_, SOCK_DGRAM);
  // The destructor does not run when a constructor throws, so the sockets opened so far are closed
  // here.
  try {
    tcp_fd_ = bound_socket(address_, SOCK_STREAM);
    if (listen(tcp_fd_, 16) < 0 || pipe2(wake_, O_CLOEXEC) < 0) {
      fail("listen");
    }
  } catch (...) {
    close(udp_fd_);
    if (tcp_fd_ >= 0) {
      close(tcp_fd_);
    }
    throw;
  }
  // Started last, since run() uses the sockets and the wake pipe at once.
  thread_ = std::thread([this] { run(); });
}

FakeDnsServer::~FakeDnsServer() {
  // Nobody reads this byte, so the pipe stays readable and stops both a wait() in progress and the
  // poll in run().
  char stop = 0;
  (void)!write(wake_[1], &stop, 1);
  // Only after the join may the descriptors be closed and the connections be walked without a
  // lock.
  thread_.join();
  for (Connection& connection : connections_) {
    close(connection.fd);
  }
  close(udp_fd_);
  close(tcp_fd_);
  close(wake_[0]);
  close(wake_[1]);
}

void FakeDnsServer::set_script(Script script) {
  std::lock_guard lock(mutex_);
  script_ = std::move(script);
}

std::vector<ReceivedQuery> FakeDnsServer::queries() const {
  std::lock_guard lock(mutex_);
  return received_;
}

std::vector<std::string> FakeDnsServer::names() const {
  std::vector<std::string> names;
  // queries() locks and returns a copy; taking the mutex here as well would deadlock, as it is not
  // recursive.
  for (const ReceivedQuery& received : queries()) {
    names.push_back(received.query.name());
  }
  return names;
}

void FakeDnsServer::clear() {
  std::lock_guard lock(mutex_);
  received_.clear();
}

Reply FakeDnsServer::answer(const ReceivedQuery& received) {
  Script script;
  {
    // The request is recorded before the script runs, so the script finds it in queries(). The
    // script is copied and called outside the lock, which lets it call the server's public methods
    // and keeps a slow one from blocking the test.
    std::lock_guard lock(mutex_);
    received_.push_back(received);
    script = script_;
  }
  return script ? script(received) : replies::address(received.query);
}

void FakeDnsServer::run() {
  for (;;) {
    std::vector<pollfd> fds = {
        {wake_[0], POLLIN, 0}, {udp_fd_, POLLIN, 0}, {tcp_fd_, POLLIN, 0}};
    for (const Connection& connection : connections_) {
      fds.push_back({connection.fd, POLLIN, 0});
    }
    if (poll(fds.data(), fds.size(), -1) < 0) {
      continue;
    }
    // Checked first, so a stop wins over requests that are also waiting.
    if (fds[0].revents != 0) {
      return;
    }
    if (fds[1].revents != 0) {
      serve_udp();
    }
    if (fds[2].revents != 0) {
      accept_tcp();
    }
    // Connections accepted just now were not polled; walk the polled ones.
    std::vector<Connection> kept;
    for (std::size_t i = 0; i < connections_.size(); ++i) {
      // Connection i was polled as entry i + 3. With two polled connections there are five
      // entries, so a third one, appended by accept_tcp(), fails 5 < 5 and is kept unserved until
      // the next round.
      bool polled = i + 3 < fds.size();
      if (!polled || fds[i + 3].revents == 0 || serve_tcp(connections_[i])) {
        kept.push_back(connections_[i]);
      }
    }
    connections_ = std::move(kept);
  }
}

void FakeDnsServer::serve_udp() {
  // Large enough for any UDP datagram, so none is cut short.
  std::uint8_t buf[65536];
  sockaddr_in peer{};
  socklen_t peer_length = sizeof peer;
  ssize_t n = recvfrom(udp_fd_, buf, sizeof buf, 0,
                       reinterpret_cast<sockaddr*>(&peer), &peer_length);
  if (n <= 0) {
    return;
  }
  std::optional<DnsQuery> query =
      parse_query(std::span(buf, static_cast<std::size_t>(n)));
  // A request that does not parse is neither recorded nor answered.
  if (!query) {
    return;
  }
  Reply reply = answer(
      {*query, false, ntohs(peer.sin_port), std::chrono::steady_clock::now()});
  send_udp(reply, &peer, peer_length);
}

bool FakeDnsServer::wait(std::chrono::milliseconds time) {
  if (time.count() <= 0) {
    return true;
  }
  pollfd stop = {wake_[0], POLLIN, 0};
  // A result of 0 means the whole time passed without a stop byte.
  return poll(&stop, 1, static_cast<int>(time.count())) == 0;
}

void FakeDnsServer::send_udp(const Reply& reply, const void* to,
                             unsigned to_length) {
  if (!wait(reply.delay)) {
    return;
  }
  for (std::size_t i = 0; i < reply.messages.size(); ++i) {
    if (i > 0 && !wait(reply.pause)) {
      return;
    }
    int fd = udp_fd_;
    // Only the first datagram uses the other address, through a socket that is closed right after
    // sending.
    if (i == 0 && !reply.from.empty()) {
      fd = bound_socket(reply.from, SOCK_DGRAM);
    }
    sendto(fd, reply.messages[i].data(), reply.messages[i].size(), 0,
           static_cast<const sockaddr*>(to), to_length);
    if (fd != udp_fd_) {
      close(fd);
    }
  }
}

void FakeDnsServer::accept_tcp() {
  sockaddr_in peer{};
  socklen_t peer_length = sizeof peer;
  int fd = accept4(tcp_fd_, reinterpret_cast<sockaddr*>(&peer), &peer_length,
                   SOCK_CLOEXEC);
  if (fd >= 0) {
    connections_.push_back({fd, ntohs(peer.sin_port), {}});
  }
}

bool FakeDnsServer::serve_tcp(Connection& connection) {
  std::uint8_t buf[4096];
  // One read for each poll result, so this does not block; bytes beyond the buffer are picked up
  // in the next round.
  ssize_t n = recv(connection.fd, buf, sizeof buf, 0);
  if (n <= 0) {
    close(connection.fd);
    return false;
  }
  connection.pending.insert(connection.pending.end(), buf, buf + n);
  // One read may hold several requests or part of one. A prefix of 1, 44 means 300 bytes, so
  // nothing is parsed until 302 are pending; an incomplete rest stays for the next call.
  while (connection.pending.size() >= 2) {
    std::size_t length = static_cast<std::size_t>(connection.pending[0] << 8 |
                                                  connection.pending[1]);
    if (connection.pending.size() < 2 + length) {
      break;
    }
    std::optional<DnsQuery> query =
        parse_query(std::span(connection.pending.data() + 2, length));
    // Removed before the reply, so `pending` begins with the next prefix even when the request is
    // malformed and skipped.
    connection.pending.erase(
        connection.pending.begin(),
        connection.pending.begin() + static_cast<std::ptrdiff_t>(2 + length));
    if (!query) {
      continue;
    }
    Reply reply = answer(
        {*query, true, connection.peer_port, std::chrono::steady_clock::now()});
    if (!send_tcp(connection.fd, reply)) {
      close(connection.fd);
      return false;
    }
    if (reply.after == Reply::After::reset) {
      reset_connection(connection.fd);
      return false;
    }
    if (reply.after == Reply::After::close) {
      close(connection.fd);
      return false;
    }
  }
  return true;
}

bool FakeDnsServer::send_tcp(int fd, const Reply& reply) {
  // The delay applies even with no messages, so a bare close or reset can be made to come late.
  if (!wait(reply.delay)) {
    return false;
  }
  const Bytes stream = stream_of(reply);
  const std::vector<std::size_t> ends = piece_ends(reply, stream.size());
  // Each round starts again at offset 0, and `pause` is not waited between rounds.
  for (std::size_t round = 0; round < reply.repeat; ++round) {
    std::size_t sent = 0;
    for (std::size_t end : ends) {
      // Skips empty pieces: ends of 12, 34, 34 send bytes 0 to 12 and 12 to 34, then nothing.
      if (end <= sent) {
        continue;
      }
      if ((sent > 0 && !wait(reply.pause)) ||
          !send_all(fd, {reinterpret_cast<const char*>(stream.data()) + sent,
                         end - sent})) {
        return false;
      }
      sent = end;
    }
  }
  return true;
}

}  // namespace nsw::test
