// The event workloads done by nsw, and the program's main, which prints
// nsw's cost per dispatched event beside libevent's.
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <nsw/events/event_library.h>
#include "bench/events/workload.h"
#include "bench/workload_reporter.h"

namespace {

using nsw::bench::Pipes;

long dispatched = 0;

void on_readable(nsw::evContext, void*, int fd, int) {
  nsw::bench::consume(fd);
  dispatched++;
}

void on_ready(nsw::evContext, void*, int, int) { dispatched++; }

void on_timer(nsw::evContext, void*, timespec, timespec) { dispatched++; }

// A context with every pipe's read end selected for reading.
class Registered {
 public:
  // The callbacks read the byte that made a pipe ready when `consume` is
  // set; otherwise the pipes stay ready.
  Registered(benchmark::State& state, const Pipes& pipes, bool consume) {
    if (nsw::evCreate(&ctx_) < 0) {
      state.SkipWithError("evCreate failed");
      return;
    }
    for (int i = 0; i < pipes.count(); i++) {
      if (nsw::evSelectFD(ctx_, pipes.read_end(i), nsw::EV_READ,
                          consume ? on_readable : on_ready, nullptr,
                          nullptr) < 0) {
        state.SkipWithError("evSelectFD failed");
      }
    }
  }
  ~Registered() {
    if (ctx_ != nullptr) nsw::evDestroy(ctx_);
  }
  nsw::evContext ctx() const { return ctx_; }

 private:
  nsw::evContext ctx_ = nullptr;
};

void run_one(nsw::evContext ctx) {
  nsw::evEvent ev;
  if (nsw::evGetNext(ctx, &ev, nsw::EV_WAIT) == 0) {
    nsw::evDispatch(ctx, ev);
  }
}

void one_ready_nsw(benchmark::State& state) {
  const Pipes pipes(static_cast<int>(state.range(0)));
  Registered registered(state, pipes, true);
  dispatched = 0;
  long n = 0;
  for (auto _ : state) {
    pipes.make_ready(nsw::bench::ready_pipe(n++, pipes.count()));
    run_one(registered.ctx());
  }
  if (dispatched != n) state.SkipWithError("lost events");
  state.SetItemsProcessed(dispatched);
}
BENCHMARK(one_ready_nsw)
    ->Arg(nsw::bench::kFewDescriptors)
    ->Arg(nsw::bench::kSomeDescriptors)
    ->Arg(nsw::bench::kManyDescriptors);

void all_ready_nsw(benchmark::State& state) {
  const Pipes pipes(static_cast<int>(state.range(0)));
  Registered registered(state, pipes, false);
  for (int i = 0; i < pipes.count(); i++) pipes.make_ready(i);
  dispatched = 0;
  for (auto _ : state) {
    for (int i = 0; i < pipes.count(); i++) run_one(registered.ctx());
  }
  if (dispatched != state.iterations() * pipes.count()) {
    state.SkipWithError("lost events");
  }
  state.SetItemsProcessed(dispatched);
}
BENCHMARK(all_ready_nsw)
    ->Arg(nsw::bench::kSomeDescriptors)
    ->Arg(nsw::bench::kManyDescriptors);

// One selection of a descriptor that is non-blocking already, made and
// removed again, as a server does for every request on its sockets.
void select_deselect_nsw(benchmark::State& state) {
  const Pipes pipes(1);
  nsw::evContext ctx = nullptr;
  nsw::evCreate(&ctx);
  long pairs = 0;
  for (auto _ : state) {
    nsw::evFileID id = nullptr;
    if (nsw::evSelectFD(ctx, pipes.read_end(0), nsw::EV_READ, on_ready, nullptr,
                        &id) < 0 ||
        nsw::evDeselectFD(ctx, id) < 0) {
      state.SkipWithError("evSelectFD or evDeselectFD failed");
      break;
    }
    pairs++;
  }
  state.SetItemsProcessed(pairs);
  nsw::evDestroy(ctx);
}
BENCHMARK(select_deselect_nsw);

// One-shot timers due at once, set and then fired.
void timers_nsw(benchmark::State& state) {
  nsw::evContext ctx = nullptr;
  nsw::evCreate(&ctx);
  dispatched = 0;
  const timespec now = nsw::evConsTime(0, 0);
  for (auto _ : state) {
    for (int i = 0; i < nsw::bench::kTimerBatch; i++) {
      nsw::evSetTimer(ctx, on_timer, nullptr, now, now, nullptr);
    }
    for (int i = 0; i < nsw::bench::kTimerBatch; i++) run_one(ctx);
  }
  if (dispatched != state.iterations() * nsw::bench::kTimerBatch) {
    state.SkipWithError("lost events");
  }
  state.SetItemsProcessed(dispatched);
  nsw::evDestroy(ctx);
}
BENCHMARK(timers_nsw);

// The summary of every workload, side by side.
class SummaryReporter : public nsw::bench::WorkloadReporter {
 public:
  // Nanoseconds per dispatched event (per selection made and removed for
  // select_deselect), and nsw's cost as a share of libevent's.
  void print_summary() const {
    std::printf("\n%-16s %12s %12s %14s\n", "workload", "nsw ns/ev", "libevent",
                "nsw/libevent");
    for (const auto& [workload, by_library] : rates_) {
      std::printf("%-16s", workload.c_str());
      double costs[2] = {0, 0};
      int column = 0;
      for (const char* library : {"nsw", "libevent"}) {
        auto it = by_library.find(library);
        if (it == by_library.end() || it->second <= 0) {
          std::printf(" %12s", "-");
        } else {
          costs[column] = 1e9 / it->second;
          std::printf(" %12.0f", costs[column]);
        }
        column++;
      }
      if (costs[0] > 0 && costs[1] > 0) {
        std::printf(" %14.2f", costs[0] / costs[1]);
      }
      std::printf("\n");
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  return nsw::bench::run_with_summary<SummaryReporter>(argc, argv);
}
