// Timers: one-shot and periodic timers in a heap ordered by due time, and
// idle timers that fire only after a period without activity.
#include <errno.h>

#include <new>

#include <nsw/events/detail/records.h>
#include <nsw/events/event_library.h>
#include <nsw/support/heap.h>
#include <nsw/support/internal/failure.h>

namespace nsw {

namespace {

using detail::trace_pointer;

constexpr int kHeapIncrement = 2048;

// The heap's ordering, called at every step of a sift: compared in place
// rather than through evCmpTime.
int due_before(void* a, void* b) {
  const timespec& x = static_cast<evTimerRec*>(a)->due;
  const timespec& y = static_cast<evTimerRec*>(b)->due;
  return x.tv_sec < y.tv_sec || (x.tv_sec == y.tv_sec && x.tv_nsec < y.tv_nsec);
}

void store_position(void* timer, int position) {
  static_cast<evTimerRec*>(timer)->position = position;
}

// The same ordering for the heap's sifts here, where it is inlined: every
// change of the timer set goes through it.
struct timer_order {
  bool higher(void* a, void* b) const { return due_before(a, b) != 0; }
  void placed(void* timer, int position) const {
    store_position(timer, position);
  }
};

void trace_timer(void* element, void* opaque_ctx) {
  const auto* timer = static_cast<evTimerRec*>(element);
  auto* ctx = static_cast<evCtx*>(opaque_ctx);
  EV_TRACE(ctx, 7, "  func %p, uap %p, due %ld.%09ld, inter %ld.%09ld\n",
           reinterpret_cast<void*>(timer->func), timer->uap,
           static_cast<long>(timer->due.tv_sec), timer->due.tv_nsec,
           static_cast<long>(timer->inter.tv_sec), timer->inter.tv_nsec);
}

void idle_expiry(evContext ctx, void* uap, timespec due, timespec inter);

bool is_idle_timer(const evTimerRec* timer) {
  return timer->func == idle_expiry;
}

// Called as the ordinary timer's callback: either the idle period is over
// (the caller's callback runs and the idle timer ends) or activity moved it,
// and the interval is set so that evDrop re-arms the timer for the moment
// the period would end without further activity.
void idle_expiry(evContext ctx, void* uap, timespec, timespec) {
  auto* idle = static_cast<evIdleRec*>(uap);
  evTimerRec* timer = idle->timerId;
  const timespec idle_for = evSubTime(ctx->lastEventTime, idle->touched);
  if (evCmpTime(idle_for, idle->maxIdle) < 0) {
    timer->inter = evSubTime(idle->maxIdle, idle_for);
    return;
  }
  idle->state = detail::idle_state::expiring;
  idle->func(ctx, idle->uap, timer->due, idle->maxIdle);
  // The callback may have reset the idle timer (it lives on) or cleared it
  // (the deferred clear has already zeroed the interval).
  if (idle->state == detail::idle_state::reset_while_expiring) {
    idle->state = detail::idle_state::armed;
    return;
  }
  timer->inter = evConsTime(0, 0);
  delete idle;
}

void release_timer(void* element, void*) {
  auto* timer = static_cast<evTimerRec*>(element);
  if (is_idle_timer(timer)) {
    delete static_cast<evIdleRec*>(timer->uap);
  }
  delete timer;
}

}  // namespace

namespace detail {

void trace_timers(evCtx* ctx, const char* operation) {
  if (ctx->debugLevel > 7) {
    EV_TRACE(ctx, 7, "timers after %s:\n", operation);
    heap_for_each(ctx->timers, trace_timer, ctx);
  }
}

}  // namespace detail

heapCtx* evCreateTimers(evContext) {
  return heap_new(due_before, store_position, kHeapIncrement);
}

void evDestroyTimers(evContext ctx) {
  heap_for_each(ctx->timers, release_timer, nullptr);
  heap_free(ctx->timers);
  ctx->timers = nullptr;
}

timespec evLastEventTime(evContext ctx) { return ctx->lastEventTime; }

int evSetTimer(evContext ctx, evTimerFunc func, void* uap, timespec due,
               timespec inter, evTimerID* opaque_id) {
  EV_TRACE(ctx, 1,
           "evSetTimer(ctx %#lx, func %#lx, uap %#lx, due %ld.%09ld, inter "
           "%ld.%09ld)\n",
           trace_pointer(ctx), trace_pointer(func), trace_pointer(uap),
           static_cast<long>(due.tv_sec), due.tv_nsec,
           static_cast<long>(inter.tv_sec), inter.tv_nsec);
  if (due.tv_sec == 0 && due.tv_nsec == 0) {
    due = ctx->now();
  }
  evTimerRec* timer = new (std::nothrow) evTimerRec;
  if (timer == nullptr) {
    return fail_int(ENOMEM);
  }
  timer->func = func;
  timer->uap = uap;
  timer->due = due;
  timer->inter = inter;
  if (heap_insert(ctx->timers, timer, timer_order{}) < 0) {
    delete timer;
    return -1;
  }
  if (opaque_id != nullptr) {
    *opaque_id = timer;
  }
  detail::trace_timers(ctx, "evSetTimer");
  return 0;
}

int evClearTimer(evContext ctx, evTimerID timer) {
  if (ctx->dispatching_timer(timer)) {
    // The running timer: evDrop removes it once its callback has returned,
    // because its interval is now zero.
    EV_TRACE(ctx, 8, "deferring delete of timer (executing)\n");
    timer->inter = evConsTime(0, 0);
    return 0;
  }
  if (!detail::timer_in_heap(ctx, timer)) {
    return fail_int(ENOENT);
  }
  if (heap_delete(ctx->timers, timer->position, timer_order{}) < 0) {
    return -1;
  }
  delete timer;
  detail::trace_timers(ctx, "evClearTimer");
  return 0;
}

int evResetTimer(evContext ctx, evTimerID timer, evTimerFunc func, void* uap,
                 timespec due, timespec inter) {
  if (!detail::timer_in_heap(ctx, timer)) {
    return fail_int(ENOENT);
  }
  const timespec old_due = timer->due;
  timer->func = func;
  timer->uap = uap;
  timer->due = due;
  timer->inter = inter;
  int result = 0;
  const int order = evCmpTime(due, old_due);
  if (order < 0) {
    result = heap_increased(ctx->timers, timer->position, timer_order{});
  } else if (order > 0) {
    result = heap_decreased(ctx->timers, timer->position, timer_order{});
  }
  detail::trace_timers(ctx, "evResetTimer");
  return result;
}

int evSetIdleTimer(evContext ctx, evTimerFunc func, void* uap, timespec maxIdle,
                   evTimerID* opaque_id) {
  evIdleRec* idle = new (std::nothrow) evIdleRec;
  if (idle == nullptr) {
    return fail_int(ENOMEM);
  }
  idle->func = func;
  idle->uap = uap;
  idle->touched = ctx->lastEventTime;
  idle->maxIdle = maxIdle;
  if (evSetTimer(ctx, idle_expiry, idle, evAddTime(ctx->lastEventTime, maxIdle),
                 maxIdle, &idle->timerId) < 0) {
    delete idle;
    return -1;
  }
  *opaque_id = idle->timerId;
  return 0;
}

int evClearIdleTimer(evContext ctx, evTimerID timer) {
  if (!detail::timer_in_heap(ctx, timer) || !is_idle_timer(timer)) {
    return fail_int(ENOENT);
  }
  auto* idle = static_cast<evIdleRec*>(timer->uap);
  if (idle->state == detail::idle_state::armed) {
    delete idle;
  } else {
    // Cleared by its own callback: idle_expiry releases the record when the
    // callback returns.
    idle->state = detail::idle_state::cleared_while_expiring;
  }
  return evClearTimer(ctx, timer);
}

int evResetIdleTimer(evContext ctx, evTimerID timer, evTimerFunc func,
                     void* uap, timespec maxIdle) {
  if (!detail::timer_in_heap(ctx, timer) || !is_idle_timer(timer)) {
    return fail_int(ENOENT);
  }
  auto* idle = static_cast<evIdleRec*>(timer->uap);
  idle->func = func;
  idle->uap = uap;
  idle->touched = ctx->lastEventTime;
  idle->maxIdle = maxIdle;
  if (idle->state != detail::idle_state::armed) {
    idle->state = detail::idle_state::reset_while_expiring;
  }
  return evResetTimer(ctx, timer, idle_expiry, idle,
                      evAddTime(ctx->lastEventTime, maxIdle), maxIdle);
}

int evTouchIdleTimer(evContext ctx, evTimerID timer) {
  static_cast<evIdleRec*>(timer->uap)->touched = ctx->lastEventTime;
  return 0;
}

}  // namespace nsw
