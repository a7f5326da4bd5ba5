// What the maps of the IRP accessor share: the accessor's connection, one
// exchange with the daemon, and the checks of the texts they send.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <memory>

#include <nsw/switch/irp/irp.h>
#include <nsw/switch/irs.h>

namespace nsw::detail {

// The text buffer of every response line a map reads.
inline constexpr std::size_t kIrpTextSize = 256;

// A response: its code, its text and its body, which goes back to memput
// with the response.
struct irp_reply {
  irp_reply() noexcept = default;
  ~irp_reply() { drop_body(); }
  irp_reply(const irp_reply&) = delete;
  irp_reply& operator=(const irp_reply&) = delete;

  void drop_body() noexcept;

  int code = 0;
  char text[kIrpTextSize] = {};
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
int irp_vask(irp_connection& conn, int& warned, irp_reply& reply,
             const char* format, va_list args) noexcept
    __attribute__((format(printf, 4, 0)));

// Connects again within the current exchange's deadline, logging a failure
// as irs_irp_connection_setup does. 0 or -1.
int irp_reconnect(irp_connection& conn, int& warned) noexcept;

// Commands and responses alternate, so whatever the daemon sent that no
// command asked for (left in the buffer, or waiting on the socket, an end
// of stream included) answers nothing: the connection is closed and the
// buffer emptied, so the next command goes out on a new connection.
void irp_drop_out_of_step(irp_connection& conn) noexcept;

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

// The enumeration restart of the host, network, protocol and service maps:
// sends `command` (a verb alone), reads the full response and drops any
// body; a code other than `restart` is logged as "<command> failed: <text>"
// when irp_log_errors is set.
void irp_restart(irp_connection& conn, int& warned, const char* command,
                 int restart) noexcept;

// What a host, network, protocol or service map is: its entry code, its
// listing's commands and restart code, and the reader and release of its
// entries.
template <typename Entry>
struct irp_map_kind {
  int entry_code;
  const char* next_command;
  const char* restart_command;
  int restart_code;
  int (*unmarshall)(Entry*, const char*) noexcept;
  void (*release)(Entry*) noexcept;
};

// The state those four maps share: the accessor's connection, the map's
// warning counter and the last entry, which the map owns.
template <typename Entry>
class irp_entries {
 public:
  irp_entries(irp_connection& conn, const irp_map_kind<Entry>& kind) noexcept
      : conn_(conn), kind_(kind) {}
  ~irp_entries() {
    minimize();
    kind_.release(&entry_);
  }
  irp_entries(const irp_entries&) = delete;
  irp_entries& operator=(const irp_entries&) = delete;

  // The last entry (empty before the first); the map's until the next
  // lookup that brings an entry, or the map's close.
  Entry& last() noexcept { return entry_; }
  const Entry& last() const noexcept { return entry_; }

  // One lookup: when the reply carries an entry, the last entry is
  // released and read again from its body. The entry, or null (a body that
  // does not read leaves the map without entry; any other reply leaves the
  // last entry as it was).
  Entry* ask(const char* format, ...) noexcept
      __attribute__((format(printf, 2, 3))) {
    irp_reply reply;
    va_list args;
    va_start(args, format);
    const int asked = irp_vask(conn_, warned_, reply, format, args);
    va_end(args);
    if (asked < 0 || reply.code != kind_.entry_code || reply.body == nullptr) {
      return nullptr;
    }
    kind_.release(&entry_);
    return kind_.unmarshall(&entry_, reply.body) == 0 ? &entry_ : nullptr;
  }
  Entry* next() noexcept { return ask("%s", kind_.next_command); }
  void rewind() noexcept {
    irp_restart(conn_, warned_, kind_.restart_command, kind_.restart_code);
  }
  void minimize() noexcept { irs_irp_disconnect(&conn_); }

 private:
  irp_connection& conn_;
  const irp_map_kind<Entry>& kind_;
  int warned_ = 0;
  Entry entry_{};
};

// The maps of an IRP accessor; each shares `conn`, which outlives it. Null
// with ENOMEM.
std::unique_ptr<irs_ho> irs_irp_ho(irp_connection& conn) noexcept;
std::unique_ptr<irs_nw> irs_irp_nw(irp_connection& conn) noexcept;
std::unique_ptr<irs_pr> irs_irp_pr(irp_connection& conn) noexcept;
std::unique_ptr<irs_sv> irs_irp_sv(irp_connection& conn) noexcept;
std::unique_ptr<irs_ng> irs_irp_ng(irp_connection& conn) noexcept;

}  // namespace nsw::detail
