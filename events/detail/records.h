// The records of the event library, shared by its sources only.
#pragma once

#include <sys/select.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <time.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <nsw/events/event_library.h>
#include <nsw/support/heap.h>
#include <nsw/support/internal/list.h>
#include <nsw/support/pooled.h>

namespace nsw {

// Traces cost a level test when tracing is off; the arguments are not even
// evaluated then.
#define EV_TRACE(ctx, level, ...)                          \
  do {                                                     \
    if ((ctx)->debugLevel >= (level) && (ctx)->debugOut) { \
      ::nsw::evPrintf((ctx), (level), __VA_ARGS__);        \
    }                                                      \
  } while (0)

namespace detail {

// Pointers are traced at their full width.
template <typename T>
inline std::uintptr_t trace_pointer(T* pointer) {
  return reinterpret_cast<std::uintptr_t>(pointer);
}
template <typename R, typename... A>
inline std::uintptr_t trace_pointer(R (*function)(A...)) {
  return reinterpret_cast<std::uintptr_t>(function);
}

// The bits of descriptors 0-31 of a set, as the traces print them.
unsigned long first_word(const fd_set& set);

}  // namespace detail

// A descriptor selection: on the context's list of all selections and on its
// descriptor's chain, both newest first.
struct evFileRec final : pooled<evFileRec> {
  evFileFunc func = nullptr;
  void* uap = nullptr;
  int fd = -1;
  int eventmask = 0;
  detail::list_link<evFileRec> link;     // all selections
  detail::list_link<evFileRec> fd_link;  // the descriptor's chain
  // Numbers the context's selections in the order they were made, so the
  // list of all selections runs from the largest serial down: the place of
  // a selection in the list, without walking it.
  std::uint64_t serial = 0;
};

struct evTimerRec final : pooled<evTimerRec> {
  evTimerFunc func = nullptr;
  void* uap = nullptr;
  timespec due{};
  timespec inter{};
  int position = 0;  // in the context's heap, 1-based; kept by the heap
};

namespace detail {

// Where an idle timer is in its expiry, so that its own callback may clear
// or reset it.
enum class idle_state {
  armed,
  expiring,
  cleared_while_expiring,
  reset_while_expiring
};

}  // namespace detail

// The record behind an idle timer: the ordinary timer's uap.
struct evIdleRec final : pooled<evIdleRec> {
  evTimerFunc func = nullptr;
  void* uap = nullptr;
  timespec touched{};
  timespec maxIdle{};
  evTimerRec* timerId = nullptr;
  detail::idle_state state = detail::idle_state::armed;
};

inline constexpr int connListening = 1;
inline constexpr int connSelected = 2;
inline constexpr int connSetNonBlocking = 4;

struct evConnRec final : pooled<evConnRec> {
  evConnFunc func = nullptr;
  void* uap = nullptr;
  int fd = -1;
  int flags = 0;
  evFileRec* file = nullptr;
  detail::list_link<evConnRec> link;
};

// One finished accept waiting in the context's queue.
struct evAcceptRec final : pooled<evAcceptRec> {
  int fd = -1;
  sockaddr_storage la{};
  int lalen = 0;
  sockaddr_storage ra{};
  int ralen = 0;
  int ioErrno = 0;
  evConnRec* conn = nullptr;
  detail::list_link<evAcceptRec> link;
};

inline constexpr int streamTimed = 1;
inline constexpr int streamNotSocket = 2;  // writes use writev

struct evStreamRec final : pooled<evStreamRec> {
  evStreamFunc func = nullptr;
  void* uap = nullptr;
  evFileRec* file = nullptr;
  evTimerRec* timer = nullptr;
  int flags = 0;
  int fd = -1;
  iovec* vector = nullptr;  // the library's copy
  int vectorCount = 0;
  iovec* cur = nullptr;
  int curCount = 0;
  int ioTotal = 0;
  int ioDone = 0;
  int ioErrno = 0;
  detail::list_link<evStreamRec> link;       // the context's streams
  detail::list_link<evStreamRec> done_link;  // the finished queue
};

namespace detail {
enum class event_kind { accept, file, stream, timer, null };
}  // namespace detail

struct evEventRec final : pooled<evEventRec> {
  detail::event_kind kind = detail::event_kind::null;
  evAcceptRec* accept = nullptr;
  evFileRec* file = nullptr;
  int eventmask = 0;  // File: ready bits within the selection's mask
  evStreamRec* stream = nullptr;
  evTimerRec* timer = nullptr;
};

struct evCtx final : pooled<evCtx> {
  evEventRec* current = nullptr;
  int debugLevel = 0;
  std::FILE* debugOut = nullptr;
  // Newest first.
  detail::intrusive_list<evConnRec, &evConnRec::link> connections;
  // Finished accepts, oldest first.
  detail::intrusive_list<evAcceptRec, &evAcceptRec::link> accepts;
  // Newest first.
  detail::intrusive_list<evFileRec, &evFileRec::link> selections;
  evFileRec* nextSelection = nullptr;
  std::uint64_t selections_made = 0;  // the serial of the next selection
  fd_set readReady{}, readWanted{};
  fd_set writeReady{}, writeWanted{};
  fd_set exceptReady{}, exceptWanted{};
  fd_set wasNonBlocking{};
  int maxSelectedFD = -1;
  int fdCount = 0;
  int highestFD = FD_SETSIZE - 1;
  // The selections of each descriptor, newest first.
  detail::intrusive_list<evFileRec, &evFileRec::fd_link>
      byDescriptor[FD_SETSIZE];
  // Newest first.
  detail::intrusive_list<evStreamRec, &evStreamRec::link> streams;
  // Finished streams, oldest first.
  detail::intrusive_list<evStreamRec, &evStreamRec::done_link> strDone;
  timespec lastEventTime{};
  heapCtx* timers = nullptr;
  evClockFunc clock = nullptr;  // null: evNowTime
  void* clock_arg = nullptr;

