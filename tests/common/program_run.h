// Running a built program from a test and collecting what it printed.
#pragma once

#include <string>
#include <vector>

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

}  // namespace nsw::test
