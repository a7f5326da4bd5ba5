#include "tests/common/program_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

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
  if (spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
    run.exit_status = WEXITSTATUS(status);
  }
  if (own_out) {
    run.out = read_file(out_path);
  }
  run.err = read_file(err_path);
  return run;
}

namespace {

std::vector<char*> argv_of(std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (std::string& arg : args) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);
  return argv;
}

}  // namespace

RunningProgram::RunningProgram(const char* path, std::vector<std::string> args)
    : dir_((std::filesystem::temp_directory_path() / "nsw-run-XXXXXX")
               .string()) {
  if (mkdtemp(dir_.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp";
    return;
  }
  const std::string out_path = dir_ + "/stdout";
  const std::string err_path = dir_ + "/stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  args.insert(args.begin(), path);
  std::vector<char*> argv = argv_of(args);
  const int spawned =
      posix_spawn(&pid_, path, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(spawned, 0) << path;
  if (spawned != 0) pid_ = -1;
}

RunningProgram::~RunningProgram() {
  if (pid_ > 0) stop(SIGKILL);
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

bool RunningProgram::exited() {
  if (pid_ <= 0) return true;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  pid_ = -1;
  return true;
}

int RunningProgram::stop(int signal, int wait_ms) {
  if (pid_ > 0) kill(pid_, signal);
  const auto end =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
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

std::string RunningProgram::out() const { return read_file(dir_ + "/stdout"); }
std::string RunningProgram::err() const { return read_file(dir_ + "/stderr"); }

}  // namespace nsw::test
