// Listeners, connectors and the queue of finished accepts.
#include <errno.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <new>

#include <nsw/events/detail/records.h>
#include <nsw/events/event_library.h>
#include <nsw/support/assertions.h>
#include <nsw/support/internal/failure.h>

namespace nsw {

namespace {

// The length an address of a family without local names is reported with.
constexpr int kPlaceholderLength = 16;

// Callers link the record only once nothing more can fail, so their error paths can delete it
// without unlinking.
void register_connection(evCtx* ctx, evConnRec* conn, int fd, evConnFunc func,
                         void* uap, evConnID* opaque_id) {
  conn->func = func;
  conn->uap = uap;
  conn->fd = fd;
  ctx->connections.push_front(conn);
  if (opaque_id != nullptr) {
    *opaque_id = conn;
  }
}

// Sockets of a family without local names (some report no name at all)
// get an all-zero local-domain address.
bool no_name_for_family(int error) {
  return error == EAFNOSUPPORT || error == EOPNOTSUPP;
}

void placeholder_address(sockaddr_storage* address, int* length) {
  std::memset(address, 0, sizeof *address);
  address->ss_family = AF_UNIX;
  *length = kPlaceholderLength;
}

// getsockname or getpeername into `address`; 0, or -1 with errno.
int socket_name(int (*query)(int, sockaddr*, socklen_t*), int fd,
                sockaddr_storage* address, int* length) {
  // In, the room available; out, the length the kernel reports.
  socklen_t size = sizeof *address;
  if (query(fd, reinterpret_cast<sockaddr*>(address), &size) < 0) {
    if (!no_name_for_family(errno)) {
      return -1;
    }
    placeholder_address(address, length);
    return 0;
  }
  *length = static_cast<int>(size);
  return 0;
}

// accept4, close-on-exec, with a descriptor above the context's limit
// refused as ENOTSOCK. The new descriptor, or -1 with errno.
int accept_within_limit(evCtx* ctx, int listen_fd, sockaddr_storage* remote,
                        int* remote_length) {
  socklen_t size = sizeof *remote;
  const int fd = accept4(listen_fd, reinterpret_cast<sockaddr*>(remote), &size,
                         SOCK_CLOEXEC);
  if (fd < 0) {
    return -1;
  }
  // Selections are kept in arrays indexed by descriptor, so a number beyond the limit could not be
  // watched. The close comes first so that it cannot overwrite the ENOTSOCK.
  if (fd > ctx->highestFD) {
    close(fd);
    return fail_int(ENOTSOCK);
  }
  *remote_length = static_cast<int>(size);
  return fd;
}

bool nobody_waiting(int error) {
  return error == EWOULDBLOCK || error == EAGAIN;
}

// The listener's selection callback: one connection per readiness, handed
// to the caller at once. The call ends it: the callback may cancel the
// listener.
void conn_listener(evContext ctx, void* uap, int fd, int evmask) {
  REQUIRE((evmask & EV_READ) != 0);
  const auto* conn = static_cast<evConnRec*>(uap);
  sockaddr_storage local{};
  sockaddr_storage remote{};
  int local_length = 0;
  int remote_length = 0;
  // The connection may be gone again by now, having been taken by another process or reset. The
  // listener is non-blocking, so that shows as EAGAIN and the callback is not bothered. Other
  // failures do reach it, as descriptor -1 with errno set.
  int new_fd = accept_within_limit(ctx, fd, &remote, &remote_length);
  if (new_fd < 0 && nobody_waiting(errno)) {
    return;
  }
  if (new_fd >= 0 &&
      socket_name(getsockname, new_fd, &local, &local_length) < 0) {
    // The callback must see the error of getsockname, not one left by close. The keeper's scope
    // ends before the callback runs.
    const errno_keeper keep;
    close(new_fd);
    new_fd = -1;
  }
  conn->func(ctx, conn->uap, new_fd, &local, local_length, &remote,
             remote_length);
}

// A zero-length read fails on a socket whose connect failed.
bool connected_socket(int fd, sockaddr_storage* local, int* local_length,
                      sockaddr_storage* remote, int* remote_length) {
  char none = 0;
  return read(fd, &none, 0) >= 0 &&
         socket_name(getsockname, fd, local, local_length) == 0 &&
         socket_name(getpeername, fd, remote, remote_length) == 0;
}

// The connector's selection callback: the socket became ready in some way,
// so the connect is over. It ends its own record first, keeping what it
// needs, and calls back once.
void conn_connector(evContext ctx, void* uap, int fd, int) {
  auto* conn = static_cast<evConnRec*>(uap);
  // evCancelConn deletes the record, so the function and its argument are copied out while it
  // still exists.
  const evConnFunc func = conn->func;
  void* const caller_arg = conn->uap;
  int pending = 0;
  socklen_t pending_length = sizeof pending;
  // Reading SO_ERROR also clears it, so the value is saved for the callback. A refused connect
  // leaves ECONNREFUSED in pending: the socket is then closed and the callback gets -1 with that
  // errno.
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &pending_length) < 0) {
    pending = errno;
  }
  const bool cancelled = evCancelConn(ctx, conn) == 0;
  sockaddr_storage local{};
  sockaddr_storage remote{};
  int local_length = 0;
  int remote_length = 0;
  int result = fd;
  if (!cancelled || pending != 0 ||
      !connected_socket(fd, &local, &local_length, &remote, &remote_length)) {
    // With pending at 0, errno already holds the reason from the failed check and must stay.
    if (pending != 0) {
      errno = pending;
    }
    const errno_keeper keep;
    close(fd);
    result = -1;
  }
  func(ctx, caller_arg, result, &local, local_length, &remote, remote_length);
}

