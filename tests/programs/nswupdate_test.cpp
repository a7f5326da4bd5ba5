// nswupdate against knotd (127.0.0.105: a zone anyone may update, one that
// takes only updates signed with a key): commands from a file, the changes
// checked with nswquery, the key kept out of sight, and the exit statuses.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <nsw/version.h>
#include "tests/common/knot_server.h"
#include "tests/common/program_run.h"
#include "tests/common/test_util.h"

namespace nsw::test {
namespace {

// Feeds files of commands to nswupdate and then asks the same server with nswquery whether the
// records really changed, so the program's own report is not the only evidence. One server serves
// all the tests of the suite and keeps what they change. Tests therefore use record names of their
// own, and a new test should do the same.
constexpr const char* kKnot = "127.0.0.105";
constexpr const char* kNobody = "127.0.0.106";  // nothing listens here
// Both the name of the key and, in the server's set-up, the permission to update the locked zone.
// The closing dot is part of the text that "show" prints.
constexpr const char* kKeyName = "tool.key.test.";
constexpr const char* kSecret = "dG1tfGXfXXEtWLPaNh3bKEQtLOR1SSQ8vf==";

// The names are relative, so one text serves both zones: "ns1" becomes ns1.tool.test in one and
// ns1.locked.test in the other. "old" is there to be deleted by a test.
std::string zone_text() {
  return std::string(
             "$TTL 300\n@ SOA ns1 hostmaster 1 3600 600 86400 300\n"
             "@ NS ns1\nns1 A ") +
         kKnot + "\nold A 192.0.2.1\n";
}

class Nswupdate : public testing::Test {
 protected:
  // Runs once before the first test of the suite. The last field of each zone says who may update
  // it: "*" stands for anyone, a key name for the holder of that key.
  static void SetUpTestSuite() {
    knot_ = new KnotServer(kKnot,
                           {{"tool.test", zone_text(), "*"},
                            {"locked.test", zone_text(), kKeyName}},
                           {{kKeyName, "hmac-sha256", kSecret}});
  }
  static void TearDownTestSuite() {
    delete knot_;
    knot_ = nullptr;
  }

  // The path of the command file goes last, after any options, as the usage line demands. The
  // configured server is the test server, so commands without a "server" line end up there as
  // well.
  ProgramRun update(const std::string& commands,
                    std::vector<std::string> args = {}) {
    dir_.write("resolv2", std::string("nameserver ") + kKnot +
                              "\noptions timeout:1 attempts:1\n");
    args.push_back(dir_.write("commands", commands).string());
    return run_program(NSW_NSWUPDATE_PATH, std::move(args));
  }
  // Returns the bare data, one record a line. An empty string means that nothing was printed,
  // which is how the tests recognize a deleted or refused record.
  std::string ask(const std::string& name, const char* type = "A") {
    return run_program(NSW_NSWQUERY_PATH,
                       {std::string("@") + kKnot, "+short", "-t", type, name})
        .out;
  }

