// The C interface: a C99 program (capi_calls.c) calls every family of
// <nsw/nsw.h> against sample/etc and knotd serving sample/zones; in this
// process, the wrappers keep their no-throw promise when every allocation
// fails.
#include <arpa/inet.h>
#include <netdb.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <nsw/nsw.h>
#include "tests/common/failing_allocation.h"
#include "tests/common/knot_server.h"
#include "tests/common/lookup_environment.h"
#include "tests/common/program_run.h"
#include "tests/common/test_util.h"

namespace nsw::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kKnot = "127.0.0.121";

[[maybe_unused]] testing::Environment* const knot_environment =
    testing::AddGlobalTestEnvironment(new KnotEnvironment(
        kKnot, zones_of_directory(fs::path(NSW_SAMPLE_DIR) / "zones")));

// sample/etc with a resolver that asks knotd, quickly, in a fresh lookup
// environment.
class CInterface : public testing::Test {
 protected:
  CInterface() {
    fs::copy(
        fs::path(NSW_SAMPLE_DIR) / "etc", lookups_.etc().path(),
        fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    lookups_.write("resolv2", std::string("domain office.example\n"
                                          "search office.example\n"
                                          "nameserver ") +
                                  kKnot +
                                  "\noptions ndots:1 timeout:1 attempts:1\n");
  }

  LookupEnvironment lookups_;
};

TEST_F(CInterface, EveryFamilyAnswersACProgram) {
  const ProgramRun run = run_program(NSW_CAPI_CALLS_PATH);
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.out, "all checks passed\n");
  EXPECT_EQ(run.err, "");
}

// Each call returns (an exception reaching a noexcept wrapper would end
// the process) and reports its failure the way its C caller checks for it
// (res_init always gives 0).
TEST_F(CInterface, NoWrapperThrowsWhenAllocationsFail) {
  unsigned char answer[512];
  nsw_res_state* state = nsw_res_state_new();
  ASSERT_NE(state, nullptr);
  const std::vector<std::pair<const char*, std::function<bool()>>> calls = {
      {"gethostbyname",
       [] { return nsw_gethostbyname("intranet") == nullptr; }},
      {"getipnodebyname",
       [] {
         int error = 0;
         hostent* host = nsw_getipnodebyname("gateway", AF_INET, 0, &error);
         nsw_freehostent(host);
         return host == nullptr && error != 0;
       }},
      {"getnetbyname", [] { return nsw_getnetbyname("office") == nullptr; }},
      {"getprotobyname", [] { return nsw_getprotobyname("tcp") == nullptr; }},
      {"getservbyname",
       [] { return nsw_getservbyname("domain", "udp") == nullptr; }},
      {"innetgr",
       [] {
         return nsw_innetgr("trusted", "gateway", "alice", "office") == 0;
       }},
      {"getaddrinfo",
       [] {
         addrinfo* list = nullptr;
         const int code = nsw_getaddrinfo("build", "http", nullptr, &list);
         nsw_freeaddrinfo(list);
         return code != 0 && list == nullptr;
       }},
      {"res_ninit, res_nquery",
       [&] {
         nsw_res_ninit(state);
         return nsw_res_nquery(state, "build.office.example", 1, 1, answer,
                               sizeof answer) < 0;
       }},
      {"res_init", [] { return nsw_res_init() == 0; }},
  };
  // Filled in place: nothing may allocate while allocations fail.
  std::vector<char> as_expected(calls.size());
  std::size_t refused = 0;
  {
    FailingAllocations all;
    for (std::size_t i = 0; i < calls.size(); ++i) {
      as_expected[i] = calls[i].second();
    }
    refused = all.refused();
  }
  nsw_res_state_free(state);
  EXPECT_GT(refused, 0U);
  for (std::size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(calls[i].first);
    EXPECT_TRUE(as_expected[i]);
  }
}

}  // namespace
}  // namespace nsw::test
