// A real name server for the tests and benchmarks: knotd, started with a
// generated configuration and zones in a temporary directory, listening on
// port 53 (or another) of one loopback address, IPv4 or IPv6, and stopped
// by its process id.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/common/test_util.h"

namespace nsw::test {

struct KnotZone {
  std::string origin;  // "example.test"
  std::string text;    // zone file contents ($ORIGIN is the origin)
  // Who may update the zone (RFC 2136): nobody when empty, any loopback
  // client with "*", else only a request signed with the key of that
  // name (one of the server's keys).
  std::string update = "";
};

// A TSIG key knotd knows. Signed queries with it are answered signed, and
// zone transfers signed with any of the server's keys are allowed.
struct KnotKey {
  std::string name;       // "md5.tsig.test."
  std::string algorithm;  // knotd's name: "hmac-md5", "hmac-sha256", ...
  std::string secret;     // base64
};

class KnotServer {
 public:
  // Starts knotd and waits (up to 10 s) until it answers for the first
  // zone's SOA; throws std::runtime_error with knotd's log when it does not.
  KnotServer(std::string address, std::vector<KnotZone> zones,
             std::vector<KnotKey> keys = {});
  // The same on `port` of `address` ("127.0.0.1", "::1").
  KnotServer(std::string address, unsigned port, std::vector<KnotZone> zones,
             std::vector<KnotKey> keys = {});
  ~KnotServer();
  KnotServer(const KnotServer&) = delete;
  KnotServer& operator=(const KnotServer&) = delete;

  const std::string& address() const { return address_; }
  unsigned port() const { return port_; }

 private:
  void write_config(const std::vector<KnotZone>& zones,
                    const std::vector<KnotKey>& keys) const;
  void start();
  void wait_until_answering(const std::string& origin) const;
  void stop();

  std::string address_;
  unsigned port_ = 53;
  TempDir dir_;
  pid_t pid_ = -1;
};

// One knotd for a whole test program, started before its first test and
// stopped after its last:
//   testing::AddGlobalTestEnvironment(new KnotEnvironment(address, zones));
// Given the suite that uses it, it starts only when a test of that suite
// runs, so parts of one program filtered apart never start it twice.
class KnotEnvironment : public testing::Environment {
 public:
  KnotEnvironment(std::string address, std::vector<KnotZone> zones,
                  std::string suite = "")
      : address_(std::move(address)),
        zones_(std::move(zones)),
        suite_(std::move(suite)) {}
  void SetUp() override {
    if (suite_.empty() || suite_runs(suite_)) {
      server_ = std::make_unique<KnotServer>(address_, zones_);
    }
  }
  void TearDown() override { server_.reset(); }

 private:
  static bool suite_runs(const std::string& name) {
    const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
    for (int i = 0; i < unit.total_test_suite_count(); ++i) {
      const testing::TestSuite& suite = *unit.GetTestSuite(i);
      if (suite.should_run() && name == suite.name()) {
        return true;
      }
    }
    return false;
  }

  std::string address_;
  std::vector<KnotZone> zones_;
  std::string suite_;
  std::unique_ptr<KnotServer> server_;
};

// The zones the resolver tests and benchmarks use, served from `address`:
// example.test (A, AAAA, CNAME, MX, TXT, a name too big for one datagram,
// names for search lists), the reverse zone 2.0.192.in-addr.arpa and
// record_types_zone().
std::vector<KnotZone> standard_test_zones(const std::string& address);

// The zones of a directory such as sample/zones: each file "<origin>.zone"
// is the zone of that origin.
std::vector<KnotZone> zones_of_directory(const std::filesystem::path& dir);

// types.test: one record of every type the record printer knows that a
// zone can hold, each at the lower-case name of its type ("mx.types.test",
// "nsec3param.types.test"); the types knotd has no text form for are
// written as bytes (\#). NSEC3 is left out: knotd keeps it apart and never
// answers for it.
KnotZone record_types_zone();

}  // namespace nsw::test
