// nswlookup on a copy of sample/etc that asks only the local files: the
// entries it prints, its exit statuses and usage errors, --etc, and
// --check on the sample, on a broken copy and on the host's own files.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <nsw/version.h>
#include "tests/common/host_files.h"
#include "tests/common/own_netns.h"
#include "tests/common/program_run.h"
#include "tests/common/test_util.h"

namespace nsw::test {
namespace {

// Runs nswlookup as a separate process for each case and compares its output, error text and exit
// status with what is expected. One fixture builds a private directory from the sample's databases
// and points ETC at it; the other hands a directory to the program with --etc. The fixture is
// built anew for every test, so a test may rewrite irs.conf or resolv2 before it starts the
// program without touching the next test. The last test leaves these directories aside: it works
// on the host's own files, and skips itself where the host does not allow that.
const std::string kSample = NSW_SAMPLE_ETC;

// The variables that would change what is read or looked up, unset.
class QuietEnvironment : public testing::Test {
 protected:
  // LOCALDOMAIN would replace the search list and RES_OPTIONS would change the resolver's options,
  // both of which --check prints. HOSTALIASES could turn a looked-up name into another one. As
  // base-class members these are in force before a derived fixture's own members are built.
  ScopedEnv localdomain_{"LOCALDOMAIN", std::nullopt};
  ScopedEnv res_options_{"RES_OPTIONS", std::nullopt};
  ScopedEnv aliases_{"HOSTALIASES", std::nullopt};
  ScopedEnv hes_domain_{"HES_DOMAIN", std::nullopt};
};

// ETC: the sample's databases, rules that name only the local files, and
// a name server nobody listens on (never asked).
class Nswlookup : public QuietEnvironment {
 protected:
  // irs.conf and resolv2 are written here and not copied, because the sample's own rules ask the
  // DNS first for hosts and networks.
  Nswlookup() {
    for (const char* file :
         {"hosts", "networks", "protocol", "services", "netgroup"}) {
      // copy_file throws when the source is missing or the target exists, so an incomplete sample
      // fails the test at once and does not show up later as a key that was not found.
      std::filesystem::copy_file(kSample + "/" + file, dir_.path() / file);
    }
    // With "local" as the only source, a missing key is a definite "not found" (exit status 2). A
    // DNS rule here could turn it into a temporary failure (3).
    dir_.write("irs.conf",
               "hosts local\nnetworks local\nprotocols local\n"
               "services local\nnetgroup local\n");
    dir_.write("resolv2", "nameserver 127.0.0.70\n");
  }

  // The directory is not passed on the command line: the program finds it through the ETC variable
  // that etc_ has set in this process.
  static ProgramRun lookup(std::vector<std::string> args) {
    return run_program(NSW_NSWLOOKUP_PATH, std::move(args));
  }

