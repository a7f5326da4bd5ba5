// A scripted DNS server for the faults a real server will not produce on
// demand. It listens on UDP and TCP port 53 of one loopback address (the
// tests run in a private network namespace), runs on its own thread, hands
// every request it receives to a script and records the requests.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/dns_packet.h"

namespace nsw::test {

struct ReceivedQuery {
  DnsQuery query;
  bool tcp = false;
  unsigned peer_port = 0;  // the client's port: one per socket or connection
  std::chrono::steady_clock::time_point when;
};

// What the server does with one request.
struct Reply {
  // What happens to a TCP connection after the messages are sent.
  enum class After {
    keep_open,  // wait for the next request (with no messages: never answer)
    close,      // an orderly close
    reset,      // abort the connection (the client's next read fails)
  };
  std::vector<Bytes> messages;  // sent in order: datagrams or TCP frames
  // UDP: the first message goes from this address (port 53) instead of
  // the server's own; the others from the server.
  std::string from;
  After after = After::keep_open;
  // Waited before anything is sent (or the connection is closed or reset).
  std::chrono::milliseconds delay{0};
  // Waited between the pieces: datagrams, TCP frames, or the pieces that
  // `cuts` makes.
  std::chrono::milliseconds pause{0};
  // TCP: the frames go out as one byte stream cut at these offsets
  // (increasing), so a length prefix or a body can arrive in parts.
  std::vector<std::size_t> cuts;
  // TCP: only this many bytes of the stream go out before `after` applies.
  std::optional<std::size_t> send_only;
  // TCP: the stream is sent this many times over, back to back (a flood).
  std::size_t repeat = 1;
};

using Script = std::function<Reply(const ReceivedQuery&)>;

// The reply's TCP frames as one byte stream, cut to `send_only`.
Bytes stream_of(const Reply& reply);
// Where the pieces of a reply's stream of `total` bytes end: at the cuts,
// at each frame when they are to be paused between, or else only at the
// end.
std::vector<std::size_t> piece_ends(const Reply& reply, std::size_t total);

// Ready-made scripts and replies.
namespace replies {
// No answer at all.
Reply silence();
// An answer of one A record (192.0.2.1 unless given) to the request.
Reply address(const DnsQuery& query, std::string_view a = "192.0.2.1");
// An answer with no records and the given rcode.
Reply rcode(const DnsQuery& query, unsigned rcode);
// An empty answer with the tc bit set.
Reply truncated(const DnsQuery& query);
}  // namespace replies

class FakeDnsServer {
 public:
  // Binds UDP and TCP port 53 of `address` (throws std::system_error when it
  // cannot); the default script answers every request with an A record.
  explicit FakeDnsServer(std::string address, Script script = {});
  ~FakeDnsServer();
  FakeDnsServer(const FakeDnsServer&) = delete;
  FakeDnsServer& operator=(const FakeDnsServer&) = delete;

  const std::string& address() const { return address_; }
  void set_script(Script script);
  // The requests received so far, oldest first.
  std::vector<ReceivedQuery> queries() const;
  // The first question's name of each request received so far.
  std::vector<std::string> names() const;
  void clear();

 private:
  struct Connection {
    int fd;
    unsigned peer_port;
    Bytes pending;
  };

  void run();
  void serve_udp();
  void accept_tcp();
  bool serve_tcp(Connection& connection);  // false: connection is gone
  Reply answer(const ReceivedQuery& received);
  void send_udp(const Reply& reply, const void* to, unsigned to_length);
  // Sends the reply's stream in its pieces; false when the peer is gone or
  // the server is stopping.
  bool send_tcp(int fd, const Reply& reply);
  // Waits unless the server is asked to stop; false when it is.
  bool wait(std::chrono::milliseconds time);

  std::string address_;
  int udp_fd_ = -1;
  int tcp_fd_ = -1;
  int wake_[2] = {-1, -1};
  std::vector<Connection> connections_;
  mutable std::mutex mutex_;
  Script script_;
  std::vector<ReceivedQuery> received_;
  std::thread thread_;
};

}  // namespace nsw::test
