/*
 * Gives the control server its fallback logger, its fixed-size line buffers and the printed form
 * of peer addresses. A line buffer alternates between empty and allocated: ctl_bufget accepts only
 * an empty one and ctl_bufput returns it to that state, so the same buffer can be filled again
 * later. Failures are logged through the caller's logger, or through ctl_logger when that is null.
 */
#include <arpa/inet.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <nsw/addrtext/inet.h>
#include <nsw/ctl/ctl.h>
#include <nsw/ctl/detail/log.h>
#include <nsw/support/assertions.h>
#include <nsw/support/memcluster.h>

namespace nsw {

// Indexed by severity, so the order must follow the numbering that valid_severity checks.
const char* const ctl_sevnames[3] = {"debug", "warning", "error"};

namespace {

constexpr const char* unknown_address = "[0].-1";

bool valid_severity(int severity) {
  return severity >= ctl_debug && severity <= ctl_error;
}

}  // namespace

void ctl_logger(int severity, const char* format, ...) {
  REQUIRE(valid_severity(severity));
  if (!valid_severity(severity)) {
    return;
  }
  // One locked sequence, so that a line is never split by another writer of
  // the stream.
  flockfile(stderr);
  std::fprintf(stderr, "%s(%s): ", __func__, ctl_sevnames[severity]);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
  funlockfile(stderr);
}

int ctl_bufget(ctl_line_buf* buf, ctl_logfunc logger) {
  REQUIRE(!allocated_p(*buf) && buf->used == 0);
  void* text = memget(ctl_line_size);
  if (text == nullptr) {
    const int error = errno;
    CTL_LOG(logger != nullptr ? logger : ctl_logger, ctl_error, "getmem: %s",
            std::strerror(error));
    return -1;
  }
  buf->text = static_cast<char*>(text);
  buf->used = 0;
  return 0;
}

void ctl_bufput(ctl_line_buf* buf) {
  REQUIRE(allocated_p(*buf));
  if (!allocated_p(*buf)) {
    return;
  }
  // The size must equal the one ctl_bufget passed to memget.
  memput(buf->text, ctl_line_size);
  buf->text = nullptr;
  buf->used = 0;
}

// The result may be the constant unknown_address, with `text` left unwritten, so callers must use
// the returned pointer and not their buffer.
const char* ctl_sa_ntop(const sockaddr* address, char* text, std::size_t size,
                        ctl_logfunc logger) {
  if (address->sa_family != AF_INET) {
    return unknown_address;
  }
  if (logger == nullptr) {
    logger = ctl_logger;
  }
  sockaddr_in in;
  std::memcpy(&in, address, sizeof in);
  char dotted[16];
  if (inet_ntop(AF_INET, &in.sin_addr, dotted, sizeof dotted) == nullptr) {
    const int error = errno;
    CTL_LOG(logger, ctl_error, "inet_ntop(%u %04x %08x): %s",
            unsigned{in.sin_family}, unsigned{in.sin_port}, in.sin_addr.s_addr,
            std::strerror(error));
    return unknown_address;
  }
  // Brackets, point, five port digits and the terminator.
  if (std::strlen(dotted) + 9 > size) {
    CTL_LOG(logger, ctl_error, "buffer overflow");
    return unknown_address;
  }
  std::snprintf(text, size, "[%s].%u", dotted, unsigned{ntohs(in.sin_port)});
  return text;
}

// Copies a whole sockaddr whatever the family, so `source` must have that many readable bytes.
void ctl_sa_copy(const sockaddr* source, sockaddr* destination) {
  std::memcpy(destination, source, sizeof(sockaddr));
}

}  // namespace nsw
