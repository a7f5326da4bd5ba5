/*
 * Finds out whether set-user-ID programs can work in a directory, places a plain and a set-user-ID
 * root copy of a program there, and runs a program as the user nobody with its standard output
 * caught in a pipe. The check comes first, since the chown to root and the change of user both
 * need the root rights it looks for. The run forks: the child prepares itself and executes the
 * program, and the parent reads until the pipe ends.
 */
#include "tests/common/setuid_run.h"

#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "tests/common/test_util.h"

namespace nsw::test {

namespace {

// Runs in the forked child and ends in execv or _exit. _exit skips the exit handlers and buffered
// output copied from the test process.
[[noreturn]] void run_child(const caller& from, const passwd& nobody,
                            const std::string& program,
                            const std::vector<std::string>& args, int out) {
  dup2(out, STDOUT_FILENO);
  close(out);
  for (const auto& [name, value] : from.env) {
    setenv(name.c_str(), value.c_str(), 1);
  }
  // The order matters: as_root and chdir still have root's rights, and the group changes before
  // the user, because after setuid the process may no longer change its group.
  if ((from.as_root && !from.as_root()) || chdir(from.dir.c_str()) != 0 ||
      setgid(nobody.pw_gid) != 0 || setuid(nobody.pw_uid) != 0) {
    _exit(126);
  }
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& arg : args) {
    argv.push_back(const_cast<char*>(arg.c_str()));
  }
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
  _exit(127);
}

// Whether user ids 0 and `uid` are both what they are outside: false in a
// user namespace of its own (scripts/netns run by another user than
// root), where root is the caller in disguise and nobody has no id.
bool real_ids(uid_t uid) {
  std::ifstream map("/proc/self/uid_map");
  bool root = false;
  bool other = false;
  // Each line maps `count` ids from `inside` on to those from `outside` on. "0 0 4294967295"
  // leaves ids 0 and 65534 as they are; "0 1000 1" makes root the outer user 1000, so `root` stays
  // false.
  for (unsigned long inside, outside, count;
       map >> inside >> outside >> count;) {
    const auto maps = [&](unsigned long id) {
      return id >= inside && id - inside < count && outside == inside;
    };
    root = root || maps(0);
    other = other || maps(uid);
  }
  return root && other;
}

}  // namespace

std::string setuid_unavailable(const std::filesystem::path& dir) {
#if defined(__SANITIZE_ADDRESS__)
  return "the sanitizers' runtime does not run set-user-ID";
#endif
  const passwd* nobody = getpwnam("nobody");
  if (geteuid() != 0 || nobody == nullptr) {
    return "needs root and the user nobody";
  }
  if (!real_ids(nobody->pw_uid)) {
    return "needs real root: in a user namespace of its own, root is the "
           "caller and nobody has no user id";
  }
  struct statvfs fs;
  // On a nosuid mount the kernel ignores the set-user-ID bit, and the copy would run with nobody's
  // rights.
  if (statvfs(dir.c_str(), &fs) != 0 || (fs.f_flag & ST_NOSUID) != 0) {
    return "the temporary directory is mounted nosuid";
  }
  return "";
}

program_copies copy_program(const std::filesystem::path& dir,
                            const std::filesystem::path& program) {
  // A directory made by mkdtemp has mode 0700, which would keep nobody out.
  std::filesystem::permissions(dir, std::filesystem::perms(0755));
  const std::string name = program.filename().string();
  const program_copies copies{(dir / name).string(),
                              (dir / (name + "-setuid")).string()};
  std::filesystem::copy_file(program, copies.plain);
  std::filesystem::copy_file(program, copies.setuid);
  // chown comes before the chmod to 04755 because Linux clears the set-user-ID bit when an
  // executable's owner is changed. If a step fails, both paths come back empty.
  if (chmod(copies.plain.c_str(), 0755) != 0 ||
      chown(copies.setuid.c_str(), 0, 0) != 0 ||
      chmod(copies.setuid.c_str(), 04755) != 0) {
    return {};
  }
  return copies;
}

std::string run_as_nobody(const caller& from, const std::string& program,
                          const std::vector<std::string>& args) {
  const passwd* nobody = getpwnam("nobody");
  int out[2];
  if (nobody == nullptr || pipe(out) != 0) {
    return "cannot run";
  }
  const pid_t child = fork();
  if (child == 0) {
    close(out[0]);
    run_child(from, *nobody, program, args, out[1]);
  }
  // The parent's writing end must be closed, or the read below would never see the end of the
  // pipe.
  close(out[1]);
  // Read before waiting: a child with more output than the pipe holds would block in its write and
  // never exit.
  const std::string text = read_to_end(out[0]);
  close(out[0]);
  if (child > 0) {
    waitpid(child, nullptr, 0);
  }
  return text;
}

}  // namespace nsw::test
