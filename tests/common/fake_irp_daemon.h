// A scripted lookup daemon for the IRP client tests: it listens on port
// 6660 of one loopback address (the tests run in a private network
// namespace), runs on its own thread, serves one connection at a time with
// the test's script and records every command it reads.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace nsw::test {

// One accepted connection, as the script sees it. Every call gives up
// once the daemon is asked to stop.
class IrpPeer {
 public:
  IrpPeer(int fd, int wake_fd, std::function<void(const std::string&)> record)
      : fd_(fd), wake_fd_(wake_fd), record_(std::move(record)) {}

  // Sends the text; false when the client is gone.
  bool send(const std::string& text);
  // Sends the text cut at the offsets, pausing between the pieces.
  bool send_cut(const std::string& text, std::vector<std::size_t> cuts,
                std::chrono::milliseconds pause);
  // Sends the text a byte at a time with a pause after each.
  bool drip(const std::string& text, std::chrono::milliseconds pause);
  // The next command line without its CR LF (recorded), or nullopt when the
  // client closed the connection or sent nothing for `wait`.
  std::optional<std::string> command(
      std::chrono::milliseconds wait = std::chrono::seconds(5));
  // Waits for `time` (or until the client goes away, when `until_closed`).
  void idle(std::chrono::milliseconds time, bool until_closed = false);
  // Ends the connection with a reset instead of an orderly close.
  void reset();

 private:
  bool wait_readable(std::chrono::milliseconds wait);

  int fd_;
  int wake_fd_;
  std::function<void(const std::string&)> record_;
  std::string pending_;
};

// What the daemon does with a connection: the index counts connections
// from 0. When the script returns the connection is closed.
using IrpScript = std::function<void(IrpPeer& peer, int connection)>;

// Ready-made scripts.
namespace irp_scripts {
// Greets with 200, then answers each command with answer(command) until
// the client goes away.
IrpScript answering(std::function<std::string(const std::string&)> answer);
}  // namespace irp_scripts

class FakeIrpDaemon {
 public:
  // Binds port 6660 of `address` (throws std::system_error when it cannot).
  FakeIrpDaemon(std::string address, IrpScript script);
  ~FakeIrpDaemon();
  FakeIrpDaemon(const FakeIrpDaemon&) = delete;
  FakeIrpDaemon& operator=(const FakeIrpDaemon&) = delete;

  const std::string& address() const { return address_; }
  void set_script(IrpScript script);
  // The commands received so far, oldest first.
  std::vector<std::string> commands() const;
  // Connections accepted so far.
  int connections() const { return connections_.load(); }
  void clear();

 private:
  void run();

  std::string address_;
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  mutable std::mutex mutex_;
  IrpScript script_;
  std::vector<std::string> commands_;
  std::atomic<int> connections_{0};
  std::thread thread_;
};

}  // namespace nsw::test
