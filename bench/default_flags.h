// Flags every benchmark program of nsw starts with.
#pragma once

#include <string>
#include <vector>

namespace nsw::bench {

// The machine's speed drifts while the benchmarks run; unless told
// otherwise, every benchmark runs five times in random order and the
// summary compares medians.
inline std::vector<char*> with_default_flags(int argc, char** argv) {
  static char repetitions[] = "--benchmark_repetitions=5";
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  static char aggregates[] = "--benchmark_report_aggregates_only=true";
  std::vector<char*> args(argv, argv + argc);
  bool told = false;
  for (int i = 1; i < argc; ++i) {
    told |= std::string(argv[i]).starts_with("--benchmark_repetitions");
  }
  if (!told)
    args.insert(args.begin() + 1, {repetitions, interleave, aggregates});
  args.push_back(nullptr);
  return args;
}

}  // namespace nsw::bench