  // Must stay declared before etc_, whose initializer reads dir_.path(). Destruction runs the
  // other way round, so the directory outlives the variable that names it.
  TempDir dir_;
  ScopedEnv etc_{"ETC", dir_.path().string()};
};

// The rows are filled in by position, so the order of these fields is part of the table below.
struct LookupCase {
  std::vector<std::string> args;
  std::string out;
  // 0 when every key was found, 2 as soon as one was not, even if others were printed.
  int status;
};

// Entries come out in the order of the keys, and a missing key leaves no line. In the services row
// five keys give four lines: "domain" alone finds the tcp entry, "domain/udp" the udp one, and
// "ntp/tcp" finds nothing because ntp is listed for udp only, hence status 2.
TEST_F(Nswlookup, PrintsOneEntryALineAndSaysWhetherEveryKeyWasFound) {
  // The expected text includes the padding: addresses in the hosts map fill 16 columns, names in
  // the other maps 22. Network "10" is completed to four parts before it is printed, while
  // "1.2.3.4.5" has a part too many and matches nothing. Port 70000 is above 65535 and counts as a
  // key that was not found, not as a usage error.
  const LookupCase cases[] = {
      {{"hosts", "localhost", "gateway"},
       "127.0.0.1       localhost loopback\n"
       "192.0.2.10      gateway.office.example gateway gw router\n",
       0},
      // By address; a name with only an IPv6 address is asked for that.
      {{"hosts", "192.0.2.30", "ip6-localhost"},
       "192.0.2.30      mail.office.example mail mailhost smtp\n"
       "::1             localhost6 ip6-localhost ip6-loopback\n",
       0},
      {{"hosts", "nosuch.example", "gw"},
       "192.0.2.10      gateway.office.example gateway gw router\n",
       2},
      {{"ahosts", "mail"}, "192.0.2.30      STREAM mail.office.example\n", 0},
      {{"ahosts", "nosuch.example"}, "", 2},
      {{"networks", "office", "10", "198.51.100.0", "1.2.3.4.5", "nosuch"},
       "office                192.0.2.0\n"
       "private-a             10.0.0.0\n"
       "lab                   198.51.100.0\n",
       2},
      {{"protocols", "TCP", "17"},
       "tcp                   6 TCP\nudp                   17 UDP\n",
       0},
      {{"services", "domain", "domain/udp", "80", "123/udp", "ntp/tcp"},
       "domain                53/tcp nameserver\n"
       "domain                53/udp nameserver\n"
       "http                  80/tcp www www-http\n"
       "ntp                   123/udp\n",
       2},
      {{"services", "70000"}, "", 2},
      {{"netgroup", "printers", "nosuch"},
       "printers              (print,,office)\n",
       2},
      // Without keys: the whole map (IPv6 hosts only with "inet6").
      {{"protocols"},
       "ip                    0 IP\nicmp                  1 ICMP\n"
       "igmp                  2 IGMP\ntcp                   6 TCP\n"
       "udp                   17 UDP\nipv6                  41 IPv6\n"
       "ipv6-icmp             58 IPv6-ICMP\nsctp                  132 SCTP\n",
       0},
      {{"networks"},
       "loopback              127.0.0.0\noffice                192.0.2.0\n"
       "lab                   198.51.100.0\n"
       "documentation         203.0.113.0\nprivate-a             10.0.0.0\n"
       "link-local            169.254.0.0\n",
       0},
  };
  // The first and last argument label a failure, which is enough to tell the rows apart. Every row
  // needs at least the map name, since args[0] is read without a check.
  for (const LookupCase& c : cases) {
    const ProgramRun run = lookup(c.args);
    EXPECT_EQ(run.out, c.out) << c.args[0] << " " << c.args.back();
    EXPECT_EQ(run.exit_status, c.status) << c.args[0] << " " << c.args.back();
    // A key that is not found is reported by the exit status alone; error text is expected only
    // for usage errors and temporary failures.
    EXPECT_EQ(run.err, "") << c.args[0] << " " << c.args.back();
  }
  // Each entry takes one line, so counting newlines counts entries. The sample's IPv6 host, which
  // the table above finds by name, is not among these six.
  const ProgramRun hosts = lookup({"hosts"});
  EXPECT_EQ(hosts.exit_status, 0);
  EXPECT_EQ(std::count(hosts.out.begin(), hosts.out.end(), '\n'), 6);
}

// Status 1 keeps a wrong command line apart from a key that was not found (2) and a temporary
// failure (3). The rows cover a missing or unknown map, a map that needs keys, an unknown option,
// --etc with no directory or an empty one, and --check followed by a map.
TEST_F(Nswlookup, UsageErrorsExitOne) {
  const std::vector<std::string> cases[] = {
      {},
      {"passwd", "root"},
      {"netgroup"},  // a netgroup cannot be listed
      {"--bogus", "hosts"},
      {"--etc"},
      {"--etc", "", "hosts"},
      {"--check", "hosts"},
  };
  for (const std::vector<std::string>& args : cases) {
    const ProgramRun run = lookup(args);
    // The first row has no arguments, so args[0] may be read only after the test for empty.
    EXPECT_EQ(run.exit_status, 1) << (args.empty() ? "" : args[0]);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("usage: nswlookup"), std::string::npos);
  }
  // Help that was asked for goes to standard output with status 0, whereas the same usage text
  // after an error goes to standard error. 16 is the length of "usage: nswlookup".
  const ProgramRun help = lookup({"--help"});
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_EQ(help.out.substr(0, 16), "usage: nswlookup");
  EXPECT_EQ(lookup({"--version"}).out,
            std::string("nswlookup (nsw) ") + NSW_VERSION_STRING + "\n");
}

// --etc wins over ETC.
TEST_F(Nswlookup, EtcOptionNamesTheDirectory) {
  // This directory has a rule for hosts but no hosts file, so "gw" cannot be found through it. The
  // first run's status 2 proves that ETC now points here; only then does the second run show that
  // --etc overrides it.
  TempDir elsewhere;
  elsewhere.write("irs.conf", "hosts local\n");
  const ScopedEnv etc("ETC", elsewhere.path().string());
  EXPECT_EQ(lookup({"hosts", "gw"}).exit_status, 2);
  EXPECT_EQ(lookup({"--etc", dir_.path().string(), "hosts", "gw"}).out,
            "192.0.2.10      gateway.office.example gateway gw router\n");
}

// The only name server refuses at once (nothing listens): a temporary
// failure, which outweighs a key that was not found.
TEST_F(Nswlookup, ANameServerThatDoesNotAnswerIsATemporaryFailure) {
  // "continue" lets the search go on to the local file after the DNS has failed. So "gw" is still
  // found, while "nosuch.example" is in no file and the DNS could not say whether it exists: the
  // result is 3 and not 2.
  dir_.write("irs.conf", "hosts dns continue\nhosts local\n");
  dir_.write("resolv2", "nameserver 127.0.0.70\noptions attempts:1\n");
  const ProgramRun run = lookup({"hosts", "gw", "nosuch.example"});
  EXPECT_EQ(run.exit_status, 3);
  // The key that was found is printed although the run as a whole fails. Only the undecided key is
  // named in the error text.
  EXPECT_EQ(run.out,
            "192.0.2.10      gateway.office.example gateway gw router\n");
  EXPECT_EQ(run.err,
            "nswlookup: nosuch.example: temporary failure, try again\n");
}

// --- --check ---

class NswlookupCheck : public QuietEnvironment {
 protected:
  // This fixture does not set ETC itself, so each test has to name its directory here.
  static ProgramRun check(const std::string& etc) {
    return run_program(NSW_NSWLOOKUP_PATH, {"--etc", etc, "--check"});
  }
};

// Servers of either family are shown as their lines would give them
// (the port only where it is not 53), and the EDNS0 options with them.
TEST_F(NswlookupCheck, ServersOfEitherFamilyAndEdns0) {
  // The "#54" form of a port is accepted on input but shown as ":54". An IPv6 address gets
  // brackets only when a port follows, since the port could not be told from the address
  // otherwise.
  TempDir dir;
  dir.write("irs.conf", "hosts local\n");
  dir.write("hosts", "127.0.0.1 localhost\n");
  dir.write("resolv2",
            "nameserver [::1]:5353\nnameserver ::1\n"
            "nameserver 127.0.0.1#54\noptions edns0 edns-payload:1400\n");
  const ProgramRun run = check(dir.path().string());
  EXPECT_EQ(run.exit_status, 0) << run.out;
  EXPECT_NE(run.out.find("resolver:\n"
                         "  nameserver [::1]:5353\n"
                         "  nameserver ::1\n"
                         "  nameserver 127.0.0.1:54\n"),
            std::string::npos)
      << run.out;
  // The leading space and the closing newline pin these two options to the end of their line, with
  // the payload size shown as configured.
  EXPECT_NE(run.out.find(" edns0 edns-payload:1400\n"), std::string::npos)
      << run.out;
}

// A note about a line would follow the heading of its file, so comparing the whole output also
// proves that there are no notes.
TEST_F(NswlookupCheck, TheSampleIsClean) {
  const ProgramRun run = check(kSample);
  EXPECT_EQ(run.exit_status, 0);
  std::string files;
  for (const char* file : {"irs.conf", "resolv2", "hosts", "networks",
                           "protocol", "services", "netgroup", "hesiod.conf"}) {
    // One heading for each file, in the order in which the check goes through them. The expected
    // text depends on this order.
    files += std::string(file) + ": " + kSample + "/" + file + "\n";
  }
  EXPECT_EQ(run.out, files +
                         "rules:\n"
                         "  services local\n"
                         "  protocols local\n"
                         "  hosts dns continue\n"
                         "  hosts local\n"
                         "  networks dns continue\n"
                         "  networks local\n"
                         "  netgroup local\n"
                         "resolver:\n"
                         "  nameserver 127.0.0.1\n"
                         "  domain office.example\n"
                         "  search office.example example.net\n"
                         "  sortlist 192.0.2.0/255.255.255.0 "
                         "198.51.100.0/255.255.255.0\n"
                         "  options ndots:1 timeout:2 attempts:2\n");
  EXPECT_EQ(run.err, "");
}

// Every reader's notes at once, each with its file and line; a file that
// is not a regular file cannot be read, and one no rule needs is not read.
TEST_F(NswlookupCheck, ABrokenCopySaysWhatIsPassedOverAndWhy) {
  // The faults are spread so that each reader has something to say and the order of the notes is
  // fixed by file and line. The rules and resolver sections at the end then show what is left in
  // force after the faulty parts have been passed over.
  TempDir dir;
  dir.write("irs.conf",
            "# rules\n"
            "hosts local contine\n"
            "hots local\n"
            "hosts lcoal\n"
            "passwd local\n"
            "hosts nis\n"
            "netgroup\n"
            "networks local\n"
            "protocols local\n"
            "services local merge\n"
            "netgroup local\n");
  dir.write("resolv2",
            "domain office.example\n"
            "nameserver 127.0.0.70\n"
            "nameserver bad\n"
            "options ndots:20 trust-ad\n"
            "sortlist 10.0.0.0/xx bogus\n"
            "nameservr 127.0.0.71\n"
            "\n"
            " search example.net\n"
            "domain\n");
  // A directory in the place of the hosts file exists but cannot be read as one, which gives the
  // "Invalid argument" note and not "not found".
  std::filesystem::create_directory(dir.path() / "hosts");
  dir.write("networks", "loopback 127\nbogus 300.1\nalone\n");
  dir.write("protocol", "tcp 6 TCP\nxtp xyz\n");
  // A port is kept in 16 bits: 70000 - 65536 = 4464, the number the note reports. That entry is
  // still used, while "bar" is dropped because its port names no protocol.
  dir.write("services", "domain 53/udp\nfoo 70000/tcp\nbar 22\n");
  // "loop" and "other" include each other, so each gets its own note. A "#" after the start of a
  // line does not begin a comment here: it is taken for the name of a group, which does not exist.
  // "(h1,u1)" has two fields where a triple needs three.
  dir.write("netgroup",
            "admins (a,b,c)\n"
            "broken (h1,u1)\n"
            "loop other\n"
            "other loop\n"
            "empty\n"
            "commented admins # the admins\n"
            "admins (d,e,f)\n");
  // No rule names a source that needs this file, so the check says it was not read and its content
  // plays no part.
  dir.write("hesiod.conf", "lhz=.ns\n");
  const std::string at = dir.path().string() + "/";
  const ProgramRun run = check(dir.path().string());
  // Any such note makes the check fail, even where the rest of the configuration remains usable.
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(
      run.out,
      "irs.conf: " + at + "irs.conf\n" +  //
          at + "irs.conf:2: unknown option \"contine\": ignored\n" + at +
          "irs.conf:3: unknown map \"hots\": the line is ignored\n" + at +
          "irs.conf:4: unknown source \"lcoal\": the line is ignored\n" + at +
          "irs.conf:5: no source serves the map \"passwd\": the rule is "
          "refused\n" +
          at +
          "irs.conf:6: the source \"nis\" does not exist here: the rule is "
          "refused\n" +
          at +
          "irs.conf:7: no source after \"netgroup\": the line is ignored\n" +
          "resolv2: " + at + "resolv2\n" +  //
          at +
          "resolv2:3: name server \"bad\" is not an address: the line "
          "is ignored\n" +
          at + "resolv2:4: option \"ndots:20\" is above 15: 15 is used\n" + at +
          "resolv2:4: unknown option \"trust-ad\": ignored\n" +  //
          at +
          "resolv2:5: sortlist mask \"xx\" is not an address: the natural "
          "mask is used\n" +
          at +
          "resolv2:5: sortlist entry \"bogus\" is not an address: ignored\n" +
          at +
          "resolv2:6: unknown keyword \"nameservr\": the line is ignored\n" +
          at +
          "resolv2:8: \"search\" does not start the line: the line is "
          "ignored\n" +
          at + "resolv2:9: \"domain\" without a value: the line is ignored\n" +
          "hosts: " + at + "hosts: cannot be read: Invalid argument\n" +
          "networks: " + at + "networks\n" +  //
          at +
          "networks:2: \"300.1\" is not a network number: the line is "
          "ignored\n" +
          at +
          "networks:3: no network number after \"alone\": the line is "
          "ignored\n" +
          "protocol: " + at + "protocol\n" +  //
          at +
          "protocol:2: protocol number \"xyz\" is not a number: read as "
          "0\n" +
          "services: " + at + "services\n" +  //
          at + "services:2: port 70000 is out of range: read as 4464\n" + at +
          "services:3: no \"/protocol\" after the port \"22\": the line "
          "is ignored\n" +
          "netgroup: " + at + "netgroup\n" +  //
          at +
          "netgroup:2: the group \"broken\" has no members: \"(h1,u1)\" in "
          "the group \"broken\" is not a (host,user,domain) triple\n" +
          at +
          "netgroup:3: the group \"loop\" has no members: \"loop\" "
          "includes itself\n" +
          at +
          "netgroup:4: the group \"other\" has no members: \"other\" "
          "includes itself\n" +
          at +
          "netgroup:5: no members after the group \"empty\": the line "
          "is ignored\n" +
          at +
          "netgroup:6: the group \"commented\" has no members: it includes "
          "\"#\", which no line defines\n" +
          at +
          "netgroup:7: the group \"admins\" is defined again: only line "
          "1 counts\n" +
          "hesiod.conf: " + at +
          "hesiod.conf: not read (no rule asks for "
          "it)\n" +
          "rules:\n"
          "  hosts local\n"
          "  networks local\n"
          "  protocols local\n"
          "  services local merge\n"
          "  netgroup local\n"
          "resolver:\n"
          "  nameserver 127.0.0.70\n"
          "  domain office.example\n"
          "  search office.example\n"
          "  sortlist 10.0.0.0/255.0.0.0\n"
          "  options ndots:15 timeout:5 attempts:2\n");
}

// With no ETC and no files of nsw's own, the host's files answer and the
// check names them. In a network namespace of its own: the server of the
// host's resolv.conf must never be asked, and cannot be reached there, so
// the DNS is passed over.
TEST_F(NswlookupCheck, WithoutEtcTheHostsOwnFilesAreRead) {
  // The expected address is taken from the host's own file, because hosts may differ in what they
  // list for localhost.
  const std::string address = host_hosts_address("localhost");
  if (address.empty()) {
    GTEST_SKIP() << "the host's hosts file names no IPv4 localhost";
  }
  const std::string etc = fixed_etc();
  // If one of these names exists in the fixed directory, nsw has files of its own there, and the
  // fallback to the host's files would not be what is tested.
  for (const char* own : {"irs.conf", "resolv2", "protocol"}) {
    if (std::filesystem::exists(etc + "/" + own)) {
      GTEST_SKIP() << etc << "/" << own << " exists: not a host without nsw";
    }
  }
  const ScopedEnv no_etc("ETC", std::nullopt);
  // The function hands back a single string, so the status and both outputs are joined with "|"
  // and taken apart below, where the expectations are checked.
  const auto outcome = in_network_namespace_of_its_own([] {
    const ProgramRun found =
        run_program(NSW_NSWLOOKUP_PATH, {"hosts", "localhost"});
    const ProgramRun checked = run_program(NSW_NSWLOOKUP_PATH, {"--check"});
    return std::to_string(found.exit_status) + "|" + found.out + "|" +
           checked.out;
  });
  if (!outcome) {
    GTEST_SKIP() << "no network namespace of its own can be made";
  }
  // The search starts at 2 to pass over the bar after a one-digit status: in "0|...|..." the first
  // bar is at index 1 and the next one ends the lookup's output. A longer status would fail the
  // comparison with "0|".
  const std::size_t bar = outcome->find('|', 2);
  // Without a second bar the positions computed below would be meaningless, so the test stops
  // here.
  ASSERT_NE(bar, std::string::npos);
  EXPECT_EQ(outcome->substr(0, 2), "0|");
  // The dots of the address are escaped so that they match only dots. The space or newline
  // required after "localhost" keeps a longer name such as "localhost6" from matching.
  EXPECT_TRUE(std::regex_search(
      outcome->substr(2, bar - 2),
      std::regex("^" + std::regex_replace(address, std::regex("\\."), "\\.") +
                 " +localhost( |\n)")))
      << outcome->substr(2, bar - 2);
  const std::string check = outcome->substr(bar + 1);
  // A missing irs.conf is reported but does not stop the lookup above: built-in rules take its
  // place.
  EXPECT_NE(check.find("irs.conf: " + etc + "/irs.conf: not found\n"),
            std::string::npos)
      << check;
  EXPECT_NE(check.find("hosts: " + etc + "/hosts\n"), std::string::npos)
      << check;
  // The heading keeps nsw's name for the file while the path shows the one really read. A host may
  // have no resolv.conf, hence the condition.
  if (std::filesystem::exists(etc + "/resolv.conf")) {
    EXPECT_NE(check.find("resolv2: " + etc + "/resolv.conf\n"),
              std::string::npos)
        << check;
  }
  // The same fallback from "protocol" to the host's "protocols".
  if (std::filesystem::exists(etc + "/protocols")) {
    EXPECT_NE(check.find("protocol: " + etc + "/protocols\n"),
              std::string::npos)
        << check;
  }
}

}  // namespace
}  // namespace nsw::test
