// Flags every benchmark program of nsw starts with.
#pragma once

#include <benchmark/benchmark.h>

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

// benchmark::Initialize with the default flags added; false (after saying
// which) when an argument is not one of Google Benchmark's.
inline bool initialize_with_default_flags(int argc, char** argv) {
  static std::vector<char*> args;
  args = with_default_flags(argc, argv);
  int count = static_cast<int>(args.size()) - 1;
  benchmark::Initialize(&count, args.data());
  return !benchmark::ReportUnrecognizedArguments(count, args.data());
}

}  // namespace nsw::bench
