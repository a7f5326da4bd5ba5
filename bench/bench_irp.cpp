// Host lookups through the irp source against lookupd, beside the same
// lookups from the hosts file directly: gethostbyname with stay-open
// (sethostent(1)), so the client keeps one connection and the file stays
// open. The entries looked up sit at the start and the end of a
// 1,000-line hosts file; each iteration alternates between two
// neighbouring names, so the stay-open cache of the last entry never
// answers.
//
// Where the time goes: the client's own time (the CPU time of the lookup
// through the daemon) and its wait for the daemon (the rest), and, from two
// runs on a raw connection of the protocol, the empty round trip (an
// unknown command: the kernel, the wake-ups and the daemon's dispatch) and
// the daemon's lookup (the lookup's command, less the empty round trip).
//
// lookupd runs on 127.0.0.71 port 6660, so the benchmark runs in a
// network namespace (scripts/bench).

#include <benchmark/benchmark.h>
#include <signal.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include <nsw/switch/netdb.h>
#include "bench/workload_reporter.h"
#include "tests/common/irp_test_client.h"
#include "tests/common/lookup_environment.h"
#include "tests/common/program_run.h"
#include "tests/common/test_util.h"

namespace {

using nsw::test::IrpTestClient;

constexpr int kLines = 1000;
constexpr const char* kAddress = "127.0.0.71";
const char* const kPositions[] = {"first", "last"};

std::string host_name(int line) {
  return "host-" + std::to_string(line) + ".bench.example";
}

int first_line_of(int position) { return position == 0 ? 0 : kLines - 2; }

// The daemon's files, the client's irs.conf, and the daemon.
class Workload {
 public:
  Workload() {
    std::string hosts = "# generated for the benchmark\n";
    for (int line = 0; line < kLines; ++line) {
      hosts += "10.0." + std::to_string(line / 250) + "." +
               std::to_string(line % 250 + 1) + "\t" + host_name(line) +
               " alias-" + std::to_string(line) + "\n";
    }
    files_.write("hosts", hosts);
    files_.write("irs.conf", "hosts local\n");
    files_.write("resolv2", "nameserver 127.0.0.1\n");
    client_.write("irs.conf", "hosts irp\n");
    client_.write("resolv2", "nameserver 127.0.0.1\n");
    daemon_ = std::make_unique<nsw::test::RunningProgram>(
        NSW_LOOKUPD_PATH,
        std::vector<std::string>{"--etc", files_dir(), "--address", kAddress});
    for (int i = 0; i < 500 && !ready(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~Workload() { daemon_->stop(SIGTERM); }

  std::string files_dir() const { return files_.path().string(); }
  std::string client_dir() const { return client_.path().string(); }
  bool ready() const {
    IrpTestClient probe(kAddress);
    return probe.connected() && probe.answer().has_value();
  }

 private:
  nsw::test::TempDir files_;
  nsw::test::TempDir client_;
  std::unique_ptr<nsw::test::RunningProgram> daemon_;
};

Workload& workload() {
  static Workload instance;
  return instance;
}

// A fresh lookup state over `etc`, with stay-open, for one run.
class LookupState {
 public:
  explicit LookupState(const std::string& etc)
      : etc_("ETC", etc), server_("IRPDSERVER", kAddress) {
    nsw::test::LookupEnvironment::reset();
    nsw::sethostent(1);
  }
  ~LookupState() {
    nsw::sethostent(0);
    nsw::test::LookupEnvironment::reset();
  }

 private:
  nsw::test::ScopedEnv etc_;
  nsw::test::ScopedEnv server_;
};

void byname(benchmark::State& state, const std::string& etc) {
  LookupState lookups(etc);
  const int line = first_line_of(static_cast<int>(state.range(0)));
  const std::string names[2] = {host_name(line), host_name(line + 1)};
  if (nsw::gethostbyname(names[0].c_str()) == nullptr) {
    state.SkipWithError("no answer");
    return;
  }
  int turn = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(nsw::gethostbyname(names[turn].c_str()));
    turn ^= 1;
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_byname_files(benchmark::State& state) {
  byname(state, workload().files_dir());
}

void BM_byname_irp(benchmark::State& state) {
  byname(state, workload().client_dir());
}

// One command after another on a raw connection.
void raw(benchmark::State& state, bool lookup) {
  workload();
  IrpTestClient client(kAddress);
  if (!client.connected() || !client.answer()) {
    state.SkipWithError("lookupd does not greet");
    return;
  }
  const int line = first_line_of(static_cast<int>(state.range(0)));
  const std::string commands[2] = {
      lookup ? "gethostbyname2 " + host_name(line) + " AF_INET" : "nothing",
      lookup ? "gethostbyname2 " + host_name(line + 1) + " AF_INET"
             : "nothing"};
  int turn = 0;
  for (auto _ : state) {
    if (!client.ask(commands[turn])) {
      state.SkipWithError("no answer");
      break;
    }
    turn ^= 1;
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_roundtrip_raw(benchmark::State& state) { raw(state, false); }
void BM_lookup_raw(benchmark::State& state) { raw(state, true); }

#define POSITIONS ->Arg(0)->Arg(1)
BENCHMARK(BM_byname_files) POSITIONS;
BENCHMARK(BM_byname_irp) POSITIONS;
BENCHMARK(BM_lookup_raw) POSITIONS;
BENCHMARK(BM_roundtrip_raw) POSITIONS;

// Real and CPU times per lookup of every run named BM_<what>_<how>/<position>,
// medians of the repetitions.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const bool median =
          run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if ((run.run_type != Run::RT_Iteration && !median) ||
          run.error_occurred) {
        continue;
      }
      const std::string key = run.run_name.function_name + "/" +
                              kPositions[std::stoi(run.run_name.args)];
      times& slot = times_[key];
      if (median || slot.real == 0) {
        slot = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void print_summary() const {
    std::printf("\n%-6s %9s %9s %9s | %9s %9s | %9s %9s\n", "entry", "files",
                "irp", "irp/files", "client", "waiting", "empty trip",
                "daemon");
    for (const char* position : kPositions) {
      const times files = time("BM_byname_files", position);
      const times irp = time("BM_byname_irp", position);
      const times lookup = time("BM_lookup_raw", position);
      const times trip = time("BM_roundtrip_raw", position);
      std::printf("%-6s %9.0f %9.0f %9.1f | %9.0f %9.0f | %9.0f %9.0f\n",
                  position, files.real, irp.real,
                  files.real > 0 ? irp.real / files.real : 0.0, irp.cpu,
                  irp.real - irp.cpu, trip.real, lookup.real - trip.real);
    }
    std::printf(
        "(ns per lookup, medians; irp/files above 1: the daemon is slower.\n"
        " client: the CPU time of a lookup through the daemon in the client;\n"
        " waiting: the rest of it. empty trip: an unknown command on a raw\n"
        " connection; daemon: a lookup's command there, less the empty\n"
        " trip: the daemon's own lookup in the file.)\n");
  }

 private:
  struct times {
    double real = 0;
    double cpu = 0;
  };
  times time(const std::string& name, const char* position) const {
    auto it = times_.find(name + "/" + position);
    return it == times_.end() ? times{} : it->second;
  }
  std::map<std::string, times> times_;
};

}  // namespace

int main(int argc, char** argv) {
  return nsw::bench::run_with_summary<SummaryReporter>(argc, argv);
}
