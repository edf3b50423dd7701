/*
 * Turns a program name into a file path, starts that file as a child process and collects its end.
 * The path from find_program is meant for SpawnOptions::path, because spawn() executes exactly
 * that file and does no search of its own. The pid it returns goes to wait_exit, which reaps the
 * child. A failed lookup gives a message to show, while the other two steps give plain error
 * numbers.
 */
#include "platform/system/spawn.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/system/engine_env.hpp"
#include "platform/system/error.hpp"

namespace talvu::sys {

bool is_executable_file(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // AT_EACCESS tests with the effective user and group, which are the ones exec uses; plain
  // access() would test the real ones.
  return ::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) == 0;
}

Result<std::string> find_program(std::string_view program, std::string_view search_path,
                                 const std::optional<std::string>& cwd) {
  if (program.empty()) return err("no program given");
  if (program.find('\0') != std::string_view::npos) return err("program name contains a NUL byte");
  if (program.find('/') != std::string_view::npos) {
    std::string path(program);
    if (path.front() != '/' && cwd) path = *cwd + "/" + path;
    if (!is_executable_file(path)) {
      // ENOENT stands when stat fails too. A folder gives EISDIR, and anything else that exists,
      // such as a file without its execute bit, gives EACCES.
      int e = ENOENT;
      struct stat st {};
      if (::stat(path.c_str(), &st) == 0) e = S_ISDIR(st.st_mode) ? EISDIR : EACCES;
      return err(std::string(program) + ": " + os_error_text(e));
    }
    return path;
  }
  // Empty and relative entries would mean "relative to some working directory";
  // they are skipped for the same reason bare names never look there.
  std::size_t start = 0;
  // The bound includes size() itself: "/bin:" leaves start at 5, one past the colon, and substr
  // there yields a last empty entry, which is skipped.
  while (start <= search_path.size()) {
    auto colon = search_path.find(':', start);
    std::string_view dir =
        search_path.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start);
    if (!dir.empty() && dir.front() == '/') {
      std::string candidate(dir);
      if (candidate.back() != '/') candidate += '/';
      candidate += program;
      if (is_executable_file(candidate)) return candidate;
    }
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  return err("no executable named \"" + std::string(program) + "\" found on PATH");
}

std::string default_search_path() {
  char buf[256];
  std::size_t n = ::confstr(_CS_PATH, buf, sizeof buf);
  // confstr returns the size it needs, NUL included, so a result above the buffer size means the
  // text was cut off, and 0 means there is no value.
  return (n > 0 && n <= sizeof buf) ? std::string(buf) : std::string("/usr/bin:/bin");
}

std::string own_search_path() {
  const char* path = std::getenv("PATH");
  return path ? std::string(path) : default_search_path();
}

std::vector<char*> c_string_array(std::vector<std::string>& strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

namespace {

// The attributes and file actions of one posix_spawn call, released on every path.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

}  // namespace

Result<pid_t, int> spawn(const SpawnOptions& options) {
  auto has_nul = [](const std::string& s) { return s.find('\0') != std::string::npos; };
  if (options.path.empty() || has_nul(options.path) || has_nul(options.cwd)) return Err{EINVAL};
  for (const auto& a : options.argv)
    if (has_nul(a)) return Err{EINVAL};

  // The pointer arrays refer to these local copies, so the copies must stay unchanged until
  // posix_spawn returns.
  std::vector<std::string> argv_strings = options.argv;
  if (argv_strings.empty()) argv_strings.push_back(options.path);
  auto argv = c_string_array(argv_strings);
  std::vector<std::string> env_strings = options.env ? *options.env : user_environment();
  // Must come before c_string_array, since erasing moves the strings. An entry with a NUL is
  // dropped, where one in argv fails the whole call, because a C string would end at the NUL and
  // pass on a shortened value.
  std::erase_if(env_strings, has_nul);
  auto envp = c_string_array(env_strings);

  SpawnSetup setup;
  if (options.null_stdin) posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  // The child runs these actions in the order they are added. The copy dup2 makes is not
  // close-on-exec, so a pipe end from open_pipe() can be given here.
  if (options.stdout_fd >= 0) posix_spawn_file_actions_adddup2(&setup.actions, options.stdout_fd, 1);
  if (options.stderr_fd >= 0) posix_spawn_file_actions_adddup2(&setup.actions, options.stderr_fd, 2);
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&setup.actions, options.cwd.c_str());
  sigset_t empty, all;
  sigemptyset(&empty);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&setup.attr, &empty);
  posix_spawnattr_setsigdefault(&setup.attr, &all);
  // The mask and the default set above take effect only with these flags.
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (options.new_session) flags |= POSIX_SPAWN_SETSID;
  posix_spawnattr_setflags(&setup.attr, flags);

  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, options.path.c_str(), &setup.actions, &setup.attr, argv.data(),
                         envp.data());
  // posix_spawn returns the error number itself instead of setting errno.
  if (rc != 0) return Err{rc};
  return pid;
}

Result<int, int> wait_exit(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return Err{errno};
  // This is the raw status: a child that exits with 1 gives 256 here, to be read with WIFEXITED
  // and WEXITSTATUS.
  return status;
}

}  // namespace talvu::sys
