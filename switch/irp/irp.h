// The lookup-daemon source ("irp" in irs.conf): an accessor whose maps ask
// a lookup daemon over TCP, one command line per lookup.
//
// The protocol. The client connects to port 6660 of the IPv4 address in the
// environment variable IRPDSERVER (a dotted quad; 127.0.0.1 when unset) and
// reads a greeting: code 200 means ready, anything else ends the
// connection. Each lookup is one command line ended by CR LF; the daemon
// answers with a line that starts with a decimal code, then free text, and
// ends with LF (CR LF allowed). A code whose hundreds digit is 2 and whose
// units digit is 1 (201, 211, ..., 291) announces a body: lines ended by a
// line holding only ".". The connection stays open between lookups and is
// opened again on demand after any failure. Lines are at most 1023
// characters, their LF included.
//
// Every wait for the daemon (the connect, the greeting, the command, the
// response and its body) is bounded by one deadline per exchange: IRPDTIMEOUT
// seconds (a decimal number, 10 when unset or not a positive number) from
// the start of the exchange. A body is at most IRPDMAXBODY bytes (4 MiB when
// unset or not a positive number). The environment is read at each connect.
//
// Any failure while a response or its body is read (end of stream, a read
// error or the deadline, a line without LF or too long, a line without a
// code, a body over the cap) closes the connection and empties the input
// buffer, so the next exchange starts afresh and never reads the rest of an
// answer it did not ask for.
//
// The connection state belongs to one accessor; nothing here is shared
// between accessors, so accessors used from different threads do not meet.
// Failures are logged through the system-log shim (platform/syslog.h).
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>

#include <nsw/support/pooled.h>
#include <nsw/switch/irs.h>

namespace nsw {

inline constexpr int irp_port = 6660;
// The input buffer; a line of at most 1023 characters and a terminator fit.
inline constexpr std::size_t irp_buffer_size = 1024;
// The longest command, CR LF not counted.
inline constexpr std::size_t irp_command_max = 1022;
// Defaults of IRPDTIMEOUT and IRPDMAXBODY.
inline constexpr std::chrono::milliseconds irp_default_timeout{10000};
inline constexpr std::size_t irp_default_max_body = std::size_t{4} << 20;

// Why the last step of an exchange failed, for the caller that decides
// whether to ask again on a new connection.
enum class irp_failure {
  none,
  peer_closed,  // the daemon had closed the connection before it answered
  other,
};

// The connection state of one accessor.
struct irp_connection final : pooled<irp_connection> {
  irp_connection() noexcept = default;
  ~irp_connection();
  irp_connection(const irp_connection&) = delete;
  irp_connection& operator=(const irp_connection&) = delete;

  char buffer[irp_buffer_size] = {};  // received and not yet consumed
  int fill = 0;                       // valid bytes in buffer
  int position = 0;                   // first unconsumed byte, <= fill
  int fd = -1;                        // the socket, -1 when not connected
  // The end of the current exchange; every wait stops there.
  std::chrono::steady_clock::time_point deadline{};
  // IRPDTIMEOUT and IRPDMAXBODY as read at the last connect.
  std::chrono::milliseconds timeout = irp_default_timeout;
  std::size_t max_body = irp_default_max_body;
  irp_failure failure = irp_failure::none;
};

// When nonzero (the default), a refused greeting and a refused enumeration
// restart are logged.
extern std::atomic<int> irp_log_errors;

// A new accessor: hosts, networks, protocols, services and netgroups from
// the daemon; no resolver state. Nothing is connected yet. Null with ENOMEM.
std::unique_ptr<irs_acc> irs_irp_acc(const char* options) noexcept;

// 1 when the state holds a socket, else 0.
int irs_irp_is_connected(const irp_connection* conn) noexcept;

// Starts an exchange (its deadline), connects and reads the greeting: 0
// when greeted with code 200. -1 with errno otherwise: the state was already
// connected ("fd != 1" on standard error), IRPDSERVER is not a dotted quad
// (EADDRNOTAVAIL, "inet_pton"), the socket, connect or descriptor check
// failed (their errno; "socket", "connect", "close"), the deadline passed
// (ETIMEDOUT), or the greeting was refused (ECONNREFUSED; logged as
// "Connection failed: <text>" when irp_log_errors is set). The input buffer
// starts empty.
int irs_irp_connect(irp_connection* conn) noexcept;

// Starts an exchange and connects unless connected: 0 when a connection
// exists or was made, else -1. A failure is logged ("irpd connection failed:
// <error>") when `warned` points to 0, which is then counted up, so each
// holder of a counter warns once; with `warned` null nothing is logged.
int irs_irp_connection_setup(irp_connection* conn, int* warned) noexcept;

// Closes the socket, if any. What is buffered stays.
void irs_irp_disconnect(irp_connection* conn) noexcept;

// Reads up to size - 1 characters into `buffer` (terminated): up to and
// including the next LF, or, when the line is longer than the room, as much
// of it as fits (the next call returns the rest). Returns the count stored,
// 0 at end of stream with nothing stored, -1 on a read error or at the
// deadline with nothing stored (the socket is then closed).
int irs_irp_read_line(irp_connection* conn, char* buffer, int size) noexcept;

// Reads a response line and returns its code; when `text` is not null and
// `size` is not 0, the text after the code and the blanks around it
// (line end included) is copied into it, cut to size - 1 characters. 0 when
// no complete line with a code in the range of int arrived; the connection
// is then closed and the buffer emptied.
int irs_irp_read_response(irp_connection* conn, char* text,
                          std::size_t size) noexcept;

// Reads a body up to its line ".": the text with LF line ends (a CR before
// the LF of a line longer than 2 characters is dropped; lines are not
// unstuffed, so ".." stays). The block comes from memget; *size receives its
// size, which the caller hands back to memput. Null on failure (the
// connection is then closed and the buffer emptied).
char* irs_irp_read_body(irp_connection* conn, std::size_t* size) noexcept;

// Reads a response line and, when its code announces one, its body: 0 with
// *code, the text, and *body (null when the code has no body) with its
// block size in *body_size; -1 on failure, with no body to release.
int irs_irp_get_full_response(irp_connection* conn, int* code, char* text,
                              std::size_t text_size, char** body,
                              std::size_t* body_size) noexcept;

// Formats a command, appends CR LF and writes it all; the exchange's
// deadline starts here, so reading its response is bounded from the send.
// 0 when written; -1 when not connected, when the command is longer than
// 1022 characters (EMSGSIZE, logged as "memory overrun in
// irs_irp_send_command()"), when it holds a CR or LF (EINVAL), or when the
// write fails (the socket is then closed).
int irs_irp_send_command(irp_connection* conn, const char* format, ...) noexcept
    __attribute__((format(printf, 2, 3)));

}  // namespace nsw
