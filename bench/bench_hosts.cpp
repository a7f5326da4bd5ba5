// Host lookups in a 10,000-line hosts file: nsw's gethostbyname and
// gethostbyaddr (the switch with the rule "hosts local") with the file
// closed after every lookup and kept open (sethostent(1)), beside c-ares
// reading the same file (ares_gethostbyname_file, and ares_gethostbyaddr
// with file lookups only). The entries looked up sit at the start, the
// middle and the end of the file; each iteration alternates between two
// neighbouring entries so that the stay-open cache of the last entry never
// answers. "cached" asks the same name again with stay-open set.
//
// The summary prints, per lookup and position, nsw's time over c-ares'.
//
// c-ares reads only /etc/hosts: the benchmark puts its file there, under an
// empty /etc mounted in a mount namespace of its own (so it runs as root,
// as scripts/bench runs it); without one the c-ares runs are skipped.

#include <ares.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <nsw/switch/irs.h>
#include <nsw/switch/netdb.h>
#include "tests/common/test_util.h"

namespace {

constexpr int kLines = 10000;
const char* const kPositions[] = {"first", "middle", "last"};

std::string host_name(int line) {
  return "host-" + std::to_string(line) + ".bench.example";
}

in_addr host_address(int line) {
  in_addr address{};
  address.s_addr = htonl(0x0a000000u + static_cast<unsigned>(line) + 1);
  return address;
}

// The two neighbouring lines looked up for a position.
int first_line_of(int position) {
  switch (position) {
    case 0:
      return 0;
    case 1:
      return kLines / 2;
    default:
      return kLines - 2;
  }
}

// The hosts file, "irs.conf" and the environment every run shares.
class Workload {
 public:
  Workload() : etc_("ETC", dir_.path().string()) {
    std::string hosts = "# generated for the benchmark\n";
    for (int line = 0; line < kLines; ++line) {
      const in_addr address = host_address(line);
      const auto* b = reinterpret_cast<const unsigned char*>(&address);
      char text[32];
      std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
      hosts += std::string(text) + "\t" + host_name(line) + " alias-" +
               std::to_string(line) + " other-" + std::to_string(line) + "\n";
    }
    dir_.write("hosts", hosts);
    dir_.write("irs.conf", "hosts local\n");
    dir_.write("resolv2", "nameserver 127.0.0.1\n");
    cares_sees_file_ = show_to_cares();
  }
  bool cares_sees_file() const { return cares_sees_file_; }

 private:
  // Puts the file at /etc/hosts for this process only: a private mount
  // namespace gets an empty file system over /etc that holds just it.
  bool show_to_cares() const {
    const std::string text = nsw::test::read_file(dir_.path() / "hosts");
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("nsw-bench", "/etc", "tmpfs", 0, nullptr) != 0) {
      return false;
    }
    std::FILE* file = std::fopen("/etc/hosts", "w");
    if (file == nullptr) {
      return false;
    }
    const bool written =
        std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && written;
  }

  nsw::test::TempDir dir_;
  nsw::test::ScopedEnv etc_;
  bool cares_sees_file_ = false;
};

Workload& workload() {
  static Workload instance;
  return instance;
}

// A c-ares channel that answers from the hosts file only.
class CaresChannel {
 public:
  CaresChannel() {
    ares_library_init(ARES_LIB_INIT_ALL);
    ares_options options{};
    options.lookups = const_cast<char*>("f");
    ok_ = ares_init_options(&channel_, &options, ARES_OPT_LOOKUPS) ==
          ARES_SUCCESS;
  }
  ~CaresChannel() {
    if (ok_) ares_destroy(channel_);
    ares_library_cleanup();
  }
  bool ok() const { return ok_; }
  ares_channel get() const { return channel_; }

 private:
  ares_channel channel_{};
  bool ok_ = false;
};

void set_stay_open(benchmark::State& state, bool stay_open) {
  workload();
  nsw::sethostent(stay_open ? 1 : 0);
  if (nsw::gethostbyname(host_name(0).c_str()) == nullptr) {
    state.SkipWithError("the hosts file does not answer");
  }
}

void byname(benchmark::State& state, bool stay_open) {
  set_stay_open(state, stay_open);
  const int line = first_line_of(static_cast<int>(state.range(0)));
  const std::string names[2] = {host_name(line), host_name(line + 1)};
  int turn = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(nsw::gethostbyname(names[turn].c_str()));
    turn ^= 1;
  }
  nsw::sethostent(0);
  nsw::endhostent();
}

