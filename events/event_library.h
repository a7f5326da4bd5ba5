// The event library: one thread waits with select on many descriptors and
// timers, and the program takes one event at a time.
//
//   evContext ctx;
//   evCreate(&ctx);
//   evSelectFD(ctx, fd, EV_READ, on_readable, state, &id);
//   evSetTimer(ctx, on_tick, state, due, interval, &timer);
//   evMainLoop(ctx);  // evGetNext(EV_WAIT) + evDispatch until nothing is left
//
// Every handle (context, selection, timer, connection, stream, event) is the
// address of the library's own record, copied by value and opaque to the
// caller; a null handle names no record. Records come from the memory
// clusters and belong to the library: a handle stays valid until the call
// that ends its record (evDeselectFD, evClearTimer, evCancelConn,
// evCancelRW, evDrop of the event, or evDestroy of the context).
//
// Callbacks run inside evDispatch and may call anything of this header on the
// same context, including ending their own record: the records that a
// dispatch still needs are released only when the dispatch is over.
//
// Functions that can fail return -1 with errno set and change nothing; none
// throws.
//
// Threads: a context, with everything registered on it, belongs to one
// thread at a time; it holds no lock, so every call on it and its handles
// (evSetClock included) comes from that thread, and a context may be handed
// to another thread between calls. Different contexts may run in different
// threads at once.
//
// The EV_* names are constants of this namespace. A translation unit that
// also includes another event library's headers, whose EV_* names are
// macros, cannot include this one.
#pragma once

#include <sys/socket.h>
#include <sys/uio.h>
#include <time.h>

#include <cstdio>

#include <nsw/events/evtime.h>

