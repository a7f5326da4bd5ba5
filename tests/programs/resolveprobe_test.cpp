// resolveprobe: the hints block and the byte dump of every record, the
// error line, the options' order and the usage text.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "tests/common/program_run.h"
#include "tests/common/test_util.h"

namespace nsw::test {
namespace {

// Runs the resolveprobe program against a private configuration and compares its exit status,
// standard output and standard error with literal texts. The fixture writes the lookup files into
// a temporary directory and points ETC there before a test body starts. Two tests hand tables of
// ProbeCase rows to expect_runs, which starts the program afresh for each row, so no state passes
// between rows. The last test calls run_program itself, to send the output to a device that
// refuses it.
const char kUsage[] =
    "usage:\t-h <hostname>\n"
    "\t-s <service>\n"
    "\t-p AI_PASSIVE\n"
    "\t-c AI_CANONNAME\n"
    "\t-n AI_NUMERICHOST\n"
    "\t-4 AF_INET4\n"
    "\t-6 AF_INET6\n"
    "\t-l AF_LOCAL\n"
    "\t-u IPPROTO_UDP\n"
    "\t-t IPPROTO_TCP\n"
    "\t-S SOCK_STREAM\n"
    "\t-D SOCK_DGRAM\n"
    "\t-R SOCK_RAW\n"
    "\t-M SOCK_RDM\n"
    "\t-P SOCK_SEQPACKET\n";

// The files of sample/etc, without the DNS.
class Resolveprobe : public ::testing::Test {
 protected:
  // The members are built before this body runs, so the directory exists when the files go in.
  // With only "local" in irs.conf for hosts and services, a name missing from hosts fails without
  // a question to the server in resolv2.
  Resolveprobe() {
    dir_.write("hosts", "127.0.0.1 localhost loopback\n");
    dir_.write("services", "smtp 25/tcp mail\n");
    dir_.write("irs.conf", "hosts local\nservices local\n");
    dir_.write("resolv2", "nameserver 127.0.0.81\n");
  }

