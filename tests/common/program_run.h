// Running a built program from a test and collecting what it printed.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/common/test_util.h"

namespace nsw::test {

struct ProgramRun {
  int exit_status = -1;  // -1 when the program did not exit normally
  std::string out;
  std::string err;
};

// Runs `path` with `args` in the test's environment, its standard output
// going to `out_path` (a file of its own when empty) and its standard error
// to a file, and waits for it.
ProgramRun run_program(const char* path, std::vector<std::string> args = {},
                       std::string out_path = "");

// A program started in the background (a server), with its standard output
// and error going to files; it is stopped when the object goes away.
class RunningProgram {
 public:
  RunningProgram(const char* path, std::vector<std::string> args);
  ~RunningProgram();
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  pid_t pid() const { return pid_; }
  // Whether it has ended (collecting its status if so).
  bool exited();
  // Sends `signal` and waits up to `wait_ms` for it to end: its exit status,
  // -1 when it ended by a signal or did not end (it is then killed).
  int stop(int signal, int wait_ms = 5000);
  // What it has written so far.
  std::string out() const;
  std::string err() const;

 private:
  TempDir dir_;
  pid_t pid_ = -1;
  int status_ = -1;
};

}  // namespace nsw::test