void byaddr(benchmark::State& state, bool stay_open) {
  set_stay_open(state, stay_open);
  const int line = first_line_of(static_cast<int>(state.range(0)));
  const in_addr addresses[2] = {host_address(line), host_address(line + 1)};
  int turn = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        nsw::gethostbyaddr(&addresses[turn], sizeof(in_addr), AF_INET));
    turn ^= 1;
  }
  nsw::sethostent(0);
  nsw::endhostent();
}

void BM_byname_nsw(benchmark::State& state) { byname(state, false); }
void BM_byname_nswstayopen(benchmark::State& state) { byname(state, true); }
void BM_byaddr_nsw(benchmark::State& state) { byaddr(state, false); }
void BM_byaddr_nswstayopen(benchmark::State& state) { byaddr(state, true); }

void BM_byname_nswcached(benchmark::State& state) {
  set_stay_open(state, true);
  const std::string name =
      host_name(first_line_of(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    benchmark::DoNotOptimize(nsw::gethostbyname(name.c_str()));
  }
  nsw::sethostent(0);
}

bool cares_ready(benchmark::State& state, const CaresChannel& channel) {
  if (!workload().cares_sees_file() || !channel.ok()) {
    state.SkipWithError("c-ares cannot be shown the file (needs root)");
    return false;
  }
  return true;
}

void BM_byname_cares(benchmark::State& state) {
  CaresChannel channel;
  if (!cares_ready(state, channel)) return;
  const int line = first_line_of(static_cast<int>(state.range(0)));
  const std::string names[2] = {host_name(line), host_name(line + 1)};
  int turn = 0;
  for (auto _ : state) {
    hostent* host = nullptr;
    if (ares_gethostbyname_file(channel.get(), names[turn].c_str(), AF_INET,
                                &host) != ARES_SUCCESS) {
      state.SkipWithError("c-ares does not read the file");
      break;
    }
    ares_free_hostent(host);
    turn ^= 1;
  }
}

// With file lookups only, c-ares answers within the call.
void BM_byaddr_cares(benchmark::State& state) {
  CaresChannel channel;
  if (!cares_ready(state, channel)) return;
  const int line = first_line_of(static_cast<int>(state.range(0)));
  const in_addr addresses[2] = {host_address(line), host_address(line + 1)};
  int turn = 0;
  for (auto _ : state) {
    int status = -1;
    ares_gethostbyaddr(
        channel.get(), &addresses[turn], sizeof(in_addr), AF_INET,
        [](void* arg, int result, int, hostent*) {
          *static_cast<int*>(arg) = result;
        },
        &status);
    if (status != ARES_SUCCESS) {
      state.SkipWithError("c-ares does not answer from the file");
      break;
    }
    turn ^= 1;
  }
}

#define POSITIONS ->Arg(0)->Arg(1)->Arg(2)
BENCHMARK(BM_byname_nsw) POSITIONS;
BENCHMARK(BM_byname_nswstayopen) POSITIONS;
BENCHMARK(BM_byname_nswcached)->Arg(2);
BENCHMARK(BM_byname_cares) POSITIONS;
BENCHMARK(BM_byaddr_nsw) POSITIONS;
BENCHMARK(BM_byaddr_nswstayopen) POSITIONS;
BENCHMARK(BM_byaddr_cares) POSITIONS;

// Collects the time per lookup of every run named BM_<lookup>_<library>.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      const std::string name = run.run_name.function_name;
      const auto first = name.find('_');
      const auto second = name.find('_', first + 1);
      const std::string key = name.substr(first + 1, second - first - 1) + "/" +
                              kPositions[std::stoi(run.run_name.args)];
      times_[key][name.substr(second + 1)] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void print_summary() const {
    std::printf("\n%-14s %12s %12s %12s %10s %10s\n", "lookup", "nsw",
                "nsw stayopen", "c-ares", "nsw/c-ares", "stay/c-ares");
    for (const auto& [key, by_library] : times_) {
      auto time = [&](const char* library) {
        auto it = by_library.find(library);
        return it == by_library.end() ? 0.0 : it->second;
      };
      const double nsw = time("nsw"), stay = time("nswstayopen"),
                   cares = time("cares");
      std::printf("%-14s %12.0f %12.0f %12.0f", key.c_str(), nsw, stay, cares);
      if (cares > 0) {
        std::printf(" %10.2f %10.2f", nsw / cares, stay / cares);
      }
      std::printf("\n");
    }
    std::printf(
        "(times in ns per lookup; a ratio below 1 means nsw is faster)\n");
  }

 private:
  std::map<std::string, std::map<std::string, double>> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_summary();
  benchmark::Shutdown();
  return 0;
}
