/*
 * Starts programs with posix_spawn and collects their output through files in a temporary
 * directory, so a child that prints a lot is not held up by a full pipe. run_program waits for the
 * child and then reads the files, while RunningProgram keeps the child's id so that it can be
 * polled, signalled and read while it runs. A positive pid_ means a child not yet reaped; exited()
 * and stop() set it to -1 once they have waited for it, so that a process id the system may have
 * reused is not signalled later.
 */
#include "tests/common/program_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/common/test_util.h"

extern char** environ;

namespace nsw::test {

namespace {

// Starts `path` with `args`, its standard output and error going to the
// two files: the process id, or -1 (a test failure).
pid_t spawn(const char* path, std::vector<std::string> args,
            const std::string& out_path, const std::string& err_path) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // The path becomes argv[0]. It goes in before any pointer is taken, since inserting moves the
  // strings and would leave earlier pointers stale.
  args.insert(args.begin(), path);
  std::vector<char*> argv;
  for (std::string& arg : args) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned =
      posix_spawn(&pid, path, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number and leaves errno alone. EXPECT_EQ lets the caller go on,
  // with -1 as the id.
  EXPECT_EQ(spawned, 0) << path;
  return spawned == 0 ? pid : -1;
}

}  // namespace

ProgramRun run_program(const char* path, std::vector<std::string> args,
                       std::string out_path) {
  // Removed with its files on return, so both files are read before that. Output sent to the
  // caller's own `out_path` stays there and run.out is left empty.
  TempDir dir;
  const bool own_out = out_path.empty();
  if (own_out) {
    out_path = (dir.path() / "stdout").string();
  }
  const std::string err_path = (dir.path() / "stderr").string();
  const pid_t pid = spawn(path, std::move(args), out_path, err_path);

  ProgramRun run;
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
    run.exit_status = WEXITSTATUS(status);
  }
  if (own_out) {
    run.out = read_file(out_path);
  }
  run.err = read_file(err_path);
  return run;
}

RunningProgram::RunningProgram(const char* path, std::vector<std::string> args)
    : pid_(spawn(path, std::move(args), (dir_.path() / "stdout").string(),
                 (dir_.path() / "stderr").string())) {}

RunningProgram::~RunningProgram() {
  if (pid_ > 0) stop(SIGKILL);
}

bool RunningProgram::exited() {
  if (pid_ <= 0) return true;
  int status = 0;
  // With WNOHANG, waitpid gives 0 while the child still runs.
  if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  pid_ = -1;
  return true;
}

int RunningProgram::stop(int signal, int wait_ms) {
  // The check matters: kill() with -1 would signal every process the user may signal.
  if (pid_ > 0) kill(pid_, signal);
  const auto end =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  // Looks every 5 ms until the deadline. For a program that has already ended, the loop is skipped
  // and the stored status returned.
  while (!exited()) {
    if (std::chrono::steady_clock::now() > end) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return status_;
}

std::string RunningProgram::out() const {
  return read_file(dir_.path() / "stdout");
}
std::string RunningProgram::err() const {
  return read_file(dir_.path() / "stderr");
}

}  // namespace nsw::test
