#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>

#include "tests/common/test_util.h"

extern char** environ;

namespace {

struct ProgramRun {
  int exit_status = -1;  // -1 when the program did not exit normally
  std::string out;
  std::string err;
};

// Runs `path` without arguments, its standard output and error going to
// files, and waits for it.
ProgramRun run_program(const char* path) {
  nsw::test::TempDir dir;
  const std::string out_path = (dir.path() / "stdout").string();
  const std::string err_path = (dir.path() / "stderr").string();

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::string program = path;
  char* argv[] = {program.data(), nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, path, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);

  ProgramRun run;
  EXPECT_EQ(spawned, 0) << path;
  int status = 0;
  if (spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
    run.exit_status = WEXITSTATUS(status);
  }
  run.out = nsw::test::read_file(out_path);
  run.err = nsw::test::read_file(err_path);
  return run;
}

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

// Its verb table has no connection verb, so no server can be made.
TEST(Ctlprobe, ReportsThatNoServerCanBeMade) {
  const ProgramRun run = run_program(NSW_CTLPROBE_PATH);
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "logger: ctl_server: no connection verb found");
}

}  // namespace