namespace nsw {

struct evCtx;
struct evFileRec;
struct evTimerRec;
struct evConnRec;
struct evStreamRec;
struct evEventRec;
struct heapCtx;

using evContext = evCtx*;
using evFileID = evFileRec*;
using evTimerID = evTimerRec*;
using evConnID = evConnRec*;
using evStreamID = evStreamRec*;
using evEvent = evEventRec*;

// Interest in a descriptor, and the readiness reported to its callback. A
// selection mask is nonzero with no bit outside the three.
inline constexpr int EV_READ = 1;
inline constexpr int EV_WRITE = 2;
inline constexpr int EV_EXCEPT = 4;

// evGetNext options: exactly one of EV_POLL and EV_WAIT, and EV_NULL to
// start over instead of returning a Null event when a signal interrupts
// select.
inline constexpr int EV_POLL = 1;
inline constexpr int EV_WAIT = 2;
inline constexpr int EV_NULL = 4;

// fd became ready for the bits of evmask (ready bits within the selection's
// mask).
using evFileFunc = void (*)(evContext ctx, void* uap, int fd, int evmask);
// A timer is due; due is the time it was set for, inter its period (zero for
// a one-shot timer, maxIdle for an idle timer).
using evTimerFunc = void (*)(evContext ctx, void* uap, timespec due,
                             timespec inter);
// A connection was accepted or completed: fd is the new (or connected)
// socket, the addresses are its local and remote names. On failure fd is -1,
// errno holds the error and the lengths may be 0. The addresses are valid
// only during the call.
using evConnFunc = void (*)(evContext ctx, void* uap, int fd, const void* la,
                            int lalen, const void* ra, int ralen);
// A stream finished: bytes is the whole vector's length when everything was
// moved, 0 when a read met end of file, -1 on error with errno set.
using evStreamFunc = void (*)(evContext ctx, void* uap, int fd, int bytes);
// The context's clock: the current time of day.
using evClockFunc = timespec (*)(void* arg);

// --- Contexts, events and dispatch -----------------------------------------

// Initialises the memory clusters if needed and makes a new context. 0 with
// *ctx set; -1 with errno (ENOMEM, or the clusters' error).
int evCreate(evContext* ctx);
// Traces at levels up to `level` go to `out`; level 0 or a null stream
// turns tracing off. The stream stays the caller's.
void evSetDebug(evContext ctx, int level, std::FILE* out);
// Cancels every connection and stream, deselects every descriptor (restoring
// blocking modes), releases every timer and the context. Returns 0. Not to be
// called from inside a dispatch of the same context.
int evDestroy(evContext ctx);
// Chooses and claims the next event: finished accepts first, then finished
// streams, a due timer, then ready descriptors in rotation. 0 with *event
// set, which the caller passes to exactly one of evDispatch and evDrop; -1
// with EINVAL (bad options), ENOENT (EV_WAIT with nothing registered),
// EWOULDBLOCK (EV_POLL with nothing ready), ENOMEM, or select's error.
int evGetNext(evContext ctx, evEvent* event, int options);
// Calls the event's callback, then evDrop. Returns 0.
int evDispatch(evContext ctx, evEvent event);
// Releases an event without calling its callback; a dispatched timer is
// re-armed (periodic) or removed (one-shot), a stream is released, and the
// socket of an Accept event that was never dispatched is closed.
void evDrop(evContext ctx, evEvent event);
// evGetNext(EV_WAIT) and evDispatch until evGetNext fails; returns its -1
// (ENOENT once nothing is registered any more).
int evMainLoop(evContext ctx);
// The highest descriptor evSelectFD accepts: FD_SETSIZE - 1.
int evHighestFD(evContext ctx);
// Writes a trace line to the debug stream and flushes it, when a stream is
// set and the debug level is at least `level`.
void evPrintf(evContext ctx, int level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// Replaces the context's clock (evNowTime when `now` is null) and takes
// lastEventTime from it; the clock is the context's own, called only from
// the thread using the context. Every time the context takes (lastEventTime, a
// zero due time) comes from it; select still waits in real time for the
// difference the clock shows.
void evSetClock(evContext ctx, evClockFunc now, void* arg);

// --- Descriptor selections -------------------------------------------------

// Calls func when fd is ready for any bit of mask. The first selection of a
// descriptor makes it non-blocking; two selections of one descriptor must
// have disjoint masks. 0 with *id set (when id is not null); -1 with EINVAL
// (bad mask, fd below 0 or above evHighestFD), ETOOMANYREFS (overlapping
// selection), ENOMEM, or the error of reading or setting the descriptor's
// flags (a descriptor it made non-blocking is switched back).
int evSelectFD(evContext ctx, int fd, int mask, evFileFunc func, void* uap,
               evFileID* id);
// Removes a selection; readiness still pending for it is dropped. The last
// selection of a descriptor that was blocking switches it back. 0; -1 with
// EINVAL (null id) or the error of reading the flags (other than EBADF: a
// closed descriptor is still deselected), with nothing removed.
int evDeselectFD(evContext ctx, evFileID id);

// --- Timers ------------------------------------------------------------------

// The time the context took at the start of the last evGetNext, or after its
// last blocking select.
timespec evLastEventTime(evContext ctx);
// A timer due at `due` (a zero due means now) repeating every `inter` (zero:
// once). 0 with *id set (when id is not null); -1 with ENOMEM.
int evSetTimer(evContext ctx, evTimerFunc func, void* uap, timespec due,
               timespec inter, evTimerID* id);
// Removes a timer. Clearing the timer whose callback is running defers the
// removal until the callback returns (and stops a periodic timer). 0; -1
// with ENOENT when the context holds no such timer.
int evClearTimer(evContext ctx, evTimerID id);
// Gives a timer a new callback, due time (a zero due is taken literally) and
// period. 0; -1 with ENOENT when the context holds no such timer.
int evResetTimer(evContext ctx, evTimerID id, evTimerFunc func, void* uap,
                 timespec due, timespec inter);
// A timer that calls func once maxIdle has passed without evTouchIdleTimer;
// it is gone after its callback returns. The id pointer is required. 0 with
// *id set; -1 with ENOMEM.
int evSetIdleTimer(evContext ctx, evTimerFunc func, void* uap, timespec maxIdle,
                   evTimerID* id);
// Removes an idle timer that has not expired; its own callback may clear it
// (or reset it, and it lives on). As evClearTimer.
int evClearIdleTimer(evContext ctx, evTimerID id);
// New callback and period; the idle period starts again now. As
// evResetTimer.
int evResetIdleTimer(evContext ctx, evTimerID id, evTimerFunc func, void* uap,
                     timespec maxIdle);
// Records activity: the idle period starts again at lastEventTime. Returns 0.
int evTouchIdleTimer(evContext ctx, evTimerID id);
// The context's own: evCreate makes its timer heap with evCreateTimers (null
// with errno when it cannot), evDestroy releases every timer, idle record and
// the heap with evDestroyTimers. Callers never need them.
heapCtx* evCreateTimers(evContext ctx);
void evDestroyTimers(evContext ctx);

// --- Connections -------------------------------------------------------------

// Listens on the socket fd and calls func for every connection accepted (or
// failed accept). 0 with *id set (when id is not null); -1 with the error of
// listen, of the flag changes or of evSelectFD, nothing registered.
int evListen(evContext ctx, int fd, int maxconn, evConnFunc func, void* uap,
             evConnID* id);
// Starts a non-blocking connect of fd to `address` and calls func once when
// it completes or fails (a failed socket is closed and reported as fd -1).
// 0 with *id set; -1 with the connect's immediate error, nothing registered.
int evConnect(evContext ctx, int fd, const void* address, int addresslen,
              evConnFunc func, void* uap, evConnID* id);
// Ends a listener or a pending connector and drops its queued accepts
// (closing their sockets). The socket itself stays open, in the blocking
// mode it had. 0; -1 with the error of restoring the mode.
int evCancelConn(evContext ctx, evConnID id);
// Pauses and resumes a listener's accepting. 0, or the result of
// evDeselectFD/evSelectFD; -1 with EINVAL for a connector.
int evHold(evContext ctx, evConnID id);
int evUnhold(evContext ctx, evConnID id);
// Accepts one waiting connection now and queues it as an Accept event. 0
// with the accept's error (0 on success) in *sys_errno; -1 with EINVAL (a
// connector), ENOMEM, or EWOULDBLOCK/EAGAIN when nobody is waiting.
int evTryAccept(evContext ctx, evConnID id, int* sys_errno);

// --- Streams -----------------------------------------------------------------

// Writes (reads) the whole vector to (from) fd, then calls func once. The
// vector array is copied and may be reused at once; the bytes it points to
// must stay valid until the callback or evCancelRW. 0 with *id set (when id
// is not null); -1 with EINVAL (a count below 1, a null vector, lengths
// totalling more than INT_MAX), ENOMEM or the error of evSelectFD.
int evWrite(evContext ctx, int fd, const iovec* vector, int count,
            evStreamFunc func, void* uap, evStreamID* id);
int evRead(evContext ctx, int fd, const iovec* vector, int count,
           evStreamFunc func, void* uap, evStreamID* id);
// Every transfer of the stream touches the idle timer `timer`, which must
// stay valid while the stream is timed: once it has expired or been
// cleared, evUntimeRW the stream first. Returns 0.
int evTimeRW(evContext ctx, evStreamID id, evTimerID timer);
// Stops touching it. Returns 0.
int evUntimeRW(evContext ctx, evStreamID id);
// Removes and releases a stream at any time, finished or not; no Stream
// event follows. Inside the dispatch of its own Stream event the release
// waits for the end of the dispatch. Returns 0.
int evCancelRW(evContext ctx, evStreamID id);

}  // namespace nsw
