// The choice of the next event, its dispatch and its release.
//
// When a record may be released during a dispatch:
// - The event record belongs to the caller from evGetNext until it passes
//   the event to evDispatch or evDrop; evDrop releases it last.
// - The record an event carries lives until evDrop, whatever its callback
//   does: a timer that clears itself only loses its interval (evDrop then
//   removes it), a stream that cancels itself is only unlinked and marked
//   (evDrop then releases it), an accept record is on no list while it is
//   dispatched and only evDrop releases it.
// - A selection or a connection is released at once by evDeselectFD or
//   evCancelConn, even the one whose callback is running. So nothing reads a
//   selection or a connection after calling a callback that may end it:
//   evDispatch takes what it needs before the call, and the selection
//   callbacks of listeners, connectors and streams end with the call.
// - Any other record may be released at any time: evDeselectFD moves
//   nextSelection past a selection it removes and drops the readiness still
//   pending for it, so the scan of ready descriptors never meets it.
#include <errno.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include <nsw/events/detail/records.h>
#include <nsw/events/event_library.h>
#include <nsw/support/assertions.h>
#include <nsw/support/internal/failure.h>

namespace nsw {

namespace {

using detail::first_word;
using detail::trace_pointer;

using detail::kFdSetWordBits;

// --- Finished accepts and streams -------------------------------------------

// Both queues are empty nearly always: that is tested here, without a call.
bool take_accept(evCtx* ctx, evEventRec* ev) {
  evAcceptRec* accept = ctx->accepts.pop_front();
  if (accept == nullptr) {
    return false;
  }
  ev->kind = detail::event_kind::accept;
  ev->accept = accept;
  return true;
}

bool take_stream(evCtx* ctx, evEventRec* ev) {
  evStreamRec* stream = ctx->strDone.pop_front();
  if (stream == nullptr) {
    return false;
  }
  ev->kind = detail::event_kind::stream;
  ev->stream = stream;
  return true;
}

// --- Waiting in select ------------------------------------------------------

enum class select_mode { poll, block, timer };
enum class wait_result { ready, start_over, interrupted, failed };

// A timer already due must not wait: the select only collects the
// readiness handed out after it.
select_mode select_mode_for(int options, const evTimerRec* nextTimer,
                            bool timerPast) {
  if ((options & EV_POLL) != 0) return select_mode::poll;
  if (nextTimer == nullptr) return select_mode::block;
  if (timerPast) return select_mode::poll;
  return select_mode::timer;
}

// select reads and writes only the words that hold descriptors below its
// first argument; the rest of each set is never looked at.
void copy_wanted(evCtx* ctx) {
  const std::size_t words =
      (static_cast<std::size_t>(ctx->maxSelectedFD + 1) + kFdSetWordBits - 1) /
      kFdSetWordBits;
  const std::size_t bytes = words * sizeof(unsigned long);
  std::memcpy(&ctx->readReady, &ctx->readWanted, bytes);
  std::memcpy(&ctx->writeReady, &ctx->writeWanted, bytes);
  std::memcpy(&ctx->exceptReady, &ctx->exceptWanted, bytes);
}

// A descriptor was closed while selected: a caller error that would make
// every later select fail, so the process stops, naming the culprits.
[[noreturn]] void abort_on_closed_descriptor(evCtx* ctx) {
  for (int fd = 0; fd <= ctx->maxSelectedFD; fd++) {
    if (!FD_ISSET(fd, &ctx->readWanted) && !FD_ISSET(fd, &ctx->writeWanted) &&
        !FD_ISSET(fd, &ctx->exceptWanted)) {
      continue;
    }
    struct stat status;
    if (fstat(fd, &status) < 0 && errno == EBADF) {
      EV_TRACE(ctx, 1, "EBADF: %d\n", fd);
    }
  }
  std::abort();
}

int call_select(evCtx* ctx, timeval* timeout) {
  return select(ctx->maxSelectedFD + 1, &ctx->readReady, &ctx->writeReady,
                &ctx->exceptReady, timeout);
}

// A select of no descriptors that does not wait finds nothing and cannot be
// interrupted: due timers with nothing selected need no system call.
bool nothing_to_look_at(const evCtx* ctx, select_mode mode) {
  return mode == select_mode::poll && ctx->maxSelectedFD < 0;
}

// A select that may sleep first looks without sleeping: when something is
// ready already, the kernel then need not queue the process on the wait
// list of every descriptor it passes. Only when nothing is ready does the
// sleeping select follow; the two count as one select.
int select_may_sleep(evCtx* ctx, timeval* timeout) {
  timeval none{};
  const int ready = call_select(ctx, &none);
  if (ready != 0) {
    return ready;
  }
  copy_wanted(ctx);
  return call_select(ctx, timeout);
}

// One select, traced. Returns its result with errno kept.
int select_once(evCtx* ctx, select_mode mode, const evTimerRec* nextTimer,
                bool first_pass) {
  copy_wanted(ctx);
  timespec timeout = evConsTime(0, 0);
  if (mode == select_mode::timer) {
    timeout = evSubTime(nextTimer->due, ctx->lastEventTime);
  } else if (mode == select_mode::block) {
    timeout = evConsTime(-1, -1);
  }
  EV_TRACE(ctx, 4, "pselect(%d, 0x%lx, 0x%lx, 0x%lx, %ld.%09ld)\n",
           ctx->maxSelectedFD + 1, first_word(ctx->readReady),
           first_word(ctx->writeReady), first_word(ctx->exceptReady),
           static_cast<long>(timeout.tv_sec), timeout.tv_nsec);
  timeval tv = evTimeVal(timeout);
  timeval* const limit = mode == select_mode::block ? nullptr : &tv;
  const bool look_first =
      mode != select_mode::poll && first_pass && ctx->maxSelectedFD >= 0;
  const int result = nothing_to_look_at(ctx, mode) ? 0
                     : look_first ? select_may_sleep(ctx, limit)
                                  : call_select(ctx, limit);
  const errno_keeper keep;
  EV_TRACE(ctx, 4, "select() returns %d (err: %s)\n", result,
           result == -1 ? std::strerror(keep.saved()) : "none");
  if (mode != select_mode::poll) {
    ctx->lastEventTime = ctx->now();
  }
  return result;
}

// Runs select until something is ready, the timer is due, or it fails. A
// wake-up before the timer is due waits again for the time that is left.
wait_result wait_for_readiness(evCtx* ctx, int options,
                               const evTimerRec* nextTimer, bool timerPast) {
  if ((options & EV_WAIT) != 0 && nextTimer == nullptr &&
      ctx->maxSelectedFD == -1) {
    errno = ENOENT;  // nothing could ever happen
    return wait_result::failed;
  }
  const select_mode mode = select_mode_for(options, nextTimer, timerPast);
  int result;
  bool first_pass = true;
  do {
    result = select_once(ctx, mode, nextTimer, first_pass);
    first_pass = false;
  } while (result == 0 && mode == select_mode::timer &&
           evCmpTime(ctx->lastEventTime, nextTimer->due) < 0);
  if (result < 0) {
    if (errno == EINTR) {
      return (options & EV_NULL) != 0 ? wait_result::start_over
                                      : wait_result::interrupted;
    }
    if (errno == EBADF) {
      abort_on_closed_descriptor(ctx);
    }
    return wait_result::failed;
  }
  if (result == 0 && (options & EV_POLL) != 0 && !timerPast) {
    errno = EWOULDBLOCK;
    return wait_result::failed;
  }
  ctx->fdCount = result;
  return wait_result::ready;
}

// --- Due timers and ready descriptors ---------------------------------------

bool take_timer(evCtx* ctx, evEventRec* ev, evTimerRec* nextTimer,
                bool timerPast) {
  if (nextTimer == nullptr) {
    INSIST(nextTimer || ctx->fdCount);
    return false;
  }
  if (!timerPast && !detail::timer_due_by(nextTimer, ctx->lastEventTime)) {
    return false;
  }
  // The timer stays in the heap; evDrop re-arms or removes it.
  ev->kind = detail::event_kind::timer;
  ev->timer = nextTimer;
  return true;
}

// --- The choice --------------------------------------------------------------

enum class choice { found, start_over, failed };

// One pass of the choice of the next event, in priority order. Once the
// readiness of the last select is all handed out, a select follows even
// when a timer is due (without waiting then): the timer still goes first,
// and the readiness found is handed out after it.
choice choose(evCtx* ctx, evEventRec* ev, int options) {
  if (take_accept(ctx, ev) || take_stream(ctx, ev)) {
    return choice::found;
  }
  evTimerRec* nextTimer = detail::next_timer(ctx);
  const bool timerPast = nextTimer != nullptr &&
                         detail::timer_due_by(nextTimer, ctx->lastEventTime);
  EV_TRACE(ctx, 9, "evGetNext: fdCount %d\n", ctx->fdCount);
  if (ctx->fdCount == 0) {
    switch (wait_for_readiness(ctx, options, nextTimer, timerPast)) {
      case wait_result::start_over:
        return choice::start_over;
      case wait_result::interrupted:
        ev->kind = detail::event_kind::null;
        return choice::found;
      case wait_result::failed:
        return choice::failed;
      case wait_result::ready:
        break;
    }
  }
  if (take_timer(ctx, ev, nextTimer, timerPast) ||
      detail::take_ready_descriptor(ctx, ev)) {
    return choice::found;
  }
  if (ctx->fdCount < 0) {
    EV_TRACE(ctx, 4, "fdCount < 0 (%d)\n", ctx->fdCount);
    ctx->fdCount = 0;
  }
  return choice::start_over;
}

// The time evGetNext takes first is what a timer is compared with and what an
// event found without select carries. When nothing but a blocking select can
// come next (no queued accept or stream, no timer, no readiness left, and
// something selected), that select takes the time again before anything
// reads it, so the first reading would only be overwritten.
bool blocking_select_comes_first(const evCtx* ctx, int options) {
  // Readiness left or a timer is the common reason to read, tested first.
  return ctx->fdCount == 0 && ctx->timers->heapSize == 0 &&
         (options & EV_WAIT) != 0 && ctx->accepts.empty() &&
         ctx->strDone.empty() && ctx->maxSelectedFD >= 0;
}

// --- Dispatch ---------------------------------------------------------------

void dispatch_accept(evCtx* ctx, evAcceptRec* accept) {
  const evConnRec* conn = accept->conn;
  EV_TRACE(ctx, 5, "Dispatch.Accept: fd %d -> %d, func %#lx, uap %#lx\n",
           conn->fd, accept->fd, trace_pointer(conn->func),
           trace_pointer(conn->uap));
  const int fd = accept->fd;
  accept->fd = -1;  // the callback owns it now
  errno = accept->ioErrno;
  conn->func(ctx, conn->uap, fd, &accept->la, accept->lalen, &accept->ra,
             accept->ralen);
}

void dispatch_file(evCtx* ctx, const evEventRec* ev) {
  const evFileRec* file = ev->file;
  EV_TRACE(ctx, 5, "Dispatch.File: fd %d, mask 0x%x, func %#lx, uap %#lx\n",
           file->fd, file->eventmask, trace_pointer(file->func),
           trace_pointer(file->uap));
  file->func(ctx, file->uap, file->fd, ev->eventmask);
}

void dispatch_stream(evCtx* ctx, const evStreamRec* stream) {
  EV_TRACE(ctx, 5, "Dispatch.Stream: fd %d, func %#lx, uap %#lx\n", stream->fd,
           trace_pointer(stream->func), trace_pointer(stream->uap));
  errno = stream->ioErrno;
  stream->func(ctx, stream->uap, stream->fd, stream->ioDone);
}

void dispatch_timer(evCtx* ctx, const evTimerRec* timer) {
  EV_TRACE(ctx, 5, "Dispatch.Timer: func %#lx, uap %#lx\n",
           trace_pointer(timer->func), trace_pointer(timer->uap));
  timer->func(ctx, timer->uap, timer->due, timer->inter);
}

// A one-shot timer (or one cleared by its own callback) goes; a periodic
// one is due again one interval after the time the event was taken, so a
// late timer never fires twice to catch up.
void drop_timer(evCtx* ctx, evTimerRec* timer) {
  if (!detail::timer_in_heap(ctx, timer)) {
    EV_TRACE(ctx, 5, "Dispatch.Timer: timer rm'd?\n");
    return;
  }
  if (timer->inter.tv_sec == 0 && timer->inter.tv_nsec == 0) {
    evClearTimer(ctx, timer);
    return;
  }
  evResetTimer(ctx, timer, timer->func, timer->uap,
               evAddTime(ctx->lastEventTime, timer->inter), timer->inter);
}

void drop_accept(evAcceptRec* accept) {
  // An Accept event dropped without dispatch still holds its socket.
  if (accept->fd >= 0) {
    close(accept->fd);
  }
  delete accept;
}

// evDrop, inlined in evDispatch: every dispatched event ends with it.
inline void drop_event(evCtx* ctx, evEventRec* ev) {
  switch (ev->kind) {
    case detail::event_kind::accept:
      drop_accept(ev->accept);
      break;
    case detail::event_kind::file:
      break;
    case detail::event_kind::stream:
      evCancelRW(ctx, ev->stream);
      break;
    case detail::event_kind::timer:
      drop_timer(ctx, ev->timer);
      break;
    case detail::event_kind::null:
      break;
    default:
      std::abort();
  }
  delete ev;
}

}  // namespace

int evGetNext(evContext ctx, evEvent* opaque_ev, int options) {
  const int wait_mode = options & (EV_POLL | EV_WAIT);
  if (wait_mode != EV_POLL && wait_mode != EV_WAIT) {
    return fail_int(EINVAL);
  }
  // Taken first, so that running out of memory loses no event.
  evEventRec* ev = new (std::nothrow) evEventRec;
  if (ev == nullptr) {
    return fail_int(ENOMEM);
  }
  if (!blocking_select_comes_first(ctx, options)) {
    ctx->lastEventTime = ctx->now();
  }
  choice choice;
  while ((choice = choose(ctx, ev, options)) == choice::start_over) {
  }
  if (choice == choice::failed) {
    const errno_keeper keep;
    delete ev;
    return -1;
  }
  *opaque_ev = ev;
  return 0;
}

int evDispatch(evContext ctx, evEvent ev) {
  evEventRec* const outer = ctx->current;
  ctx->current = ev;
  switch (ev->kind) {
    case detail::event_kind::accept:
      dispatch_accept(ctx, ev->accept);
      break;
    case detail::event_kind::file:
      dispatch_file(ctx, ev);
      break;
    case detail::event_kind::stream:
      dispatch_stream(ctx, ev->stream);
      break;
    case detail::event_kind::timer:
      dispatch_timer(ctx, ev->timer);
      break;
    case detail::event_kind::null:
      break;
    default:
      std::abort();
  }
  ctx->current = outer;
  drop_event(ctx, ev);
  return 0;
}

void evDrop(evContext ctx, evEvent ev) { drop_event(ctx, ev); }

int evMainLoop(evContext ctx) {
  for (;;) {
    evEvent ev = nullptr;
    const int result = evGetNext(ctx, &ev, EV_WAIT);
    if (result != 0) {
      return result;
    }
    evDispatch(ctx, ev);
  }
}

}  // namespace nsw
