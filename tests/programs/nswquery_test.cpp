// nswquery against knotd (127.0.0.66, the zone types.test, started once
// for this program) and a scripted server: the dump and the data-only
// form, the servers it asks, its options, and its exit statuses.

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include <nsw/version.h>
#include "tests/common/fake_dns_server.h"
#include "tests/common/knot_server.h"
#include "tests/common/program_run.h"
#include "tests/common/test_util.h"

namespace nsw::test {
namespace {

// Runs nswquery and checks what it prints and returns: against a real server where the data of the
// answer matters, and against a scripted one where the test has to see what was asked or choose
// the reply. The fixture writes the configured server before each run, and a test picks its server
// through that parameter or through an @server argument. The configured server is by default an
// address where nothing listens, so a run that ignored its @server would fail instead of passing
// by accident.
constexpr const char* kKnot = "127.0.0.66";
constexpr const char* kFake = "127.0.0.67";
constexpr const char* kNobody = "127.0.0.68";  // nothing listens here

// The variable exists only to make the registration happen during static initialization, before
// the tests are run. GoogleTest takes ownership of the environment, so nothing here deletes it.
[[maybe_unused]] testing::Environment* const knot_environment =
    testing::AddGlobalTestEnvironment(
        new KnotEnvironment(kKnot, {record_types_zone()}, "Nswquery"));

// Compared in full with the output of --help and looked for in every usage error, so a change to
// the program's options has to be made here too.
constexpr const char* kUsage =
    "usage: nswquery [@server] [-p port] [-t type] [-c class] [+tcp] "
    "[+norecurse] [+short] name\n";

// ETC with a "resolv2" naming `server`, so every run has its own
// configuration.
class Nswquery : public testing::Test {
 protected:
  // The file is rewritten on every call, so one test can query different servers in turn. One
  // attempt of one second keeps the runs that get no answer short.
  ProgramRun query(std::vector<std::string> args,
                   const char* server = kNobody) {
    dir_.write("resolv2", std::string("nameserver ") + server +
                              "\noptions timeout:1 attempts:1\n");
    return run_program(NSW_NSWQUERY_PATH, std::move(args));
  }

