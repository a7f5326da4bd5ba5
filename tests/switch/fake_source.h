// A scripted source for the switch tests: an accessor whose five maps
// answer from a list of names, fail with the h_errno and errno a test sets,
// and log every call, registered in place of a real source kind.
#pragma once

#include <netdb.h>
#include <sys/socket.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include <nsw/switch/internal/irs_sources.h>
#include <nsw/switch/irs.h>

namespace nsw::test {

struct FakeSourceScript {
  std::string label;                  // names the source in the call log
  std::vector<std::string> names;     // entries of every map kind, in order
  int miss_h_errno = HOST_NOT_FOUND;  // what a host or network miss leaves
  int miss_errno = 0;
  int netgroup_test = 0;  // what the netgroup map's test returns
  // The family of every host entry and its addresses, as texts of that
  // family (none by default).
  int host_family = AF_INET;
  std::vector<std::string> host_addresses;
  bool build_fails = false;
  bool offers_networks = true;
  int builds = 0;                      // how often the accessor was built
  res_state* host_resolver = nullptr;  // as last installed in the host map
};

// The call log of every fake source, e.g. "B.ho.byname gw", "A.ng.rewind g".
std::vector<std::string>& fake_calls();

// Replaces the builders of "local", "dns" and "irp" by fake sources A, B
// and C for its lifetime, and restores them after. A kind can also be left
// without builder.
class FakeSources {
 public:
  FakeSources();
  ~FakeSources();
  FakeSources(const FakeSources&) = delete;
  FakeSources& operator=(const FakeSources&) = delete;

  FakeSourceScript& local() { return scripts()[irs_source_local]; }
  FakeSourceScript& dns() { return scripts()[irs_source_dns]; }
  FakeSourceScript& irp() { return scripts()[irs_source_irp]; }
  void without_builder(int kind) { irs_replace_source_builder(kind, nullptr); }

  static std::array<FakeSourceScript, irs_nacc>& scripts();

 private:
  std::array<irs_acc_builder, irs_nacc> saved_{};
};

}  // namespace nsw::test
