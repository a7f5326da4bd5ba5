// A control server running on a thread of its own, a blocking line client
// with time limits, and a recorder of what the server logs. Shared by the
// control server's tests and its benchmark.
#pragma once

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nsw/ctl/ctl.h>
#include <nsw/events/event_library.h>
#include "tests/ctl/ctl_verbs.h"

namespace nsw::test {

// The server's log lines, "<severity name>|<message>", in order. One
// recorder per process; the logger may run on any thread.
namespace ctl_log {
void logger(int severity, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
void clear();
std::vector<std::string> lines();
// Lines that contain `part`.
int count(std::string_view part);
// Waits up to `limit` for `ready` (called with the log locked) to hold.
bool wait_until(const std::function<bool()>& ready,
                std::chrono::milliseconds limit = std::chrono::seconds(5));
bool wait_for_count(std::string_view part, int at_least,
                    std::chrono::milliseconds limit = std::chrono::seconds(5));
}  // namespace ctl_log

// A logger that drops everything, for measurements.
void ctl_quiet_logger(int severity, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Makes an event context and a control server on `address`, and runs the
// loop on its own thread until the object goes (which ends the server unless
// a verb did, and the context). Verbs get this object, as a CtlVerbHost, as
// their uctx and run on the loop thread. The loop's clock is real time plus
// what advance() has added, so a test need not wait for a timeout.
class CtlServerThread final : public CtlVerbHost {
 public:
  CtlServerThread(const sockaddr* address, socklen_t length,
                  const ctl_verb_entry* verbs, unsigned timeout, int max_sess,
                  ctl_logfunc logger, unsigned unkncode = 500,
                  unsigned timeoutcode = 222);
  ~CtlServerThread();
  CtlServerThread(const CtlServerThread&) = delete;
  CtlServerThread& operator=(const CtlServerThread&) = delete;

  bool running() const { return server_ != nullptr; }
  evContext ev() const override { return ev_; }
  // Ends the server now; on the loop thread only.
  void end_server() override;

  // The loop's clock; from any thread.
  timespec now() const;
  // Moves the loop's clock on by `time` and wakes the loop, so that the
  // timers due by then fire now; from any thread.
  void advance(std::chrono::milliseconds time);

 private:
  static timespec read_clock(void* self);
  static void on_stop(evContext ev, void* uap, int fd, int evmask);
  static void on_wake(evContext ev, void* uap, int fd, int evmask);

  evContext ev_ = nullptr;
  ctl_srv_ctx* server_ = nullptr;
  std::atomic<long long> advanced_ns_{0};
  int stop_pipe_[2] = {-1, -1};
  evFileID stop_id_ = nullptr;
  int wake_pipe_[2] = {-1, -1};
  evFileID wake_id_ = nullptr;
  std::thread loop_;
};

// A blocking client of one stream connection. Every wait is bounded.
class LineClient {
 public:
  // A receive_buffer above 0 is set as SO_RCVBUF before connecting.
  LineClient(const sockaddr* address, socklen_t length, int receive_buffer = 0);
  ~LineClient();
  LineClient(const LineClient&) = delete;
  LineClient& operator=(const LineClient&) = delete;

  bool connected() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // Sends all of `bytes` (no SIGPIPE); false when the peer is gone.
  bool send(std::string_view bytes);
  // The next line without its CR LF; nullopt at end of input or after
  // `limit` without one.
  std::optional<std::string> line(
      std::chrono::milliseconds limit = std::chrono::seconds(5));
  // Reads and drops everything until the peer closes or resets: true when
  // it did within `limit`.
  bool closed_by_peer(
      std::chrono::milliseconds limit = std::chrono::seconds(5));
  void close();

 private:
  enum class Read { got_bytes, ended, timed_out };
  // Reads more into pending_; `ended` at end of input or on an error.
  Read read_some(std::chrono::steady_clock::time_point deadline);

  int fd_ = -1;
  std::string pending_;
};

}  // namespace nsw::test
