// Feeds an arbitrary byte stream to the lookup-daemon client as the
// daemon's answers and reads full responses until one fails. The stream
// comes through a socket pair; the body cap is 4 KiB. Properties: a body
// only for codes that announce one, held in its block with room for its
// terminator, no line of it the lone "." (a NUL byte in a line, which the
// client passes on, hides the rest of the body from a reader of the
// text); after a failure the connection is closed with nothing left
// buffered.
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <nsw/support/memcluster.h>
#include <nsw/switch/irp/irp.h>
#include "fuzz/dnswire/fuzz_check.h"

namespace {

// A socket pair holds this much without a reader.
constexpr std::size_t max_stream = 64 * 1024;

bool announces_body(int code) {
  return code >= 200 && code <= 299 && code % 10 == 1;
}

void check_body(const char* body, std::size_t size) {
  const std::size_t length = std::strlen(body);
  FUZZ_CHECK(length < size);
  FUZZ_CHECK(length <= 4096);
  for (const char* line = body; *line != '\0';) {
    const char* lf = std::strchr(line, '\n');
    if (lf == nullptr) break;
    FUZZ_CHECK(!(lf == line + 1 && line[0] == '.'));
    line = lf + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  int pair[2];
  if (size > max_stream ||
      socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    return 0;
  }
  const int sndbuf = static_cast<int>(max_stream * 2);
  setsockopt(pair[1], SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf);
  FUZZ_CHECK(send(pair[1], data, size, MSG_NOSIGNAL) ==
             static_cast<ssize_t>(size));
  close(pair[1]);

  nsw::irp_connection conn;
  conn.fd = pair[0];
  conn.max_body = 4096;
  conn.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  for (;;) {
    int code = 0;
    char text[256];
    char* body = nullptr;
    std::size_t body_size = 0;
    if (nsw::irs_irp_get_full_response(&conn, &code, text, sizeof text, &body,
                                       &body_size) != 0) {
      FUZZ_CHECK(body == nullptr);
      FUZZ_CHECK(conn.fd == -1);
      FUZZ_CHECK(conn.fill == 0 && conn.position == 0);
      break;
    }
    FUZZ_CHECK(code != 0);
    FUZZ_CHECK(std::strlen(text) < sizeof text);
    FUZZ_CHECK((body != nullptr) == announces_body(code));
    if (body != nullptr) {
      check_body(body, body_size);
      nsw::memput(body, body_size);
    }
  }
  return 0;
}
