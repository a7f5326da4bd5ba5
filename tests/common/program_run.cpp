/*
 * Spawns a program with its output going to files, waits for it and reads the files back. With
 * files in place of pipes, a child that prints a lot cannot block on a full pipe while the parent
 * waits.
 */
#include "tests/common/program_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include "tests/common/test_util.h"

extern char** environ;

namespace nsw::test {

ProgramRun run_program(const char* path, std::vector<std::string> args,
                       std::string out_path) {
  TempDir dir;
  const bool own_out = out_path.empty();
  if (own_out) {
    out_path = (dir.path() / "stdout").string();
  }
  const std::string err_path = (dir.path() / "stderr").string();

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  args.insert(args.begin(), path);
  // The pointers lead into the strings of args, so args must not change from here until the spawn.
  std::vector<char*> argv;
  for (std::string& arg : args) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned =
      posix_spawn(&pid, path, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);

  ProgramRun run;
  EXPECT_EQ(spawned, 0) << path;
  int status = 0;
  // A program ended by a signal fails WIFEXITED and leaves the status at -1.
  if (spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
    run.exit_status = WEXITSTATUS(status);
  }
  // Output sent to the caller's path stays there and run.out remains empty. The other files vanish
  // with dir on return.
  if (own_out) {
    run.out = read_file(out_path);
  }
  run.err = read_file(err_path);
  return run;
}

}  // namespace nsw::test