// A record that was never linked nor selected goes back as it came.
void discard_connection(evConnRec* conn) {
  // Callers return -1 right after this, with errno still describing the call that failed.
  const errno_keeper keep;
  delete conn;
}

}  // namespace

int evListen(evContext ctx, int fd, int maxconn, evConnFunc func, void* uap,
             evConnID* opaque_id) {
  evConnRec* conn = new (std::nothrow) evConnRec;
  if (conn == nullptr) {
    return fail_int(ENOMEM);
  }
  conn->flags = connListening;
  const int flags = fcntl(fd, F_GETFL, 0);
  if (flags < 0) {
    discard_connection(conn);
    return -1;
  }
  // A blocking listener could hang the whole loop in accept when a reported connection has
  // vanished. The flag records that the mode was changed here, so that cancelling does not alter a
  // descriptor that was already non-blocking.
  if ((flags & O_NONBLOCK) == 0) {
    if (detail::set_nonblocking(fd, flags) < 0) {
      discard_connection(conn);
      return -1;
    }
    conn->flags |= connSetNonBlocking;
  }
  if (listen(fd, maxconn) < 0 ||
      evSelectFD(ctx, fd, EV_READ, conn_listener, conn, &conn->file) < 0) {
    const errno_keeper keep;
    // Undo with the flags read at the start, which puts back the descriptor's earlier mode.
    if ((conn->flags & connSetNonBlocking) != 0) {
      detail::clear_nonblocking(fd, flags);
    }
    discard_connection(conn);
    return -1;
  }
  // Set only once the selection exists, since evHold and evCancelConn take this bit as proof that
  // conn->file can be deselected.
  conn->flags |= connSelected;
  register_connection(ctx, conn, fd, func, uap, opaque_id);
  return 0;
}

int evConnect(evContext ctx, int fd, const void* address, int addresslen,
              evConnFunc func, void* uap, evConnID* opaque_id) {
  evConnRec* conn = new (std::nothrow) evConnRec;
  if (conn == nullptr) {
    return fail_int(ENOMEM);
  }
  // Selecting comes before connecting, so a failed selection leaves no connect under way. The
  // descriptor's blocking mode is left as the caller set it; on a blocking socket, connect waits
  // here.
  if (evSelectFD(ctx, fd, EV_READ | EV_WRITE | EV_EXCEPT, conn_connector, conn,
                 &conn->file) < 0) {
    discard_connection(conn);
    return -1;
  }
  conn->flags |= connSelected;
  // An unfinished connect is the normal case. One that succeeds at once takes the same path: the
  // callback still comes from a later dispatch, not from inside this call.
  if (connect(fd, static_cast<const sockaddr*>(address),
              static_cast<socklen_t>(addresslen)) < 0 &&
      errno != EWOULDBLOCK && errno != EAGAIN && errno != EINPROGRESS) {
    const errno_keeper keep;
    evDeselectFD(ctx, conn->file);
    discard_connection(conn);
    return -1;
  }
  register_connection(ctx, conn, fd, func, uap, opaque_id);
  return 0;
}

