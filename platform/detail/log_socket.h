// Where the system log is delivered (internal to the system log; declared
// here so tests can point it away from the host's own log socket).
#pragma once

namespace nsw {

// The local log socket the system log sends to when a datagram socket of
// the local domain exists at that path ("/dev/log" unless changed here);
// otherwise it sends to UDP port 514 of the local host. `path` is kept,
// not copied, and takes effect when the log next opens its socket (after
// closelog). Null restores "/dev/log".
void set_log_socket_path(const char* path) noexcept;

}  // namespace nsw
