// The classic service, protocol, network and netgroup calls on realistic
// files (bench/data/switch_files: a services file of about 300 lines, 56
// protocols, 40 networks, and netgroups nested three levels deep), with
// the rules "local" only. Each iteration is one call.
//
// Lookups by name ask for entries at the start, the middle and the end of
// their file, alternating between two neighbouring entries so that the
// stay-open cache of the last entry never answers: "closed" opens and
// closes the file on every call (no stay-open), "open" keeps it open
// (setXent(1)) and reads it from the top each time.
//
// innetgr expands the whole group from the file on every call (a netgroup
// map keeps nothing between calls): "everyone" is the largest group, read
// for a member met early and late in the expansion and for a triple that
// is not in it; "builders" is a small group defined near the end.
//
// Where the time goes: opening and closing a file costs about 6
// microseconds ("closed" against "open" at the first entry), rewinding and
// the first read of 8 KiB about 2; after that a services or protocols line
// that cannot hold the name costs some 40 ns (its text is searched, not
// split), a networks line more (names compare as DNS names, so every line
// is split). innetgr copies every line of the groups it needs and every
// triple of the expansion.
//
// irs_gen_acc loads a generated "irs.conf" of 10,000 to 80,000 rules (all
// for the local source, spread over five maps): the time per rule stays
// flat, since a rule is added at the end of its map's list in one step.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <nsw/switch/gen/gen_acc.h>
#include <nsw/switch/irs.h>
#include <nsw/switch/netdb.h>
#include "tests/common/test_util.h"

namespace {

const char* const kPositions[] = {"first", "middle", "last"};

// The first word of every entry line of a file under the benchmark's ETC,
// optionally only of lines that contain `filter`.
std::vector<std::string> entry_names(const char* file,
                                     const std::string& filter = "") {
  std::ifstream in(std::string(NSW_BENCH_ETC) + "/" + file);
  std::vector<std::string> names;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#' ||
        line.find(filter) == std::string::npos) {
      continue;
    }
    std::istringstream words(line);
    std::string name;
    words >> name;
    names.push_back(name);
  }
  return names;
}

// Two neighbouring names at a position of the file.
std::pair<std::string, std::string> neighbours(
    const std::vector<std::string>& names, int position) {
  std::size_t at = 0;
  if (position == 1) {
    at = names.size() / 2;
  } else if (position == 2) {
    at = names.size() - 2;
  }
  return {names[at], names[at + 1]};
}

// The process-wide lookup state over the benchmark's files, built once.
void use_bench_files() {
  static const bool ready = [] {
    setenv("ETC", NSW_BENCH_ETC, 1);
    unsetenv("LOCALDOMAIN");
    unsetenv("RES_OPTIONS");
    nsw::irs_destroy();
    return true;
  }();
  static_cast<void>(ready);
}

template <typename Lookup, typename Rewind>
void lookup_by_name(benchmark::State& state, const char* file,
                    const std::string& filter, Lookup lookup, Rewind rewind) {
  use_bench_files();
  const auto names =
      neighbours(entry_names(file, filter), static_cast<int>(state.range(0)));
  const bool stay_open = state.range(1) != 0;
  rewind(stay_open ? 1 : 0);
  bool odd = false;
  for (auto _ : state) {
    const std::string& name = odd ? names.second : names.first;
    odd = !odd;
    if (lookup(name.c_str()) == nullptr) {
      state.SkipWithError(("not found: " + name).c_str());
      break;
    }
  }
  rewind(0);
  state.SetLabel(std::string(kPositions[state.range(0)]) +
                 (stay_open ? " open" : " closed"));
}

void BM_getservbyname(benchmark::State& state) {
  lookup_by_name(
      state, "services", "/tcp",
      [](const char* name) { return nsw::getservbyname(name, "tcp"); },
      [](int stay_open) {
        nsw::setservent(stay_open);
        nsw::endservent();
      });
}

void BM_getprotobyname(benchmark::State& state) {
  lookup_by_name(
      state, "protocol", "",
      [](const char* name) { return nsw::getprotobyname(name); },
      [](int stay_open) {
        nsw::setprotoent(stay_open);
        nsw::endprotoent();
      });
}

void BM_getnetbyname(benchmark::State& state) {
  lookup_by_name(
      state, "networks", "",
      [](const char* name) { return nsw::getnetbyname(name); },
      [](int stay_open) {
        nsw::setnetent(stay_open);
        nsw::endnetent();
      });
}

struct MembershipCase {
  const char* label;
  const char* group;
  const char* host;
  const char* user;
  int expected;
};

const MembershipCase kMemberships[] = {
    {"everyone, early member", "everyone", "web00", "web-op0", 1},
    {"everyone, late member", "everyone", "desk19", "desk-op3", 1},
    {"everyone, not a member", "everyone", "intruder", "nobody", 0},
    {"builders, member", "builders", "ci", nullptr, 1},
};

void BM_innetgr(benchmark::State& state) {
  use_bench_files();
  const MembershipCase& c = kMemberships[state.range(0)];
  for (auto _ : state) {
    if (nsw::innetgr(c.group, c.host, c.user, "office") != c.expected) {
      state.SkipWithError("unexpected membership");
      break;
    }
  }
  state.SetLabel(c.label);
}

// An "irs.conf" of `rules` lines naming the local source, over five maps.
std::string generated_irs_conf(long rules) {
  const char* const maps[] = {"hosts", "networks", "services", "protocols",
                              "netgroup"};
  std::string text;
  for (long i = 0; i < rules; ++i) {
    text += maps[i % 5];
    text += i % 2 == 0 ? " local continue\n" : " local\n";
  }
  return text;
}

void BM_irs_conf_load(benchmark::State& state) {
  const nsw::test::TempDir dir;
  const std::string path =
      dir.write("irs.conf", generated_irs_conf(state.range(0))).string();
  for (auto _ : state) {
    auto accessor = nsw::irs_gen_acc("", path.c_str());
    if (accessor == nullptr) {
      state.SkipWithError("no accessor");
      break;
    }
  }
  state.SetComplexityN(state.range(0));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void positions_and_modes(benchmark::internal::Benchmark* bench) {
  for (int position = 0; position < 3; ++position) {
    for (int stay_open = 0; stay_open < 2; ++stay_open) {
      bench->Args({position, stay_open});
    }
  }
}

BENCHMARK(BM_getservbyname)->Apply(positions_and_modes);
BENCHMARK(BM_getprotobyname)->Apply(positions_and_modes);
BENCHMARK(BM_getnetbyname)->Apply(positions_and_modes);
BENCHMARK(BM_innetgr)->DenseRange(0, 3);
BENCHMARK(BM_irs_conf_load)
    ->Arg(10000)
    ->Arg(20000)
    ->Arg(40000)
    ->Arg(80000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
