// The console report of Google Benchmark that also keeps, for every run
// named <workload>_<library>[/<arguments>], its rate in items per second
// (with repetitions, the median stands for the benchmark), so a program
// can print its side-by-side summary after the table.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "bench/default_flags.h"

namespace nsw::bench {

class WorkloadReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal, so logs stay plain text.
  WorkloadReporter()
      : ConsoleReporter(isatty(STDOUT_FILENO) != 0 ? OO_ColorTabular
                                                   : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const bool median =
          run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if ((run.run_type != Run::RT_Iteration && !median) ||
          run.error_occurred) {
        continue;
      }
      auto rate = run.counters.find("items_per_second");
      if (rate == run.counters.end()) continue;
      const std::string name = run.run_name.function_name;
      const auto underscore = name.rfind('_');
      if (underscore == std::string::npos) continue;
      std::string workload = name.substr(0, underscore);
      if (!run.run_name.args.empty()) workload += "/" + run.run_name.args;
      double& slot = rates_[workload][name.substr(underscore + 1)];
      if (median || slot == 0) slot = rate->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }

 protected:
  // The rate of `library` among a workload's, 0 when it did not run.
  static double rate(const std::map<std::string, double>& by_library,
                     const char* library) {
    const auto it = by_library.find(library);
    return it == by_library.end() ? 0 : it->second;
  }

  // workload -> library -> items per second
  std::map<std::string, std::map<std::string, double>> rates_;
};

// The main of a benchmark program: runs its benchmarks with the default
// flags and prints the reporter's summary after the table.
template <typename Reporter>
int run_with_summary(int argc, char** argv) {
  if (!initialize_with_default_flags(argc, argv)) return 1;
  Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  reporter.print_summary();
  return 0;
}

}  // namespace nsw::bench