  // Static because the set-up of the suite runs before any fixture object exists.
  static KnotServer* knot_;
  TempDir dir_;
  ScopedEnv etc_{"ETC", dir_.path().string()};
  ScopedEnv localdomain_{"LOCALDOMAIN", std::nullopt};
  ScopedEnv res_options_{"RES_OPTIONS", std::nullopt};
};

KnotServer* Nswupdate::knot_ = nullptr;

TEST_F(Nswupdate, AddsAndDeletes) {
  // Three changes to the same zone count as one zone in the report. The class may be given or left
  // out, and the quotes keep "made by" together as one string of the TXT record.
  ProgramRun run = update(
      "update add new.tool.test 600 A 192.0.2.7\n"
      "update add new.tool.test 600 IN TXT \"made by\" nswupdate\n"
      "update delete old.tool.test A\n"
      "send\n");
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.out, "1 of 1 zone updated\n");
  EXPECT_EQ(ask("new.tool.test"), "192.0.2.7\n");
  EXPECT_EQ(ask("new.tool.test", "TXT"), "\"made by\" \"nswupdate\"\n");
  EXPECT_EQ(ask("old.tool.test"), "");
  // The end of the input sends what is left.
  run = update(
      "prereq yxrrset new.tool.test A 192.0.2.7\n"
      "delete new.tool.test A 192.0.2.7\n");
  // The prerequisite asks for the very record that the first run added, so this run can succeed
  // only after that one. It also shows that the word "update" may be left out.
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(ask("new.tool.test"), "");
}

TEST_F(Nswupdate, RefusedUpdates) {
  // The zone does contain ns1, so the prerequisite fails, and the server then applies none of the
  // message: the record after it must not appear.
  ProgramRun run = update(
      "prereq nxdomain ns1.tool.test\nadd never.tool.test 60 A 192.0.2.8\n");
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.out, "0 of 1 zone updated\n");
  EXPECT_EQ(ask("never.tool.test"), "");
  // Named server and zone: one message, whose answer is reported.
  run = update(std::string("server ") + kKnot +
               "\nzone locked.test\nadd x.locked.test 60 A 192.0.2.9\n"
               "send\nanswer\n");
  // The zone takes only signed updates and no key was given. "answer" prints the server's reply,
  // which is where the status line checked below comes from.
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_NE(run.out.find("update of locked.test: NOTAUTH\n"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("status: NOTAUTH"), std::string::npos) << run.out;
}

// The key from a key file signs the update; "show" names the key but
// never prints its secret, which also stays off the command line.
TEST_F(Nswupdate, KeyFromAFile) {
  // A line that starts with ";" is a comment in the key file. The key line gives the algorithm and
  // the name joined by a colon, then the secret.
  const std::string key_file =
      dir_.write("update.key",
                 std::string("; the tool's key\nkey hmac-sha256:") + kKeyName +
                     " " + kSecret + "\n")
          .string();
  ProgramRun run = update(
      "add signed.locked.test 60 A 192.0.2.10\nshow\nsend\n", {"-k", key_file});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_NE(run.out.find(std::string("key hmac-sha256:") + kKeyName +
                         " (secret not shown)\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find(kSecret), std::string::npos);
  // "show" must still print the pending change itself, so hiding the secret does not hide the
  // update.
  EXPECT_NE(run.out.find("signed.locked.test."), std::string::npos);
  EXPECT_EQ(ask("signed.locked.test"), "192.0.2.10\n");
  // A key given as a command works too, and is not shown either.
  run = update(std::string("key ") + kKeyName + " " + kSecret +
               "\nadd cmd.locked.test 60 A 192.0.2.11\nshow\n");
  // The command names no algorithm, yet the server, which holds the key as hmac-sha256, accepts
  // the signature. There is no "send" either: the end of the input does it.
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.out.find(kSecret), std::string::npos);
  EXPECT_EQ(ask("cmd.locked.test"), "192.0.2.11\n");
}

TEST_F(Nswupdate, ExitStatuses) {
  struct Row {
    std::string commands;
    std::vector<std::string> args;
    int status;
    // Left empty where the text is not compared.
    std::string err;
  } const rows[] = {
      {"add a.tool.test 60 A 192.0.2.300\n",
       {},
       2,
       "nswupdate: line 1: record data that cannot be read\n"},
      {"\nbogus\n", {}, 2, "nswupdate: line 2: unknown command: bogus\n"},
      {"add a.tool.test A 192.0.2.1\n",
       {},
       2,
       "nswupdate: line 1: add needs a TTL\n"},
      {"prereq maybe a.tool.test\n",
       {},
       2,
       "nswupdate: line 1: unknown prerequisite: maybe\n"},
      {"key name.test. !!!!\n",
       {},
       2,
       "nswupdate: line 1: the secret is not base64\n"},
      {std::string("server ") + kNobody +
           "\nzone tool.test\nadd a.tool.test 60 A 192.0.2.1\n",
       {},
       3,
       ""},
      {"add a.tool.test 60 A 192.0.2.1\n", {"-x"}, 2, ""},
      {"add a.tool.test 60 A 192.0.2.1\nquit\n", {}, 0, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.commands);
    const ProgramRun run = update(row.commands, row.args);
    EXPECT_EQ(run.exit_status, row.status);
    if (!row.err.empty()) {
      EXPECT_EQ(run.err, row.err);
    }
  }
  // quit sent nothing.
  EXPECT_EQ(ask("a.tool.test"), "");
}

TEST_F(Nswupdate, HelpAndVersion) {
  // Started directly and not through update(), which would add a command file to the arguments.
  ProgramRun run = run_program(NSW_NSWUPDATE_PATH, {"--help"});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out, "usage: nswupdate [-d] [-k keyfile] [file]\n");
  run = run_program(NSW_NSWUPDATE_PATH, {"--version"});
  // Takes the version from the library's function, where the tests of the other programs use the
  // macro of the header.
  EXPECT_EQ(run.out, std::string("nswupdate (nsw) ") + nsw::version() + "\n");
}

}  // namespace
}  // namespace nsw::test
