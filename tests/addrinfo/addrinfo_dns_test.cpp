// getaddrinfo with the switch configured by sample/etc (the DNS first, then
// the hosts file) and knotd serving sample/zones: names from the DNS,
// names only the hosts file has, and the canonical name behind an alias.
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nsw/addrinfo/addrinfo.h>
#include <nsw/addrinfo/detail/alloc_hook.h>
#include <nsw/addrtext/inet.h>
#include "tests/addrinfo/addrinfo_test_util.h"
#include "tests/common/knot_server.h"
#include "tests/common/test_util.h"

namespace nsw::test {
namespace {

namespace fs = std::filesystem;
using Records = std::vector<std::string>;

constexpr const char* kKnot = "127.0.0.80";

// A copy of sample/etc whose resolver asks knotd.
class AddrinfoSample : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = std::make_unique<KnotServer>(
        kKnot, zones_of_directory(fs::path(NSW_SAMPLE_DIR) / "zones"));
  }
  static void TearDownTestSuite() { server_.reset(); }

  AddrinfoSample() {
    fs::copy(
        fs::path(NSW_SAMPLE_DIR) / "etc", lookups_.etc().path(),
        fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    std::string resolv = read_file(lookups_.etc().path() / "resolv2");
    const std::string from = "nameserver  127.0.0.1";
    const auto at = resolv.find(from);
    EXPECT_NE(at, std::string::npos) << "sample/etc/resolv2 changed";
    if (at != std::string::npos) {
      resolv.replace(at, from.size(), std::string("nameserver ") + kKnot);
    }
    lookups_.write("resolv2", resolv);
  }
  void TearDown() override {
    EXPECT_EQ(nsw::addrinfo_blocks_held(), 0) << "a list was not released";
  }

  static std::unique_ptr<KnotServer> server_;
  LookupEnvironment lookups_;
};

std::unique_ptr<KnotServer> AddrinfoSample::server_;

TEST_F(AddrinfoSample, NamesResolveThroughTheDnsAndTheHostsFile) {
  const struct {
    const char* host;
    const char* service;
    int flags;
    int family;
    Records records;
  } cases[] = {
      // From the DNS; the search list completes the short name.
      {"intranet",
       "http",
       AI_CANONNAME,
       0,
       {"inet 192.0.2.40 port 80 sock 1 proto 0 canon intranet.office.example",
        "inet 192.0.2.41 port 80 sock 1 proto 0 canon intranet.office.example",
        "inet6 2001:db8:10::40 port 80 sock 1 proto 0 canon "
        "intranet.office.example"}},
      {"wiki.office.example",
       "domain",
       AI_CANONNAME,
       AF_INET6,
       {"inet6 2001:db8:10::40 port 53 sock 1 proto 0 canon "
        "intranet.office.example"}},
      {"build", "smtp", 0, AF_INET, {"inet 192.0.2.50 port 25 sock 1 proto 0"}},
      // Only in the hosts file.
      {"gateway",
       "http",
       AI_CANONNAME,
       0,
       {"inet 192.0.2.10 port 80 sock 1 proto 0 canon gateway.office.example"}},
      {"mail6", "smtp", 0, 0, {"inet6 2001:db8:10::30 port 25 sock 1 proto 0"}},
  };
  for (const auto& c : cases) {
    const Outcome outcome = resolve(c.host, c.service, c.flags, c.family, 0);
    EXPECT_EQ(outcome.code, 0) << c.host;
    EXPECT_EQ(outcome.records, c.records) << c.host;
  }
  // Names the office zone denies are not found (nor does the hosts file
  // have them in the family asked); a short one is also asked under
  // example.net, which this server refuses: that counts as a temporary
  // failure. A name the zone has without an address of the family asked
  // has no data.
  EXPECT_EQ(resolve("nothere.office.example.", "http", 0, 0, 0).code,
            EAI_NONAME);
  EXPECT_EQ(resolve("gateway.office.example.", nullptr, 0, AF_INET6, 0).code,
            EAI_NONAME);
  EXPECT_EQ(resolve("nothere", "http", 0, 0, 0).code, EAI_AGAIN);
  EXPECT_EQ(resolve("build.office.example.", nullptr, 0, AF_INET6, 0).code,
            EAI_NODATA);
  // A name too long for the DNS cannot be asked there (NO_RECOVERY), nor
  // is it found in the file.
  const std::string long_host(2000, 'a');
  EXPECT_EQ(resolve(long_host.c_str(), "http", 0, 0, 0).code, EAI_FAIL);
  const std::string long_labels = std::string(300, 'b') + ".office.example";
  EXPECT_EQ(resolve(long_labels.c_str(), "http", 0, 0, 0).code, EAI_FAIL);
}

// getnameinfo asks the DNS for the reverse name first, then the hosts
// file; NI_NOFQDN cuts names of the default domain (office.example).
TEST_F(AddrinfoSample, GetnameinfoFindsReverseNamesInTheDnsAndTheFile) {
  const struct {
    const char* address;
    int flags;
    const char* host;
  } cases[] = {
      {"192.0.2.50", 0, "build.office.example"},
      {"192.0.2.41", NI_NOFQDN, "intranet"},
      {"192.0.2.10", 0, "gateway.office.example"},
      {"192.0.2.99", 0, "192.0.2.99"},
  };
  for (const auto& c : cases) {
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(80);
    ASSERT_EQ(nsw::inet_pton(AF_INET, c.address, &sin.sin_addr), 1);
    char host[NI_MAXHOST] = "";
    char serv[NI_MAXSERV] = "";
    EXPECT_EQ(
        nsw::getnameinfo(reinterpret_cast<const sockaddr*>(&sin), sizeof sin,
                         host, sizeof host, serv, sizeof serv, c.flags),
        0)
        << c.address;
    EXPECT_STREQ(host, c.host);
    EXPECT_STREQ(serv, "http");
  }
}

TEST_F(AddrinfoSample, AFailedAllocationAmongDnsAnswersKeepsNothing) {
  expect_each_allocation_failure_clean("intranet", "http", AI_CANONNAME, 0, 0);
}

// Under the resolver option "inet6" the DNS answers an IPv4 query with
// mapped addresses; hints for IPv4 turn them back into IPv4 records, and
// an unspecified family keeps them as the lookup gave them.
TEST_F(AddrinfoSample, HintsForIPv4GetIPv4RecordsUnderInet6) {
  ScopedEnv options("RES_OPTIONS", "inet6");
  const Outcome v4 = resolve("intranet", "http", 0, AF_INET, 0);
  EXPECT_EQ(v4.code, 0);
  EXPECT_EQ(v4.records, (Records{"inet 192.0.2.40 port 80 sock 1 proto 0",
                                 "inet 192.0.2.41 port 80 sock 1 proto 0"}));
  const Outcome any = resolve("build", "http", 0, 0, 0);
  EXPECT_EQ(any.code, 0);
  EXPECT_EQ(any.records,
            (Records{"inet6 ::ffff:192.0.2.50 port 80 sock 1 proto 0"}));
}

}  // namespace
}  // namespace nsw::test
