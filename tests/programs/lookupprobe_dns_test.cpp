// lookupprobe with the default rules (no irs.conf): host names and
// addresses come from the DNS (knotd on 127.0.0.64, started once for this
// program), names the DNS lacks from the hosts file, also when no name
// server answers.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/common/knot_server.h"
#include "tests/common/program_run.h"
#include "tests/common/test_util.h"
#include "tests/programs/lookupprobe_output.h"

namespace nsw::test {
namespace {

constexpr const char* kKnot = "127.0.0.64";
constexpr const char* kNobody = "127.0.0.65";  // nothing listens here

std::vector<KnotZone> zones() {
  const std::string soa =
      "$TTL 300\n@ SOA ns1.dns.test. hostmaster.dns.test. 1 3600 600 86400 "
      "300\n@ NS ns1.dns.test.\n";
  return {{"dns.test", soa + "ns1 A " + kKnot +
                           "\n"
                           "www A 192.0.2.1\n"
                           "alias CNAME www\n"},
          {"2.0.192.in-addr.arpa", soa + "1 PTR www.dns.test.\n"}};
}

[[maybe_unused]] testing::Environment* const knot_environment =
    testing::AddGlobalTestEnvironment(
        new KnotEnvironment(kKnot, zones(), "LookupprobeDns"));

// ETC with a hosts file and a "resolv2" naming `server`; no irs.conf.
class LookupprobeDns : public testing::Test {
 protected:
  void configure(const char* server) {
    dir_.write("hosts",
               "127.0.0.1 localhost\n"
               "192.0.2.50 fileonly.dns.test fileonly\n");
    dir_.write("resolv2", std::string("nameserver ") + server +
                              "\nsearch dns.test\n"
                              "options timeout:1 attempts:1\n");
  }

  TempDir dir_;
  ScopedEnv etc_{"ETC", dir_.path().string()};
  ScopedEnv localdomain_{"LOCALDOMAIN", std::nullopt};
  ScopedEnv res_options_{"RES_OPTIONS", std::nullopt};
  ScopedEnv aliases_{"HOSTALIASES", std::nullopt};
};

TEST_F(LookupprobeDns, AnswersFromTheDnsThenTheHostsFile) {
  configure(kKnot);
  const ProgramRun run =
      run_program(NSW_LOOKUPPROBE_PATH,
                  {"-h", "www", "-h", "alias.dns.test", "-h", "192.0.2.1", "-h",
                   "fileonly", "-h", "absent.dns.test"});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out,
            host_block("www.dns.test", {}, "192.0.2.1") +
                host_block("www.dns.test", {"alias.dns.test"}, "192.0.2.1") +
                host_block("www.dns.test", {}, "192.0.2.1") +
                host_block("fileonly.dns.test", {"fileonly"}, "192.0.2.50") +
                "absent.dns.test -- NONE\n");
  EXPECT_EQ(run.err, "");
}

TEST_F(LookupprobeDns, UnreachableDnsLeavesTheHostsFile) {
  configure(kNobody);
  const ProgramRun run = run_program(NSW_LOOKUPPROBE_PATH,
                                     {"-h", "fileonly", "-h", "www.dns.test"});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out,
            host_block("fileonly.dns.test", {"fileonly"}, "192.0.2.50") +
                "www.dns.test -- NONE\n");
}

}  // namespace
}  // namespace nsw::test