  // Must be declared before etc_, whose initialiser reads its path; members are destroyed in
  // reverse, so etc_ also goes first.
  TempDir dir_;
  ScopedEnv etc_{"ETC", dir_.path().string()};
  // The expected texts must not depend on what these two variables hold in the shell that runs the
  // tests.
  ScopedEnv net_order_{"NET_ORDER", std::nullopt};
  ScopedEnv res_options_{"RES_OPTIONS", std::nullopt};
};

// The arguments leave out the program's path, which expect_runs passes separately.
struct ProbeCase {
  std::vector<std::string> args;
  int exit_status;
  std::string out;
};

// Every output line goes to standard output; nothing to standard error.
template <std::size_t N>
void expect_runs(const ProbeCase (&cases)[N]) {
  // The checks do not stop the loop, so one failing row does not hide the rest; the printed
  // arguments tell which row failed.
  for (const ProbeCase& c : cases) {
    const ProgramRun run = run_program(NSW_RESOLVEPROBE_PATH, c.args);
    const std::string args = ::testing::PrintToString(c.args);
    EXPECT_EQ(run.exit_status, c.exit_status) << args;
    EXPECT_EQ(run.out, c.out) << args;
    EXPECT_EQ(run.err, "") << args;
  }
}

TEST_F(Resolveprobe, PrintsTheHintsAndEveryRecord) {
  const std::string localhost_v4 =
      "0x020000507f0000010000000000000000\n"
      "2.0.0.80.127.0.0.1.0.0.0.0.0.0.0.0\n"
      "...P............\n";
  const ProbeCase cases[] = {
      {{"-h", "127.0.0.1", "-s", "80", "-S"},
       0,
       "Hints:\nflags:\nfamily: 0, socktype: 1, protocol: 0\n"
       "Answer:\nflags:\nfamily: 2, socktype: 1, protocol: 0\n"
       "canonname: --none--\naddrlen: 16\n" +
           localhost_v4},
      // Later options of a kind win; -l only says it is not supported.
      {{"-h", "localhost", "-6", "-4", "-D", "-S", "-u", "-t", "-c", "-l", "-s",
        "http", "-s", "80"},
       0,
       "AF_LOCAL not supported\n"
       "Hints:\nflags: AI_CANONNAME\nfamily: 2, socktype: 1, protocol: 6\n"
       "Answer:\nflags:\nfamily: 2, socktype: 1, protocol: 0\n"
       "canonname: \"localhost\"\naddrlen: 16\n" +
           localhost_v4},
      // Passive: IPv6 first, and the hints' protocol in both records.
      {{"-p", "-c", "-n", "-s", "mail", "-t"},
       0,
       "Hints:\nflags: AI_PASSIVE AI_CANONNAME AI_NUMERICHOST\n"
       "family: 0, socktype: 0, protocol: 6\n"
       "Answer:\nflags:\nfamily: 10, socktype: 1, protocol: 6\n"
       "canonname: --none--\naddrlen: 28\n"
       "0x0a000019000000000000000000000000000000000000000000000000\n"
       "10.0.0.25.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0\n"
       "............................\n"
       "flags:\nfamily: 2, socktype: 1, protocol: 6\n"
       "canonname: --none--\naddrlen: 16\n"
       "0x02000019000000000000000000000000\n"
       "2.0.0.25.0.0.0.0.0.0.0.0.0.0.0.0\n"
       "................\n"},
      // Printable bytes show as themselves.
      {{"-h", "::ffff:65.66.126.127", "-6", "-n", "-R", "-s", "16706"},
       0,
       "Hints:\nflags: AI_NUMERICHOST\nfamily: 10, socktype: 3, protocol: 0\n"
       "Answer:\nflags:\nfamily: 10, socktype: 3, protocol: 0\n"
       "canonname: --none--\naddrlen: 28\n"
       "0x0a0041420000000000000000000000000000ffff41427e7f00000000\n"
       "10.0.65.66.0.0.0.0.0.0.0.0.0.0.0.0.0.0.255.255.65.66.126.127.0.0.0.0\n"
       "..AB................AB~.....\n"},
  };
  expect_runs(cases);
}

TEST_F(Resolveprobe, ErrorsPrintTheirTextAndUnknownOptionsTheUsage) {
  // A failed lookup still exits with 0; the rows that end in the usage text exit with 1. In the
  // "-l -h" row -h has no argument, and the line for -l is already out by then. Port 70000 is
  // above the 16-bit limit of 65535.
  const ProbeCase cases[] = {
      {{}, 0, "name or service is not known\n"},
      {{"-h", "127.0.0.1", "-s", "80"}, 0, "ai_socktype not supported\n"},
      // A name that does not exist (HOST_NOT_FOUND) is EAI_NONAME.
      {{"-h", "nosuch", "-S"}, 0, "name or service is not known\n"},
      {{"-h", "127.0.0.1", "-s", "70000", "-D"},
       0,
       "service not supported for ai_socktype\n"},
      {{"-x"}, 1, kUsage},
      {{"-l", "-h"}, 1, std::string("AF_LOCAL not supported\n") + kUsage},
      // The first word that is not an option ends them.
      {{"-s", "smtp", "word", "-x"},
       0,
       "Hints:\nflags:\nfamily: 0, socktype: 0, protocol: 0\n"
       "Answer:\nflags:\nfamily: 2, socktype: 1, protocol: 0\n"
       "canonname: --none--\naddrlen: 16\n"
       "0x020000197f0000010000000000000000\n"
       "2.0.0.25.127.0.0.1.0.0.0.0.0.0.0.0\n"
       "................\n"
       "flags:\nfamily: 10, socktype: 1, protocol: 0\n"
       "canonname: --none--\naddrlen: 28\n"
       "0x0a000019000000000000000000000000000000000000000100000000\n"
       "10.0.0.25.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.1.0.0.0.0\n"
       "............................\n"},
  };
  expect_runs(cases);
}

TEST_F(Resolveprobe, OutputThatCannotBeWrittenFails) {
  // Writing to /dev/full fails with "no space left". The arguments are those of a row that exits
  // with 0 above, so the status here comes from the output alone.
  const ProgramRun run =
      run_program(NSW_RESOLVEPROBE_PATH, {"-h", "127.0.0.1", "-s", "80", "-S"},
                  "/dev/full");
  EXPECT_EQ(run.exit_status, 1);
}

}  // namespace
}  // namespace nsw::test
