// Scripted DNS servers on a virtual network and clock, behind the
// resolver's transport table, for the retries, time-outs and floods that
// would otherwise take real seconds. The clock moves only as the transport
// works (each socket call costs a few microseconds of it) and jumps ahead
// when the transport waits, to whatever comes first: the next datagram or
// bytes due, the end of the wait, a signal. The servers take the fake
// server's scripts (fake_dns_server.h) and play their delays and pauses on
// this clock. As in the kernel, a connected datagram socket takes datagrams
// from its peer only, a datagram to an address without a server comes back
// as a refusal, and the error waiting on a socket comes before its data.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nsw/resolver/detail/res_transport.h>
#include "tests/common/fake_dns_server.h"

namespace nsw::test {

using VirtualTime = std::chrono::nanoseconds;  // since the network began

// A server on UDP and TCP port 53 (or another port) of one address, IPv4
// or IPv6. Requests are handled one at a time, as the fake server does: a
// reply's delay holds the next one.
class VirtualServer {
 public:
  void set_script(Script script) { script_ = std::move(script); }
  // The requests received so far, oldest first; `when` is on the network's
  // clock (VirtualNetwork::clock).
  const std::vector<ReceivedQuery>& queries() const { return received_; }
  std::vector<std::string> names() const;
  void clear() { received_.clear(); }

 private:
  friend class VirtualNetwork;
  VirtualServer(std::string address, unsigned port, Script script)
      : address_(std::move(address)), port_(port), script_(std::move(script)) {}
  // Records the request, handled at `when`, and asks the script.
  Reply answer(const DnsQuery& query, bool tcp, unsigned peer_port,
               VirtualTime when);

  std::string address_;
  unsigned port_;
  Script script_;
  std::vector<ReceivedQuery> received_;
  VirtualTime busy_until_{0};  // datagram requests
};

class VirtualNetwork final : public detail::transport_io {
 public:
  // The time each socket call takes.
  static constexpr VirtualTime kCallCost = std::chrono::microseconds(10);

  // Becomes the calling thread's transport table while it lives.
  VirtualNetwork();
  // Every socket must be closed by then (res_nclose).
  ~VirtualNetwork() override;
  VirtualNetwork(const VirtualNetwork&) = delete;
  VirtualNetwork& operator=(const VirtualNetwork&) = delete;

  // A server on `address` ("192.0.2.1", "::1") and `port`, in place of the
  // one there before.
  VirtualServer& serve(const std::string& address, Script script = {},
                       unsigned port = 53);
  // A stream listener on `address` whose queue is full: connections to it
  // never complete. Datagrams to it are refused.
  void never_accept(const std::string& address);
  // Sockets of `family` cannot be made (EAFNOSUPPORT), as on a system
  // built without it.
  void without_family(int family);
  // A signal `after` from now whose handler runs for `handler`: a wait it
  // falls in fails with EINTR once the handler has run; between calls it
  // only takes the handler's time.
  void interrupt(VirtualTime after, VirtualTime handler);
  // Now, on the scale of ReceivedQuery::when.
  std::chrono::steady_clock::time_point clock() const;

  timespec now() override;
  int socket(int family, int type, int protocol) override;
  int connect(int fd, const sockaddr* address, socklen_t length) override;
  ssize_t send(int fd, const void* buf, std::size_t length, int flags) override;
  ssize_t sendmsg(int fd, const msghdr* message, int flags) override;
  int sendmmsg(int fd, mmsghdr* messages, unsigned count, int flags) override;
  ssize_t recv(int fd, void* buf, std::size_t length, int flags) override;
  ssize_t recvfrom(int fd, void* buf, std::size_t length, int flags,
                   sockaddr* from, socklen_t* from_length) override;
  int wait(int fd, bool for_write, timeval* limit) override;
  int setsockopt(int fd, int level, int name, const void* value,
                 socklen_t length) override;
  int getsockopt(int fd, int level, int name, void* value,
                 socklen_t* length) override;
  int getpeername(int fd, sockaddr* address, socklen_t* length) override;
  int close(int fd) override;

 private:
  struct Endpoint {
    std::string address;
    unsigned port = 0;
    bool operator==(const Endpoint&) const = default;
  };
  struct Datagram {
    Bytes data;
    Endpoint from;
    VirtualTime at;
  };
  // Bytes [begin, end) of a shared stream, due at `at`.
  struct Piece {
    std::shared_ptr<const Bytes> stream;
    std::size_t begin;
    std::size_t end;
    VirtualTime at;
  };
  enum class Link { none, connecting, open };
  struct Socket;
  struct Signal {
    VirtualTime at;
    VirtualTime handler;
  };

  Socket* find(int fd);
  void charge();
  bool advance_to(std::optional<VirtualTime> target);
  std::optional<VirtualTime> next_due(const Socket& socket) const;
  bool readable(const Socket& socket) const;
  void deliver_datagram(Socket& socket, const Bytes& query);
  void serve_stream(Socket& socket);
  void schedule_stream(Socket& socket, const Reply& reply, VirtualTime start);
  ssize_t receive_datagram(Socket& socket, void* buf, std::size_t length,
                           int flags, sockaddr* from, socklen_t* from_length);
  ssize_t receive_stream(Socket& socket, void* buf, std::size_t length,
                         int flags);
  ssize_t block_or_again(Socket& socket, int flags);

  VirtualTime now_{0};
  std::optional<Signal> signal_;
  unsigned next_port_ = 40000;
  VirtualServer* server_at(const Endpoint& endpoint);

  std::map<std::pair<std::string, unsigned>, std::unique_ptr<VirtualServer>>
      servers_;
  std::vector<std::string> unaccepting_;
  std::vector<int> missing_families_;
  std::map<int, std::unique_ptr<Socket>> sockets_;
  detail::scoped_transport_io scope_{*this};
};

}  // namespace nsw::test
