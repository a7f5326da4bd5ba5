// The work both event libraries do in the event benchmarks, so that they
// dispatch exactly the same events over the same descriptors.
#pragma once

#include <unistd.h>

#include <vector>

namespace nsw::bench {

// Descriptor counts of the workloads. "One ready": each event is one byte
// written to one of the pipes and read by its callback, so every event
// needs a select over all of them. "All ready": every pipe holds a byte
// that nobody reads, so each select finds all of them ready and the cost
// per event is the library's own.
inline constexpr int kFewDescriptors = 8;
inline constexpr int kSomeDescriptors = 64;
inline constexpr int kManyDescriptors = 250;
// One-shot timers set, then fired, per iteration of the timer workload.
inline constexpr int kTimerBatch = 100;

// `count` pipes, non-blocking at both ends; made before the library's
// context so both libraries see the same descriptor numbers.
class Pipes {
 public:
  explicit Pipes(int count);
  ~Pipes();
  Pipes(const Pipes&) = delete;
  Pipes& operator=(const Pipes&) = delete;

  int count() const { return static_cast<int>(readEnds_.size()); }
  int read_end(int i) const { return readEnds_[static_cast<unsigned>(i)]; }
  // Makes pipe i readable (one byte).
  void make_ready(int i) const;

 private:
  std::vector<int> readEnds_;
  std::vector<int> writeEnds_;
};

// Reads the byte that made a descriptor ready.
void consume(int fd);

// The pipe made ready at iteration `n`: a fixed stride through the pipes,
// so the ready one moves around the list of registrations.
inline int ready_pipe(long n, int count) {
  return static_cast<int>((n * 97) % count);
}

}  // namespace nsw::bench