  timespec now() const { return clock ? clock(clock_arg) : evNowTime(); }
  bool dispatching_timer(const evTimerRec* timer) const {
    return current != nullptr && current->kind == detail::event_kind::timer &&
           current->timer == timer;
  }
  bool dispatching_stream(const evStreamRec* stream) const {
    return current != nullptr && current->kind == detail::event_kind::stream &&
           current->stream == stream;
  }
};

// Shared between the sources.
namespace detail {

// Traces the whole timer heap at level 7 after `operation` changed it, when
// the debug level is above 7.
void trace_timers(evCtx* ctx, const char* operation);
// The timer at heap position 1, or null; asked at every evGetNext.
inline evTimerRec* next_timer(evCtx* ctx) {
  if (ctx->timers->heapSize == 0) {
    return nullptr;
  }
  return static_cast<evTimerRec*>(ctx->timers->elements[1]);
}
// True when the heap position recorded in the timer holds it.
inline bool timer_in_heap(const evCtx* ctx, const evTimerRec* timer) {
  const heapCtx* heap = ctx->timers;
  return timer->position >= 1 && timer->position <= heap->heapSize &&
         heap->elements[timer->position] == timer;
}
// True when the timer's due time is `now` or earlier: asked at every
// evGetNext while a timer is set, so compared in place.
inline bool timer_due_by(const evTimerRec* timer, timespec now) {
  return timer->due.tv_sec < now.tv_sec ||
         (timer->due.tv_sec == now.tv_sec && timer->due.tv_nsec <= now.tv_nsec);
}

// Releases a stream that is on no list and has no selection.
void release_stream(evStreamRec* stream);

// The descriptor's status flags with O_NONBLOCK set or cleared; 0, or -1
// with errno.
int set_nonblocking(int fd, int flags);
int clear_nonblocking(int fd, int flags);

// A descriptor set is an array of these words, descriptor d at bit d % 64
// of word d / 64.
inline constexpr std::size_t kFdSetWordBits = 8 * sizeof(unsigned long);
static_assert(sizeof(fd_set) % sizeof(unsigned long) == 0);

// Takes the next selection with readiness left from the last select into
// `ev` as a File event, with the ready bits it claims taken out of the
// ready sets; false when none is left (ev_ready.cpp).
bool take_ready_descriptor(evCtx* ctx, evEventRec* ev);

}  // namespace detail

}  // namespace nsw
