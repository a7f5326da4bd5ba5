// The event workloads done by libevent with its select backend, through its
// documented main header.
#include <event2/event.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/events/workload.h"

namespace {

using nsw::bench::Pipes;

// A base on the select backend, as nsw is.
event_base* select_base() {
  event_config* config = event_config_new();
  // With epoll and poll excluded, select is what remains on Linux; Registered checks the method
  // actually chosen.
  event_config_avoid_method(config, "epoll");
  event_config_avoid_method(config, "poll");
  // Each base is used by one thread only, so its locking can be left out.
  event_config_set_flag(config, EVENT_BASE_FLAG_NOLOCK);
  event_base* base = event_base_new_with_config(config);
  event_config_free(config);
  return base;
}

// Passed to the callbacks as their argument. Each benchmark owns one, starting at zero, and must
// keep it alive as long as its events.
struct Counter {
  long dispatched = 0;
};

void count(Counter* counter) { counter->dispatched++; }

// Reading the byte keeps this pipe out of the next select. Left there, it would be dispatched
// again beside the next iteration's pipe, and the count would exceed the bytes written.
void on_readable(evutil_socket_t fd, short, void* arg) {
  nsw::bench::consume(fd);
  count(static_cast<Counter*>(arg));
}

void on_ready(evutil_socket_t, short, void* arg) {
  count(static_cast<Counter*>(arg));
}

void on_timer(evutil_socket_t, short, void* arg) {
  static_cast<Counter*>(arg)->dispatched++;
}

// Every pipe's read end registered for reading, persistently.
class Registered {
 public:
  // The callbacks read the byte that made a pipe ready when `consume` is
  // set; otherwise the pipes stay ready.
  Registered(benchmark::State& state, const Pipes& pipes, Counter* counter,
             bool consume)
      : base_(select_base()) {
    // An error set here keeps the benchmark's timed loop from running, so the loop never sees a
    // null base or one with another backend.
    if (base_ == nullptr ||
        std::strcmp(event_base_get_method(base_), "select") != 0) {
      state.SkipWithError("libevent has no select backend");
      return;
    }
    for (int i = 0; i < pipes.count(); i++) {
      event* ev = event_new(base_, pipes.read_end(i), EV_READ | EV_PERSIST,
                            consume ? on_readable : on_ready, counter);
      event_add(ev, nullptr);
      events_.push_back(ev);
    }
  }
  ~Registered() {
    // Events go before the base they belong to. The benchmarks declare their pipes before this
    // object, so the descriptors are closed only after the events are gone.
    for (event* ev : events_) event_free(ev);
    if (base_ != nullptr) event_base_free(base_);
  }
  event_base* base() const { return base_; }
  bool ok() const { return base_ != nullptr; }

 private:
  event_base* base_;
  std::vector<event*> events_;
};

void one_ready_libevent(benchmark::State& state) {
  const Pipes pipes(static_cast<int>(state.range(0)));
  Counter counter;
  Registered registered(state, pipes, &counter, true);
  long n = 0;
  for (auto _ : state) {
    // One byte makes one pipe ready, and the loop call returns after dispatching it. With 250
    // pipes the stride picks 0, 97, 194, then 41.
    pipes.make_ready(nsw::bench::ready_pipe(n++, pipes.count()));
    event_base_loop(registered.base(), EVLOOP_ONCE);
  }
  if (counter.dispatched != n) state.SkipWithError("lost events");
  state.SetItemsProcessed(counter.dispatched);
}
BENCHMARK(one_ready_libevent)
    ->Arg(nsw::bench::kFewDescriptors)
    ->Arg(nsw::bench::kSomeDescriptors)
    ->Arg(nsw::bench::kManyDescriptors);

void all_ready_libevent(benchmark::State& state) {
  const Pipes pipes(static_cast<int>(state.range(0)));
  Counter counter;
  Registered registered(state, pipes, &counter, false);
  // Written once, before timing starts; on_ready leaves the bytes in place, so these pipes are
  // ready again in every iteration.
  for (int i = 0; i < pipes.count(); i++) pipes.make_ready(i);
  for (auto _ : state) {
    event_base_loop(registered.base(), EVLOOP_ONCE);
  }
  // One loop call dispatches every ready pipe, so 64 pipes over 1000 iterations must give 64000
  // events.
  if (counter.dispatched != state.iterations() * pipes.count()) {
    state.SkipWithError("lost events");
  }
  state.SetItemsProcessed(counter.dispatched);
}
BENCHMARK(all_ready_libevent)
    ->Arg(nsw::bench::kSomeDescriptors)
    ->Arg(nsw::bench::kManyDescriptors);

// One event on a non-blocking descriptor, added and deleted again.
void select_deselect_libevent(benchmark::State& state) {
  const Pipes pipes(1);
  event_base* base = select_base();
  Counter counter;
  // Allocated once outside the timed loop, so the rate covers only adding and deleting. The base's
  // loop is not run here, so the callback is never called.
  event* ev = event_new(base, pipes.read_end(0), EV_READ | EV_PERSIST, on_ready,
                        &counter);
  long pairs = 0;
  for (auto _ : state) {
    if (event_add(ev, nullptr) < 0 || event_del(ev) < 0) {
      // SkipWithError only records the failure; the break is what leaves the loop, before the
      // failed pair is counted.
      state.SkipWithError("event_add or event_del failed");
      break;
    }
    pairs++;
  }
  state.SetItemsProcessed(pairs);
  event_free(ev);
  event_base_free(base);
}
BENCHMARK(select_deselect_libevent);

// One-shot timers due at once, set and then fired.
void timers_libevent(benchmark::State& state) {
  event_base* base = select_base();
  Counter counter;
  std::vector<event*> timers;
  for (int i = 0; i < nsw::bench::kTimerBatch; i++) {
    // These timers are not persistent: firing leaves each one allocated but no longer pending, so
    // every iteration can add the same objects again.
    timers.push_back(evtimer_new(base, on_timer, &counter));
  }
  const timeval now{0, 0};
  for (auto _ : state) {
    for (event* timer : timers) evtimer_add(timer, &now);
    // The zero delay makes the whole batch due by the time the loop looks, so one call fires all
    // 100 timers.
    event_base_loop(base, EVLOOP_ONCE);
  }
  if (counter.dispatched != state.iterations() * nsw::bench::kTimerBatch) {
    state.SkipWithError("lost events");
  }
  state.SetItemsProcessed(counter.dispatched);
  for (event* timer : timers) event_free(timer);
  event_base_free(base);
}
BENCHMARK(timers_libevent);

}  // namespace
