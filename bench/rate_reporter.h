// The console report of Google Benchmark that also keeps each benchmark's
// rate, so a program can print its ratios after the table.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace nsw::bench {

class RateReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // With repetitions the median stands for the benchmark.
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") {
        continue;
      }
      auto it = run.counters.find("items_per_second");
      if (it != run.counters.end()) {
        rates_[run.run_name.str()] = it->second.value;
      }
    }
  }

  // Items per second of the run named `name` ("BM_x/real_time"); 0 when it
  // did not run.
  double rate(const std::string& name) const {
    auto it = rates_.find(name);
    return it == rates_.end() ? 0 : it->second;
  }

 private:
  std::map<std::string, double> rates_;
};

}  // namespace nsw::bench