  // Declared before etc_ because etc_ is initialized from its path.
  TempDir dir_;
  ScopedEnv etc_{"ETC", dir_.path().string()};
  ScopedEnv localdomain_{"LOCALDOMAIN", std::nullopt};
  ScopedEnv res_options_{"RES_OPTIONS", std::nullopt};
};

// The dump with its random identifier replaced by 0.
std::string without_id(const std::string& text) {
  // The identifier differs from run to run; without this the dump could not be compared as a
  // whole.
  return std::regex_replace(text, std::regex("id: [0-9]+"), "id: 0");
}

TEST_F(Nswquery, DumpsTheAnswer) {
  const std::string at = std::string("@") + kKnot;
  ProgramRun run = query({at, "-t", "MX", "mx.types.test"});
  EXPECT_EQ(run.exit_status, 0);
  // The full dump also fixes the defaults: class IN and the rd flag, neither of which was asked
  // for. The time to live is shown in units, 1H for 3600 seconds.
  EXPECT_EQ(without_id(run.out),
            ";; ->>HEADER<<- opcode: QUERY, status: NOERROR, id: 0\n"
            ";; flags: qr aa rd; QUERY: 1, ANSWER: 1, AUTHORITY: 0, "
            "ADDITIONAL: 0\n"
            ";; QUERY SECTION:\n"
            ";;\tmx.types.test, type = MX, class = IN\n"
            "\n"
            ";; ANSWER SECTION:\n"
            "mx.types.test.\t\t1H IN MX\t10 mail.types.test.\n"
            "\n");
  EXPECT_EQ(run.err, "");
  // A name that is not there is an answer too.
  run = query({at, "nothere.types.test"});
  // The status tells whether a server gave a usable answer, not whether the name exists. The
  // zone's SOA record in the authority section comes with such a negative answer.
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_NE(run.out.find("status: NXDOMAIN"), std::string::npos);
  EXPECT_NE(run.out.find(";; AUTHORITY SECTION:\ntypes.test.\t\t5M IN SOA"),
            std::string::npos)
      << run.out;
}

// The rows also cover the ways to write a type: in either case, as TYPE48, or as the bare number
// 25. Wrong class and missing name both print nothing, so an empty output is an expected result
// here. Exit statuses are left to another test.
TEST_F(Nswquery, ShortPrintsTheDataOneALine) {
  struct Row {
    std::vector<std::string> args;
    std::string out;
  } rows[] = {
      {{"-t", "mx", "mx.types.test"}, "10 mail.types.test.\n"},
      {{"-t", "SOA", "types.test"},
       "ns1.types.test. hostmaster.types.test. 2026122001 3600 900 604800 "
       "300\n"},
      {{"-t", "TXT", "txt.types.test"},
       "\"a\\\"b\" \"c\" \"tab\\009nul\\000\"\n"},
      {{"-t", "TYPE48", "dnskey.types.test"},
       "256 3 8 AwEAAcFcGsaxxdgiuuGmCkVImy4h99CqT7jwY3pexPGcnUFtR2Fh36Bponcwt"
       "kZ4cAgtvd4Qs8PkxUdp6p/DlUmObdk=\n"},
      // The chain and the address.
      {{"cname.types.test"}, "a.types.test.\n192.0.2.1\n"},
      {{"-t", "25", "key.types.test"},
       "0x0100 3 1 AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKiss"
       "LS4vMDEyMzQ1Njc4OTo7PD0+Pw==\n"},
      {{"-c", "CHAOS", "-t", "A", "a.types.test"}, ""},
      {{"nothere.types.test"}, ""},
  };
  for (const Row& row : rows) {
    std::vector<std::string> args = row.args;
    // Placed in front so that it cannot come between an option and its value.
    args.insert(args.begin(), "+short");
    SCOPED_TRACE(args.back());
    // The configured server, since no @server is given.
    const ProgramRun run = query(args, kKnot);
    EXPECT_EQ(run.out, row.out);
  }
}

// The scripted server records each query, so the options are checked by what arrived and not by
// what the program prints.
TEST_F(Nswquery, OptionsReachTheServer) {
  FakeDnsServer fake(kFake);
  const std::string at = std::string("@") + kFake;
  ProgramRun run =
      query({at, "+tcp", "+norecurse", "-t", "AAAA", "-c", "HS", "x.test"});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  std::vector<ReceivedQuery> received = fake.queries();
  // Stops the test before received[0] is read from an empty list.
  ASSERT_EQ(received.size(), 1u);
  EXPECT_TRUE(received[0].tcp);
  EXPECT_FALSE(received[0].query.rd);
  ASSERT_EQ(received[0].query.questions.size(), 1u);
  // 28 is the number of type AAAA and, below, 4 that of class HS.
  EXPECT_EQ(received[0].query.questions[0].type, 28);
  EXPECT_EQ(received[0].query.questions[0].qclass, 4);
  // Forgets the first query, so that the next count covers the second run alone.
  fake.clear();
  run = query({at, "x.test"});
  received = fake.queries();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_FALSE(received[0].tcp);
  EXPECT_TRUE(received[0].query.rd);
  // Another port is another server.
  run = query({at, "-p", "5353", "x.test"});
  EXPECT_EQ(run.exit_status, 1);
  // Still the one query of the run before: the one sent to the other port did not arrive here.
  EXPECT_EQ(fake.queries().size(), 1u);
}

// -p moves every server of the configuration to the port, an IPv6 one
// too.
TEST_F(Nswquery, PortAppliesToServersOfEitherFamily) {
  // Replaces the fixture's unset variable for this test. The debug option makes the resolver print
  // each server it turns to, which shows address and port even though nobody answers.
  ScopedEnv debug("RES_OPTIONS", "debug");
  for (const char* server : {"::1", "127.0.0.68"}) {
    SCOPED_TRACE(server);
    ProgramRun run = query({"-p", "5399", "x.test"}, server);
    EXPECT_EQ(run.exit_status, 1);
    // An address with a colon is IPv6 and is shown in brackets, to set it apart from the port.
    const std::string shown = std::string(server).find(':') != std::string::npos
                                  ? "[::1]:5399"
                                  : "127.0.0.68:5399";
    EXPECT_NE(run.out.find(";; Querying server (# 1) address = " + shown),
              std::string::npos)
        << run.out;
  }
  // @server names a server of either family, on the port of -p.
  const ProgramRun run = query({"@::1", "-p", "5399", "x.test"});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_NE(run.out.find(";; Querying server (# 1) address = [::1]:5399"),
            std::string::npos)
      << run.out;
}

TEST_F(Nswquery, ExitStatuses) {
  // Response code 2 is SERVFAIL and 5 is REFUSED; the name in the query selects between them.
  FakeDnsServer fake(kFake, [](const ReceivedQuery& r) {
    return replies::rcode(r.query, r.query.name() == "fail.test" ? 2 : 5);
  });
  const std::string at = std::string("@") + kFake;
  // An answer of another status is shown and counts as no answer.
  ProgramRun run = query({at, "refused.test"});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_NE(run.out.find("status: REFUSED"), std::string::npos) << run.out;
  run = query({at, "+short", "fail.test"});
  // With +short there is no header to show the response code, so the exit status is the only sign
  // of the failure.
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.out, "");
  // Nobody there.
  run = query({"www.example.test"});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "nswquery: no server answered: Connection refused\n");
}

TEST_F(Nswquery, UsageErrors) {
  // The values sit just outside what is allowed: types end at 65535 and ports run from 1 to 65535.
  // "@" takes an address and not a host name, "@::1%" lacks the scope after the percent sign, and
  // a label of 300 characters is far beyond the 63 that DNS permits.
  const std::vector<std::vector<std::string>> rows = {
      {},
      {"-t", "NOSUCHTYPE", "x"},
      {"-t", "65536", "x"},
      {"-c", "NOSUCHCLASS", "x"},
      {"-p", "0", "x"},
      {"-p", "70000", "x"},
      {"-p"},
      {"@localhost", "x"},
      {"@::1%", "x"},
      {"+dnssec", "x"},
      {"-x", "x"},
      {"a", "b"},
      {std::string(300, 'a')},
  };
  for (const std::vector<std::string>& args : rows) {
    SCOPED_TRACE(args.empty() ? "" : args.front());
    const ProgramRun run = query(args);
    // 2 is kept for the command line, so a script can tell it from 1, where no server gave a
    // usable answer.
    EXPECT_EQ(run.exit_status, 2);
    EXPECT_EQ(run.out, "");
    // rfind with position 0 can match only at the start, so this asks whether the message begins
    // with the program's name.
    EXPECT_EQ(run.err.rfind("nswquery: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(kUsage), std::string::npos);
  }
}

TEST_F(Nswquery, HelpAndVersion) {
  ProgramRun run = query({"--help"});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out, kUsage);
  run = query({"--version"});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out,
            std::string("nswquery (nsw) ") + NSW_VERSION_STRING + "\n");
}

}  // namespace
}  // namespace nsw::test
