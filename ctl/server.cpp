// The control server's listener: making and ending a server, and accepting
// its sessions.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include <nsw/ctl/ctl.h>
#include <nsw/ctl/detail/log.h>
#include <nsw/ctl/detail/server.h>
#include <nsw/events/event_library.h>
#include <nsw/support/internal/failure.h>

namespace nsw {

namespace {

using detail::ctl_close;
using detail::ctl_start_session;

// The entry with the empty name. The walk stops at the end of the table;
// an end entry that has a function but no name is not a connection verb.
const ctl_verb_entry* find_connverb(const ctl_verb_entry* verbs) {
  const ctl_verb_entry* verb = verbs;
  while (verb->name != nullptr && verb->func != nullptr &&
         verb->name[0] != '\0') {
    ++verb;
  }
  if (verb->name == nullptr || verb->func == nullptr) {
    return nullptr;
  }
  return verb;
}

// Undoes a server that could not be made, keeping the errno of the failure.
ctl_srv_ctx* abandon(ctl_srv_ctx* ctx, int error) {
  if (ctx->sock != -1) {
    close(ctx->sock);
  }
  delete ctx;
  return fail_null(error);
}

ctl_srv_ctx* new_context(evContext ev, const ctl_verb_entry* verbs,
                         const ctl_verb_entry* connverb, ctl_logfunc logger,
                         const char* caller = __builtin_FUNCTION()) {
  auto* ctx = new (std::nothrow) ctl_srv_ctx;
  if (ctx == nullptr) {
    CTL_LOG_AS(caller, logger, ctl_error, "getmem: %s", std::strerror(ENOMEM));
    return fail_null(ENOMEM);
  }
  ctx->ev = ev;
  ctx->verbs = verbs;
  ctx->connverb = connverb;
  ctx->logger = logger;
  return ctx;
}

// The listening socket, bound; -1 with errno after logging.
int bound_socket(ctl_srv_ctx* ctx, const sockaddr* address,
                 socklen_t address_length,
                 const char* caller = __builtin_FUNCTION()) {
  int fd = socket(address->sa_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd > evHighestFD(ctx->ev)) {
    close(fd);
    fd = -1;
    errno = ENOTSOCK;
  }
  if (fd < 0) {
    const errno_keeper keep;
    CTL_LOG_AS(caller, ctx->logger, ctl_error, "socket: %s",
               std::strerror(keep.saved()));
    return -1;
  }
  const int on = 1;
  if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) < 0) {
    const int error = errno;
    CTL_LOG_AS(caller, ctx->logger, ctl_warning, "setsockopt(REUSEADDR): %s",
               std::strerror(error));
  }
  if (bind(fd, address, address_length) < 0) {
    const errno_keeper keep;
    char text[ctl_address_text_size];
    CTL_LOG_AS(caller, ctx->logger, ctl_error, "bind: %s: %s",
               ctl_sa_ntop(address, text, sizeof text, ctx->logger),
               std::strerror(keep.saved()));
    close(fd);
    return -1;
  }
  return fd;
}

// A full-sized record of the first `length` bytes of `address`, zero
// filled: a local-domain peer's address may be shorter than one, another
// family's longer.
sockaddr address_record(const void* address, int length) {
  sockaddr record{};
  if (address != nullptr && length > 0) {
    std::memcpy(&record, address,
                std::min(static_cast<std::size_t>(length), sizeof record));
  }
  return record;
}

void ctl_accept(evContext /*ev*/, void* uap, int fd, const void* la, int lalen,
                const void* ra, int ralen) {
  auto* ctx = static_cast<ctl_srv_ctx*>(uap);
  if (fd < 0) {
    const int error = errno;
    CTL_LOG(ctx->logger, ctl_error, "accept: %s", std::strerror(error));
    return;
  }
  const sockaddr remote = address_record(ra, ralen);
  if (ctx->cur_sess >= ctx->max_sess) {
    char text[ctl_address_text_size];
    CTL_LOG(ctx->logger, ctl_error, "%s: too many control sessions",
            ctl_sa_ntop(&remote, text, sizeof text, ctx->logger));
    close(fd);
    return;
  }
  // A local-domain peer has no address worth showing; the log lines show
  // the server's own.
  const sockaddr shown =
      remote.sa_family == AF_UNIX ? address_record(la, lalen) : remote;
  ctl_start_session(ctx, fd, &shown, ra);
}

}  // namespace

ctl_srv_ctx* ctl_server(evContext ev, const sockaddr* address,
                        socklen_t address_length, const ctl_verb_entry* verbs,
                        unsigned unkncode, unsigned timeoutcode,
                        unsigned timeout, int backlog, int max_sess,
                        ctl_logfunc logger, void* uctx) {
  if (logger == nullptr) {
    logger = ctl_logger;
  }
  const ctl_verb_entry* connverb = find_connverb(verbs);
  if (connverb == nullptr) {
    CTL_LOG(logger, ctl_error, "no connection verb found");
    return nullptr;
  }
  ctl_srv_ctx* ctx = new_context(ev, verbs, connverb, logger);
  if (ctx == nullptr) {
    return nullptr;
  }
  ctx->uctx = uctx;
  ctx->unkncode = unkncode;
  ctx->timeoutcode = timeoutcode;
  ctx->max_sess = max_sess;
  ctx->timeout = evConsTime(static_cast<time_t>(timeout), 0);
  ctx->sock = bound_socket(ctx, address, address_length);
  if (ctx->sock < 0) {
    return abandon(ctx, errno);
  }
  if (evListen(ev, ctx->sock, backlog, ctl_accept, ctx, &ctx->acID) < 0) {
    const int error = errno;
    CTL_LOG(logger, ctl_error, "evListen(fd %d): %s", ctx->sock,
            std::strerror(error));
    return abandon(ctx, error);
  }
  CTL_LOG(logger, ctl_debug, "new ctx %p, sock %d", static_cast<void*>(ctx),
          ctx->sock);
  return ctx;
}

void ctl_endserver(ctl_srv_ctx* ctx) {
  CTL_LOG(ctx->logger, ctl_debug, "ctx %p, sock %d, acID %p, sess %p",
          static_cast<void*>(ctx), ctx->sock, static_cast<void*>(ctx->acID),
          static_cast<void*>(ctx->sessions.front()));
  if (ctx->acID != nullptr) {
    evCancelConn(ctx->ev, ctx->acID);
    ctx->acID = nullptr;
  }
  if (ctx->sock != -1) {
    close(ctx->sock);
    ctx->sock = -1;
  }
  while (!ctx->sessions.empty()) {
    ctl_close(ctx->sessions.front());
  }
  delete ctx;
}

}  // namespace nsw
