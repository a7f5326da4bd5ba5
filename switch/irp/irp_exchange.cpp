// One exchange of a map with the daemon, and the checks of what it sends.

#include <cstdarg>
#include <cstring>

#include <nsw/platform/syslog.h>
#include <nsw/support/memcluster.h>
#include <nsw/switch/irp/detail/irp_exchange.h>

namespace nsw::detail {

void irp_reply::drop_body() noexcept {
  if (body != nullptr) {
    memput(body, body_size);
    body = nullptr;
    body_size = 0;
  }
}

int irp_ask(irp_connection& conn, int& warned, irp_reply& reply,
            const char* format, ...) noexcept {
  va_list args;
  va_start(args, format);
  const int asked = irp_vask(conn, warned, reply, format, args);
  va_end(args);
  return asked;
}

int irp_vask(irp_connection& conn, int& warned, irp_reply& reply,
             const char* format, va_list args) noexcept {
  reply.drop_body();
  irp_command command;
  const int formatted = irp_format_command(command, format, args);
  if (formatted == 0) {
    irp_drop_out_of_step(conn);
  }
  const bool reused = irs_irp_is_connected(&conn) != 0;
  if (formatted < 0 || irs_irp_connection_setup(&conn, &warned) < 0) {
    return -1;
  }
  for (int attempt = 0;; ++attempt) {
    if (irp_send_line(conn, command) == 0 &&
        irs_irp_get_full_response(&conn, &reply.code, reply.text,
                                  sizeof reply.text, &reply.body,
                                  &reply.body_size) == 0) {
      return 0;
    }
    // A connection the daemon closed while it lay idle: once more.
    if (!reused || attempt > 0 || conn.failure != irp_failure::peer_closed ||
        irp_reconnect(conn, warned) < 0) {
      return -1;
    }
  }
}

bool irp_argument_ok(const char* text) noexcept {
  return text != nullptr && *text != '\0' &&
         std::strpbrk(text, " \t\r\n") == nullptr;
}

// Only a response that came is logged: a connection that failed is logged
// by the setup already.
void irp_restart(irp_connection& conn, int& warned, const char* command,
                 int restart) noexcept {
  irp_reply reply;
  if (irp_ask(conn, warned, reply, "%s", command) == 0 &&
      reply.code != restart && irp_log_errors.load() != 0) {
    syslog(LOG_WARNING, "%s failed: %s", command, reply.text);
  }
}

}  // namespace nsw::detail
