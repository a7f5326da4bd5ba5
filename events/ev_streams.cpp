// Read and write streams: a whole scatter/gather vector moved through a
// selection, reported once.
#include <errno.h>
#include <limits.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include <nsw/events/detail/records.h>
#include <nsw/events/event_library.h>
#include <nsw/support/internal/failure.h>
#include <nsw/support/memcluster.h>

namespace nsw {

namespace {

// Entries handed to one system call.
int call_count(const evStreamRec* stream) {
  return std::min(stream->curCount, IOV_MAX);
}

// Sockets get sendmsg with MSG_NOSIGNAL, so a peer that went away is EPIPE
// and never SIGPIPE; the first ENOTSOCK switches the stream to writev.
ssize_t write_vector(evStreamRec* stream) {
  if ((stream->flags & streamNotSocket) == 0) {
    msghdr message{};
    message.msg_iov = stream->cur;
    message.msg_iovlen = static_cast<std::size_t>(call_count(stream));
    const ssize_t n = sendmsg(stream->fd, &message, MSG_NOSIGNAL);
    if (n >= 0 || errno != ENOTSOCK) {
      return n;
    }
    stream->flags |= streamNotSocket;
  }
  return writev(stream->fd, stream->cur, call_count(stream));
}

// Nothing moved and nothing went wrong: the stream stays selected.
bool try_again_later(int error) {
  return error == EINTR || error == EAGAIN || error == EWOULDBLOCK;
}

// Steps over n moved bytes: whole entries are skipped by advancing cur, a
// partly moved entry is shortened in place.
void consume(evStreamRec* stream, std::size_t n) {
  while (n > 0) {
    iovec* entry = stream->cur;
    if (n < entry->iov_len) {
      entry->iov_base = static_cast<char*>(entry->iov_base) + n;
      entry->iov_len -= n;
      stream->ioDone += static_cast<int>(n);
      return;
    }
    stream->ioDone += static_cast<int>(entry->iov_len);
    n -= entry->iov_len;
    stream->cur++;
    stream->curCount--;
  }
}

void moved(evCtx* ctx, evStreamRec* stream, ssize_t n) {
  if ((stream->flags & streamTimed) != 0) {
    evTouchIdleTimer(ctx, stream->timer);
  }
  consume(stream, static_cast<std::size_t>(n));
}

void failed(evStreamRec* stream, int error) {
  stream->ioDone = -1;
  stream->ioErrno = error;
}

// Queues the stream for its Stream event and drops its selection.
void finish(evCtx* ctx, evStreamRec* stream) {
  ctx->strDone.push_back(stream);
  evDeselectFD(ctx, stream->file);
  stream->file = nullptr;
}

void stream_writable(evContext ctx, void* uap, int, int) {
  auto* stream = static_cast<evStreamRec*>(uap);
  const ssize_t n = write_vector(stream);
  if (n > 0) {
    moved(ctx, stream, n);
  } else if (n < 0 && !try_again_later(errno)) {
    failed(stream, errno);
  }
  if (stream->ioDone == -1 || stream->ioDone == stream->ioTotal) {
    finish(ctx, stream);
  }
}

// End of file finishes a read with 0, even after some bytes: the caller
// asked for the whole vector and did not get it.
void stream_readable(evContext ctx, void* uap, int fd, int) {
  auto* stream = static_cast<evStreamRec*>(uap);
  const ssize_t n = readv(fd, stream->cur, call_count(stream));
  bool ended = false;
  if (n > 0) {
    moved(ctx, stream, n);
  } else if (n == 0) {
    stream->ioDone = 0;
    ended = true;
  } else if (!try_again_later(errno)) {
    failed(stream, errno);
    ended = true;
  }
  if (ended || stream->ioDone == stream->ioTotal) {
    finish(ctx, stream);
  }
}

// The library's copy of the caller's vector and its total length; false
// with errno (EINVAL for no entries or a total beyond an int, ENOMEM).
bool copy_vector(evStreamRec* stream, const iovec* vector, int count) {
  if (count < 1 || vector == nullptr) {
    errno = EINVAL;
    return false;
  }
  std::size_t total = 0;
  for (int i = 0; i < count; i++) {
    if (vector[i].iov_len > static_cast<std::size_t>(INT_MAX) - total) {
      errno = EINVAL;
      return false;
    }
    total += vector[i].iov_len;
  }
  const std::size_t bytes = sizeof(iovec) * static_cast<std::size_t>(count);
  auto* copy = static_cast<iovec*>(memget(bytes));
  if (copy == nullptr) {
    errno = ENOMEM;
    return false;
  }
  std::memcpy(copy, vector, bytes);
  stream->vector = stream->cur = copy;
  stream->vectorCount = stream->curCount = count;
  stream->ioTotal = static_cast<int>(total);
  return true;
}

int start_stream(evCtx* ctx, int fd, const iovec* vector, int count,
                 evStreamFunc func, void* uap, evStreamID* opaque_id, int mask,
                 evFileFunc ready) {
  evStreamRec* stream = new (std::nothrow) evStreamRec;
  if (stream == nullptr) {
    return fail_int(ENOMEM);
  }
  stream->func = func;
  stream->uap = uap;
  stream->fd = fd;
  if (!copy_vector(stream, vector, count) ||
      evSelectFD(ctx, fd, mask, ready, stream, &stream->file) < 0) {
    const errno_keeper keep;
    detail::release_stream(stream);
    return -1;
  }
  ctx->streams.push_front(stream);
  if (opaque_id != nullptr) {
    *opaque_id = stream;
  }
  return 0;
}

}  // namespace

namespace detail {

void release_stream(evStreamRec* stream) {
  if (stream->vector != nullptr) {
    memput(stream->vector,
           sizeof(iovec) * static_cast<std::size_t>(stream->vectorCount));
  }
  delete stream;
}

}  // namespace detail

int evWrite(evContext ctx, int fd, const iovec* vector, int count,
            evStreamFunc func, void* uap, evStreamID* opaque_id) {
  return start_stream(ctx, fd, vector, count, func, uap, opaque_id, EV_WRITE,
                      stream_writable);
}

int evRead(evContext ctx, int fd, const iovec* vector, int count,
           evStreamFunc func, void* uap, evStreamID* opaque_id) {
  return start_stream(ctx, fd, vector, count, func, uap, opaque_id, EV_READ,
                      stream_readable);
}

int evTimeRW(evContext, evStreamID stream, evTimerID timer) {
  stream->timer = timer;
  stream->flags |= streamTimed;
  return 0;
}

int evUntimeRW(evContext, evStreamID stream) {
  stream->flags &= ~streamTimed;
  return 0;
}

int evCancelRW(evContext ctx, evStreamID stream) {
  if (ctx->streams.linked(stream)) {
    ctx->streams.remove(stream);
  }
  if (ctx->strDone.linked(stream)) {
    ctx->strDone.remove(stream);
  }
  if (stream->file != nullptr) {
    evDeselectFD(ctx, stream->file);
    stream->file = nullptr;
  }
  if (ctx->dispatching_stream(stream)) {
    // Its own Stream event is being dispatched: unlinked and deselected,
    // it waits for evDrop, which calls here again and releases it.
    return 0;
  }
  detail::release_stream(stream);
  return 0;
}

}  // namespace nsw
