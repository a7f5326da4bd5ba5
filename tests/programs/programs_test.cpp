/*
 * Runs the probe programs and compares their exit status and output with exact expected text. The
 * larger part drives lookupprobe: a fixture points ETC at the sample files, and small helpers
 * build the block expected for an entry, so that a test can join blocks in the order of its
 * options. The expected entries repeat what sample/etc holds, so a change there needs the same
 * change here.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/common/program_run.h"
#include "tests/common/test_util.h"
#include "tests/programs/lookupprobe_output.h"

namespace {

using nsw::test::ProgramRun;
using nsw::test::run_program;

TEST(Prefixprobe, PrintsTheSevenConversions) {
  const ProgramRun run = run_program(NSW_PREFIXPROBE_PATH);
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out,
            "input '10.5.4.0/23', temp 'a 5 4 0', bits 23, output "
            "'10.5.4/23'\n"
            "input '10.5.4.0', temp 'a 5 4 0', bits 32, output '10.5.4.0/32'\n"
            "input '10.5.5.1', temp 'a 5 5 1', bits 32, output '10.5.5.1/32'\n"
            "input '10.5.5.1/23', temp 'a 5 5 1', bits 23, output "
            "'10.5.5.1/23'\n"
            "input '10.5.5.1/24', temp 'a 5 5 1', bits 24, output "
            "'10.5.5.1/24'\n"
            "input '10.5.5.1/28', temp 'a 5 5 1', bits 28, output "
            "'10.5.5.1/28'\n"
            "input '10.5.5.1/32', temp 'a 5 5 1', bits 32, output "
            "'10.5.5.1/32'\n");
  EXPECT_EQ(run.err, "");
}

TEST(Quietprobe, EndsAtOnceAndPrintsNothing) {
  const ProgramRun run = run_program(NSW_QUIETPROBE_PATH);
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
}

// --- lookupprobe ---
// Its lookups read sample/etc.

using nsw::test::host_block;

// The IPv4 entries of sample/etc/hosts; its IPv6 lines are not enumerated
// without the resolver option "inet6".
std::string sample_enumeration() {
  // In an enumeration two more newlines follow each block, unlike in a lookup by name. The NONE
  // line without a name closes the pass, after the last entry. The entries stand in the order in
  // which the program is expected to print them.
  const std::string pass =
      host_block("localhost", {"loopback"}, "127.0.0.1") + "\n\n" +
      host_block("gateway.office.example", {"gateway", "gw", "router"},
                 "192.0.2.10") +
      "\n\n" +
      host_block("files.office.example", {"files", "nas"}, "192.0.2.20") +
      "\n\n" +
      host_block("print.office.example", {"print", "printer"}, "192.0.2.21") +
      "\n\n" +
      host_block("mail.office.example", {"mail", "mailhost", "smtp"},
                 "192.0.2.30") +
      "\n\n" + host_block("www.example.net", {"www"}, "198.51.100.7") + "\n\n" +
      " -- NONE\n\n\n";
  // The program goes through the whole list twice in one run, so the second pass also shows that
  // the enumeration can start again from the first entry.
  return pass + pass;
}

class Lookupprobe : public ::testing::Test {
 protected:
  // These members are set up before the test body and live until it ends, so the program has to be
  // run from within the body. The other three variables are unset to keep the settings of whoever
  // runs the tests from changing how names are looked up.
  nsw::test::ScopedEnv etc_{"ETC", NSW_SAMPLE_ETC};
  nsw::test::ScopedEnv localdomain_{"LOCALDOMAIN", std::nullopt};
  nsw::test::ScopedEnv res_options_{"RES_OPTIONS", std::nullopt};
  nsw::test::ScopedEnv aliases_{"HOSTALIASES", std::nullopt};
};

// The enumeration pauses a second after each pass: this is the one slow
// run of the program.
TEST_F(Lookupprobe, PrintsTheSampleHostsAndEnumeratesThemTwice) {
  const ProgramRun run = run_program(
      NSW_LOOKUPPROBE_PATH, {"-h", "localhost", "-h", "127.0.0.1", "-h", ""});
  EXPECT_EQ(run.exit_status, 0);
  const std::string localhost =
      host_block("localhost", {"loopback"}, "127.0.0.1");
  // The lookup by name and the one by address must print the same block, alias included, ahead of
  // the two passes.
  EXPECT_EQ(run.out, localhost + localhost + sample_enumeration());
  EXPECT_EQ(run.err, "");
}

TEST_F(Lookupprobe, LookupsThatFindNothingPrintTheirNoneLines) {
  // A failed lookup does not end the run: each later option is still handled and the status stays
  // 0. Two options differ from the rest: -g prints its own message instead of a NONE line, and -z
  // with an unknown group prints nothing, so no line for no-such-group is expected below.
  const ProgramRun run =
      run_program(NSW_LOOKUPPROBE_PATH, {"-g", "any",
                                         "-h", "nowhere.example",
                                         "-h", "1.2.3.4.5",
                                         "-h", "1.2.3",
                                         "-h", "192.0.2.99",
                                         "-s", "7",
                                         "-s", "no-such-service",
                                         "-p", "99",
                                         "-p", "no-such-protocol",
                                         "-n", "10.9.0.0",
                                         "-n", "10/8",
                                         "-n", "no-such-network",
                                         "-z", "no-such-group",
                                         "-u", "99999999999",
                                         "-u", "no-such-user-here"});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out,
            "Sorry. Function not available\n\n"
            "nowhere.example -- NONE\n"
            "1.2.3.4.5 -- NONE\n"
            "1.2.3 -- NONE\n"
            "192.0.2.99 -- NONE\n"
            "7 -- NONE\n"
            "no-such-service -- NONE\n"
            "99 -- NONE\n"
            "no-such-protocol -- NONE\n"
            "10.9.0.0 -- NONE\n"
            "10/8 -- NONE\n"
            "no-such-network -- NONE\n"
            "99999999999 -- NONE\n"
            "no-such-user-here -- NONE\n");
}

// One network, protocol or service entry as the program prints it: the
// name, the aliases and the lines after them.
std::string entry_block(const std::string& name,
                        const std::vector<std::string>& aliases,
                        const std::string& tail) {
  std::string text = "++++\nName: \"" + name + "\"\nAliases:\n";
  for (const std::string& alias : aliases) {
    text += "\t\t" + alias + "\n";
  }
  // The closing dashes follow the tail directly, so a tail has to end with its own newline.
  return text + tail + "----\n";
}

std::string network_block(const std::string& name, const std::string& number) {
  return entry_block(name, {},
                     "Address Type: AF_INET\nNet number: " + number + "\n");
}

std::string member_block(const std::string& host, const std::string& user,
                         const std::string& domain) {
  // A member block ends with an empty line, which the other entry blocks lack. A field the
  // netgroup leaves open is passed in as the text (null), quoted like a real value.
  return "++++\nHost: \"" + host + "\"\nUser: \"" + user + "\"\nDomain: \"" +
         domain + "\"\n----\n\n";
}

TEST_F(Lookupprobe, AnswersNetworksProtocolsServicesAndNetgroups) {
  const ProgramRun run = run_program(
      NSW_LOOKUPPROBE_PATH,
      {"-n",  "office", "-n", "10.0.0.0", "-n",     "192.0.2.0", "-p",
       "TCP", "-p",     "17", "-s",       "domain", "-s",        "443",
       "-s",  "ntp",    "-z", "trusted",  "-n",     ""});
  EXPECT_EQ(run.exit_status, 0);
  // The last -n enumerates the networks, again in two passes, with the same two newlines after
  // each block and the same closing line as for hosts.
  std::string networks;
  for (const auto& [name, number] :
       std::vector<std::pair<std::string, std::string>>{
           {"loopback", "0.0.0.127"},
           {"office", "0.192.0.2"},
           {"lab", "0.198.51.100"},
           {"documentation", "0.203.0.113"},
           {"private-a", "0.0.0.10"},
           {"link-local", "0.0.169.254"}}) {
    networks += network_block(name, number) + "\n\n";
  }
  networks += " -- NONE\n\n\n";
  // Names, aliases and numbers lead to the same kind of entry: TCP is found through the alias of
  // tcp, 17 through the protocol number and 443 through the port. The netgroup prints one block
  // for each of its five members, all from the single -z option.
  EXPECT_EQ(run.out,
            network_block("office", "0.192.0.2") +
                network_block("private-a", "0.0.0.10") +
                network_block("office", "0.192.0.2") +
                entry_block("tcp", {"TCP"}, "Protocol Number: 6\n") +
                entry_block("udp", {"UDP"}, "Protocol Number: 17\n") +
                entry_block("domain", {"nameserver"},
                            "Port: 53\nProtocol: \"tcp\"\n") +
                entry_block("https", {}, "Port: 443\nProtocol: \"tcp\"\n") +
                "ntp -- NONE\n" +  // a udp service only
                member_block("www", "(null)", "(null)") +
                member_block("mail", "(null)", "office") +
                member_block("files", "(null)", "office") +
                member_block("files", "bob", "office") +
                member_block("gateway", "alice", "office") + networks +
                networks);
  EXPECT_EQ(run.err, "");
}

TEST_F(Lookupprobe, UsersComeFromThePlatformDatabase) {
  // The record lies in storage owned by the C library, which a later getpw call may overwrite. The
  // expected text and the arguments are therefore taken from it before anything else looks up a
  // user here.
  const passwd* me = getpwuid(getuid());
  ASSERT_NE(me, nullptr);
  const std::string block = "++++\nName: \"" + std::string(me->pw_name) +
                            "\"\nUid: " + std::to_string(me->pw_uid) +
                            "\nGid: " + std::to_string(me->pw_gid) +
                            "\nPassword: \"" + me->pw_passwd + "\"\nGecos: \"" +
                            me->pw_gecos + "\"\nDir: \"" + me->pw_dir +
                            "\"\nShell: \"" + me->pw_shell + "\"\n----\n";
  const ProgramRun run =
      run_program(NSW_LOOKUPPROBE_PATH,
                  {"-u", me->pw_name, "-u", std::to_string(me->pw_uid)});
  EXPECT_EQ(run.exit_status, 0);
  // Lookup by name and lookup by number must give the same entry, although ETC points at the
  // sample directory.
  EXPECT_EQ(run.out, block + block);
}

struct ProbeCase {
  std::vector<std::string> args;
  int exit_status;
  std::string out;
};

// Options are taken strictly in order: "Huh?" ends the run, and so does the
// first word that is not an option.
TEST_F(Lookupprobe, UnknownOptionsEndTheRunWithHuh) {
  const std::string localhost =
      host_block("localhost", {"loopback"}, "127.0.0.1");
  // What was printed before an unknown option stays in the output: the third case shows one
  // localhost block, then Huh?, and the second -h is not reached. An -h without its value counts
  // as an unknown option. A plain word ends the options with status 0, so the -x behind it goes
  // unnoticed.
  const ProbeCase cases[] = {
      {{}, 0, ""},
      {{"-x", "-h", "localhost"}, 1, "Huh?\n"},
      {{"-h", "localhost", "-a", "anything", "-h", "localhost"},
       1,
       localhost + "Huh?\n"},
      {{"-h"}, 1, "Huh?\n"},
      {{"-h", "localhost", "word", "-x"}, 0, localhost},
  };
  for (const ProbeCase& c : cases) {
    const ProgramRun run = run_program(NSW_LOOKUPPROBE_PATH, c.args);
    EXPECT_EQ(run.exit_status, c.exit_status)
        << ::testing::PrintToString(c.args);
    EXPECT_EQ(run.out, c.out) << ::testing::PrintToString(c.args);
  }
}

TEST_F(Lookupprobe, OutputThatCannotBeWrittenFails) {
  // Writes to /dev/full fail with a full-device error on Linux. The lookup itself succeeds, so
  // only the failed output can turn the status into 1.
  const ProgramRun run =
      run_program(NSW_LOOKUPPROBE_PATH, {"-h", "localhost"}, "/dev/full");
  EXPECT_EQ(run.exit_status, 1);
}

// Its verb table has no connection verb, so no server can be made.
TEST(Ctlprobe, ReportsThatNoServerCanBeMade) {
  const ProgramRun run = run_program(NSW_CTLPROBE_PATH);
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.out, "");
  // The message has no newline at its end, and the exact comparison relies on that.
  EXPECT_EQ(run.err, "logger: ctl_server: no connection verb found");
}

}  // namespace