// Ends a listener or connector and frees its record; the descriptor itself stays open and belongs
// to the caller. On -1 the record is still linked and valid, and the call can be repeated.
int evCancelConn(evContext ctx, evConnID conn) {
  if ((conn->flags & connSelected) != 0) {
    evDeselectFD(ctx, conn->file);
    // Cleared at once, so that a repeated call after a failure below does not deselect twice.
    conn->flags &= ~connSelected;
  }
  if ((conn->flags & connSetNonBlocking) != 0) {
    // The flags are read afresh because the caller may have changed others since evListen. EBADF
    // means the descriptor is already closed, with no mode left to restore, so the cancel goes on.
    const int flags = fcntl(conn->fd, F_GETFL, 0);
    if (flags < 0 && errno != EBADF) {
      return -1;
    }
    if (flags >= 0 && detail::clear_nonblocking(conn->fd, flags) < 0) {
      return -1;
    }
  }
  ctx->connections.remove(conn);
  // Queued accepts point back to this record, and dispatch would read its callback through them,
  // so they must go before it does.
  for (evAcceptRec* accept : ctx->accepts) {
    if (accept->conn == conn) {
      ctx->accepts.remove(accept);
      close(accept->fd);
      delete accept;
    }
  }
  delete conn;
  return 0;
}

// Stops the callbacks but keeps the listener: the socket still listens and connections queue in
// the kernel. Holding twice is harmless and returns 0.
int evHold(evContext ctx, evConnID conn) {
  if ((conn->flags & connListening) == 0) {
    return fail_int(EINVAL);
  }
  if ((conn->flags & connSelected) == 0) {
    return 0;
  }
  conn->flags &= ~connSelected;
  return evDeselectFD(ctx, conn->file);
}

int evUnhold(evContext ctx, evConnID conn) {
  if ((conn->flags & connListening) == 0) {
    return fail_int(EINVAL);
  }
  if ((conn->flags & connSelected) != 0) {
    return 0;
  }
  const int result =
      evSelectFD(ctx, conn->fd, EV_READ, conn_listener, conn, &conn->file);
  // After a failure the listener still counts as held, so evUnhold can be tried again.
  if (result == 0) {
    conn->flags |= connSelected;
  }
  return result;
}

// Accepts one connection now, held or not, and queues the result; the callback runs when
// evGetNext's event is dispatched. A failed accept is also queued and returns 0, with its error in
// *sys_errno. Only when nobody is waiting is nothing queued: the result is then -1 with
// EWOULDBLOCK, and *sys_errno is not written.
int evTryAccept(evContext ctx, evConnID conn, int* sys_errno) {
  if ((conn->flags & connListening) == 0) {
    return fail_int(EINVAL);
  }
  evAcceptRec* accept = new (std::nothrow) evAcceptRec;
  if (accept == nullptr) {
    return fail_int(ENOMEM);
  }
  accept->conn = conn;
  accept->fd = accept_within_limit(ctx, conn->fd, &accept->ra, &accept->ralen);
  if (accept->fd < 0) {
    accept->ioErrno = errno;
    if (nobody_waiting(accept->ioErrno)) {
      delete accept;
      return fail_int(EWOULDBLOCK);
    }
  } else if (socket_name(getsockname, accept->fd, &accept->la, &accept->lalen) <
             0) {
    // Saved before close, which may change errno.
    accept->ioErrno = errno;
    close(accept->fd);
    accept->fd = -1;
  }
  ctx->accepts.push_back(accept);
  *sys_errno = accept->ioErrno;
  return 0;
}

}  // namespace nsw
