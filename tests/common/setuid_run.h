// Running copies of a built program as the unprivileged user "nobody",
// plain or set-user-ID root, as a caller without rights would.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace nsw::test {

// Empty when set-user-ID copies can run in `dir`, else why they cannot:
// they need root, the user nobody, a directory not mounted nosuid and a
// build without the sanitizers, whose runtime refuses set-user-ID.
std::string setuid_unavailable(const std::filesystem::path& dir);

// Two copies of `program` in `dir`, which is opened to every user: `plain`
// with mode 0755, `setuid` owned by root with mode 04755.
struct program_copies {
  std::string plain;
  std::string setuid;
};
program_copies copy_program(const std::filesystem::path& dir,
                            const std::filesystem::path& program);

// Where and how the caller runs a copy.
struct caller {
  std::string dir;  // its current directory
  std::vector<std::pair<std::string, std::string>> env;  // variables set
  // Runs in the child, as root, before it becomes nobody; false ends it.
  std::function<bool()> as_root;
};

// Runs `program` with `args` as nobody from `from`; what it printed on its
// standard output.
std::string run_as_nobody(const caller& from, const std::string& program,
                          const std::vector<std::string>& args);

}  // namespace nsw::test
