// A client of the lookup daemon's protocol for the tests of a daemon: one
// TCP connection to an address, command lines out, responses in.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace nsw::test {

struct IrpAnswer {
  int code = 0;
  std::string line;  // the response line without its line end
  std::string body;  // the body's lines, each ended by "\n"; "" without
};

class IrpTestClient {
 public:
  // Connects to `port` of the IPv4 `address` (connected() tells).
  explicit IrpTestClient(const std::string& address, int port = 6660);
  ~IrpTestClient();
  IrpTestClient(const IrpTestClient&) = delete;
  IrpTestClient& operator=(const IrpTestClient&) = delete;

  bool connected() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  bool send(const std::string& bytes);
  // The next response, with its body when its code announces one; nullopt
  // when the connection ends or nothing complete comes within `wait`.
  std::optional<IrpAnswer> answer(
      std::chrono::milliseconds wait = std::chrono::seconds(5));
  // Sends the command and CR LF, then reads the answer.
  std::optional<IrpAnswer> ask(const std::string& command);
  // True when the daemon closes the connection within `wait`; what it sent
  // before is appended to `seen`.
  bool closed_within(std::chrono::milliseconds wait,
                     std::string* seen = nullptr);

 private:
  std::optional<std::string> line(std::chrono::steady_clock::time_point end);

  int fd_ = -1;
  std::string buffer_;
};

}  // namespace nsw::test
