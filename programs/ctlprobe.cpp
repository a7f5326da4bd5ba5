// Hands a verb table with no verbs at all to the control server. Without a
// connection verb no server can be made: the server's complaint goes to
// standard error through the program's own logger and the program ends with
// status 1.
#include <netinet/in.h>

#include <cstdarg>
#include <cstdio>

#include <nsw/ctl/ctl.h>

namespace {

void logger(int /*severity*/, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// The message as it comes, without a newline of its own.
void logger(int /*severity*/, const char* format, ...) {
  std::fputs("logger: ", stderr);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
}

char greeting[] = "Go away peon!";

}  // namespace

int main() {
  static const nsw::ctl_verb_entry verbs[] = {{nullptr, nullptr, nullptr}};
  // Neither an event context nor an address: the server gives up on the verb
  // table before it would need either.
  const nsw::evContext ev = nullptr;
  sockaddr_in address{};
  nsw::ctl_srv_ctx* server = nsw::ctl_server(
      ev, reinterpret_cast<const sockaddr*>(&address), sizeof address, verbs,
      666, 222, 333, 10, 5, logger, greeting);
  if (server == nullptr) {
    return 1;
  }
  nsw::ctl_endserver(server);
  return 0;
}
