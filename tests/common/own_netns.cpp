#include "tests/common/own_netns.h"

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "tests/common/test_util.h"

namespace nsw::test {

std::optional<std::string> in_network_namespace_of_its_own(
    const std::function<std::string()>& body) {
  int fds[2];
  if (pipe(fds) != 0) {
    return std::nullopt;
  }
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    // Nothing runs unless the namespace was made: "+" marks that it was.
    // A caller without the right to make one directly (a test run by a
    // user outside scripts/netns) makes it in a user namespace of its own,
    // which the single-threaded child may.
    const bool made = unshare(CLONE_NEWNET) == 0 ||
                      unshare(CLONE_NEWUSER | CLONE_NEWNET) == 0;
    const std::string text = made ? "+" + body() : "";
    const bool sent = write(fds[1], text.data(), text.size()) ==
                      static_cast<ssize_t>(text.size());
    _exit(sent ? 0 : 1);
  }
  close(fds[1]);
  const std::string text = read_to_end(fds[0]);
  close(fds[0]);
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || text.empty()) {
    return std::nullopt;
  }
  return text.substr(1);
}

bool set_loopback_up(bool up) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool done = fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  if (done) {
    request.ifr_flags = static_cast<short>(up ? request.ifr_flags | IFF_UP
                                              : request.ifr_flags & ~IFF_UP);
    done = ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  }
  if (fd >= 0) {
    close(fd);
  }
  return done;
}

}  // namespace nsw::test
