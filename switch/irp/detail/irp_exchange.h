// What the maps of the IRP accessor share: the accessor's connection, one
// exchange with the daemon, and the checks of the texts they send.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <memory>
#include <new>

#include <nsw/support/failure.h>
#include <nsw/switch/irp/irp.h>
#include <nsw/switch/irs.h>

namespace nsw::detail {

// The text buffer of every response line a map reads.
inline constexpr std::size_t irp_text_size = 256;

// A response: its code, its text and its body, which goes back to memput
// with the response.
struct irp_reply {
  irp_reply() noexcept = default;
  ~irp_reply() { drop_body(); }
  irp_reply(const irp_reply&) = delete;
  irp_reply& operator=(const irp_reply&) = delete;

  void drop_body() noexcept;

  int code = 0;
  char text[irp_text_size] = {};
  char* body = nullptr;
  std::size_t body_size = 0;
};

// One exchange: formats the command (nothing is sent, nor connected, when
// it cannot be formatted), makes sure of the connection (a failure is logged
// once per `warned` counter), sends it and reads the full response. When
// the daemon had closed a connection that the exchange found open (the
// write failed, or the stream ended before the response began), it asks
// once more on a new connection. 0 with the reply; -1 with errno.
int irp_ask(irp_connection& conn, int& warned, irp_reply& reply,
            const char* format, ...) noexcept
    __attribute__((format(printf, 4, 5)));

// Connects again within the current exchange's deadline, logging a failure
// as irs_irp_connection_setup does. 0 or -1.
int irp_reconnect(irp_connection& conn, int& warned) noexcept;

// A command line as it goes out: the command and CR LF.
struct irp_command {
  char text[irp_buffer_size + 2];
  std::size_t length = 0;  // CR LF included
};

// Formats a command: 0, or -1 when it is longer than 1022 characters
// (EMSGSIZE, logged as "memory overrun in irs_irp_send_command()") or holds
// a CR or LF (EINVAL).
int irp_format_command(irp_command& out, const char* format,
                       va_list args) noexcept
    __attribute__((format(printf, 2, 0)));

// Writes the command before the deadline: 0, or -1 when not connected or
// the write fails (the socket is then closed; the failure says whether the
// daemon had closed the connection).
int irp_send_line(irp_connection& conn, const irp_command& command) noexcept;

// Whether a caller's text can be one argument of a command: not null, not
// empty, and no blank, tab, CR or LF, so that it can neither end the
// command nor add an argument.
bool irp_argument_ok(const char* text) noexcept;

// The entry a lookup's reply carries: when its code is `entry_code`, the
// map's last entry is released and read again from the body with
// `unmarshall`; the entry, or null (a body that does not read leaves the map
// without entry).
template <typename Entry>
Entry* take_entry(const irp_reply& reply, int entry_code, Entry& entry,
                  int (*unmarshall)(Entry*, const char*) noexcept,
                  void (*release)(Entry*) noexcept) noexcept {
  if (reply.code != entry_code || reply.body == nullptr) {
    return nullptr;
  }
  release(&entry);
  return unmarshall(&entry, reply.body) == 0 ? &entry : nullptr;
}

// A new map of class Impl, offered as Map; null with ENOMEM.
template <typename Map, typename Impl>
std::unique_ptr<Map> new_map(irp_connection& conn) noexcept {
  auto* map = new (std::nothrow) Impl(conn);
  if (map == nullptr) {
    return fail_null(ENOMEM);
  }
  return std::unique_ptr<Map>(map);
}

// The maps of an IRP accessor; each shares `conn`, which outlives it. Null
// with ENOMEM.
std::unique_ptr<irs_ho> irs_irp_ho(irp_connection& conn) noexcept;
std::unique_ptr<irs_nw> irs_irp_nw(irp_connection& conn) noexcept;
std::unique_ptr<irs_pr> irs_irp_pr(irp_connection& conn) noexcept;
std::unique_ptr<irs_sv> irs_irp_sv(irp_connection& conn) noexcept;
std::unique_ptr<irs_ng> irs_irp_ng(irp_connection& conn) noexcept;

// The enumeration restart of the host, network, protocol and service maps:
// sends `command` (a verb alone), reads the full response and drops any
// body; a code other than `restart` is logged as "<command> failed: <text>"
// when irp_log_errors is set.
void irp_restart(irp_connection& conn, int& warned, const char* command,
                 int restart) noexcept;

}  // namespace nsw::detail
