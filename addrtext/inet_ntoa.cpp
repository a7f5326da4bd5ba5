#include <sys/socket.h>

#include <cstring>

#include <nsw/addrtext/inet.h>

namespace nsw {

char* inet_ntoa(in_addr in) {
  thread_local char buffer[18];
  // Stays visible only if the formatting fails.
  static constexpr char error_text[] = "[inet_ntoa error]";
  static_assert(sizeof error_text == sizeof buffer);

  std::memcpy(buffer, error_text, sizeof buffer);
  nsw::inet_ntop(AF_INET, &in, buffer, sizeof buffer);
  return buffer;
}

}  // namespace nsw
