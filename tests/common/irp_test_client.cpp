/*
 * Speaks a line-based protocol over one blocking TCP socket. Received bytes collect in a buffer
 * from which complete lines are cut, and a response is one status line plus, for some codes, a
 * body ended by a lone dot. Each wait is turned into a fixed end time, so slow, piecemeal input
 * cannot stretch it.
 */
#include "tests/common/irp_test_client.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include <nsw/addrtext/inet.h>
#include "tests/common/test_util.h"

namespace nsw::test {

namespace {

int milliseconds_until(std::chrono::steady_clock::time_point end) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      end - std::chrono::steady_clock::now());
  // A negative timeout would make poll wait without limit, so a passed deadline becomes 0.
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

bool announces_body(int code) {
  // The last digit decides within 2xx: 211 announces a body, 200 and 411 do not.
  return code >= 200 && code <= 299 && code % 10 == 1;
}

}  // namespace

IrpTestClient::IrpTestClient(const std::string& address, int port) {
  sockaddr_in sin{};
  sin.sin_family = AF_INET;
  sin.sin_port = htons(static_cast<std::uint16_t>(port));
  // Leaving here keeps fd_ at -1, which connected() reports as false.
  if (nsw::inet_pton(AF_INET, address.c_str(), &sin.sin_addr) != 1) return;
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ >= 0 &&
      connect(fd_, reinterpret_cast<sockaddr*>(&sin), sizeof sin) != 0) {
    close(fd_);
    fd_ = -1;
  }
}

IrpTestClient::~IrpTestClient() {
  if (fd_ >= 0) close(fd_);
}

bool IrpTestClient::send(const std::string& bytes) {
  return send_all(fd_, bytes);
}

std::optional<std::string> IrpTestClient::line(
    std::chrono::steady_clock::time_point end) {
  for (;;) {
    // One recv may bring several lines or part of one, so the buffer is searched before the socket
    // is read, and what follows the line feed stays for the next call.
    const std::size_t lf = buffer_.find('\n');
    if (lf != std::string::npos) {
      std::string text = buffer_.substr(0, lf);
      buffer_.erase(0, lf + 1);
      if (!text.empty() && text.back() == '\r') text.pop_back();
      return text;
    }
    pollfd ready{fd_, POLLIN, 0};
    if (poll(&ready, 1, milliseconds_until(end)) != 1) return std::nullopt;
    char chunk[4096];
    const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return std::nullopt;
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

std::optional<IrpAnswer> IrpTestClient::answer(std::chrono::milliseconds wait) {
  // The status line and the whole body share this one deadline.
  const auto end = std::chrono::steady_clock::now() + wait;
  std::optional<std::string> first = line(end);
  if (!first) return std::nullopt;
  IrpAnswer result;
  result.line = *first;
  result.code = std::atoi(first->c_str());
  if (!announces_body(result.code)) return result;
  while (std::optional<std::string> next = line(end)) {
    if (*next == ".") return result;
    result.body += *next + "\n";
  }
  // The body never reached its "." line, so the partial answer is dropped.
  return std::nullopt;
}

std::optional<IrpAnswer> IrpTestClient::ask(const std::string& command) {
  if (!send(command + "\r\n")) return std::nullopt;
  return answer();
}

bool IrpTestClient::closed_within(std::chrono::milliseconds wait,
                                  std::string* seen) {
  const auto end = std::chrono::steady_clock::now() + wait;
  // Bytes that line() received but did not use count as seen too.
  if (seen != nullptr) seen->append(buffer_);
  buffer_.clear();
  for (;;) {
    pollfd ready{fd_, POLLIN, 0};
    if (poll(&ready, 1, milliseconds_until(end)) != 1) return false;
    char chunk[4096];
    const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
    // An orderly close (0) and an error such as a reset (-1) both count as closed.
    if (n <= 0) return true;
    if (seen != nullptr) seen->append(chunk, static_cast<std::size_t>(n));
  }
}

}  // namespace nsw::test
