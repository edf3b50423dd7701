#include "git/runner.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/text/text.hpp"

extern char** environ;

namespace talvu::git {

namespace {

using text::lossy_utf8;

class Pipe {
 public:
  Pipe() {
    if (::pipe2(fds_, O_CLOEXEC) != 0) fds_[0] = fds_[1] = -1;
  }
  ~Pipe() {
    close_read();
    close_write();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  bool ok() const { return fds_[0] >= 0; }
  int read_end() const { return fds_[0]; }
  int write_end() const { return fds_[1]; }
  void close_read() {
    if (fds_[0] >= 0) ::close(fds_[0]);
    fds_[0] = -1;
  }
  void close_write() {
    if (fds_[1] >= 0) ::close(fds_[1]);
    fds_[1] = -1;
  }

 private:
  int fds_[2];
};

// The git program on the process's PATH, found before the child is started so that
// the child only has to exec. Empty PATH entries (the working directory) are skipped.
std::optional<std::string> find_git() {
  const char* path = std::getenv("PATH");
  if (!path) return std::nullopt;
  std::string_view rest = path;
  while (true) {
    auto colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    if (!dir.empty()) {
      std::string candidate(dir);
      if (candidate.back() != '/') candidate += '/';
      candidate += "git";
      struct stat st {};
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
        return candidate;
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

// The process's environment, with git's optional locks turned off: reading the
// status must not rewrite .git/index, which the project watcher would report back.
std::vector<std::string> child_environment() {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry = *e;
    if (entry.starts_with("GIT_OPTIONAL_LOCKS=")) continue;
    env.emplace_back(entry);
  }
  env.emplace_back("GIT_OPTIONAL_LOCKS=0");
  return env;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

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

// Reads both pipes to their end without letting either fill up and stall git.
void drain(int out_fd, int err_fd, std::string& out, std::string& err) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  int open_count = 2;
  char buf[65536];
  while (open_count > 0) {
    int n = ::poll(fds, 2, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        fds[i].fd = -1;
        --open_count;
        continue;
      }
      sinks[i]->append(buf, static_cast<std::size_t>(got));
    }
  }
}

}  // namespace

Result<GitOutput, int> run_git(const std::string& dir, const std::vector<std::string>& args) {
  for (const auto& a : args)
    if (a.find('\0') != std::string::npos) return Err{EINVAL};
  if (dir.find('\0') != std::string::npos) return Err{EINVAL};
  auto program = find_git();
  if (!program) return Err{ENOENT};

  std::vector<std::string> argv_strings;
  argv_strings.reserve(args.size() + 1);
  argv_strings.push_back("git");
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  auto argv = pointers(argv_strings);
  auto env_strings = child_environment();
  auto envp = pointers(env_strings);

  Pipe out, errp;
  if (!out.ok() || !errp.ok()) return Err{errno ? errno : EMFILE};

  SpawnSetup setup;
  posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&setup.actions, out.write_end(), 1);
  posix_spawn_file_actions_adddup2(&setup.actions, errp.write_end(), 2);
  if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&setup.actions, dir.c_str());
  // The child starts with no blocked signals and default dispositions: this process
  // ignores SIGPIPE, and git must still end when its reader goes away.
  sigset_t empty, all;
  sigemptyset(&empty);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&setup.attr, &empty);
  posix_spawnattr_setsigdefault(&setup.attr, &all);
  posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, program->c_str(), &setup.actions, &setup.attr, argv.data(), envp.data());
  if (rc != 0) return Err{rc};
  out.close_write();
  errp.close_write();

  GitOutput result;
  drain(out.read_end(), errp.read_end(), result.out, result.err);

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return Err{errno};
  }
  result.exit_ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return result;
}

TalvuResult<std::string> git_run(const std::string& dir, const std::vector<std::string>& args) {
  auto ran = run_git(dir, args);
  if (!ran.ok()) return Err{TalvuError::other("Failed to run git: " + os_error_text(ran.error()))};
  if (!ran->exit_ok)
    return Err{TalvuError::other("git error: " +
                                 std::string(text::trim_white_space(lossy_utf8(ran->err))))};
  return std::string(text::trim_white_space(lossy_utf8(ran->out)));
}

std::optional<std::string> git_try(const std::string& dir, const std::vector<std::string>& args, Trim trim) {
  auto ran = run_git(dir, args);
  if (!ran.ok() || !ran->exit_ok || !text::is_valid_utf8(ran->out)) return std::nullopt;
  return std::string(trim == Trim::Both ? text::trim_white_space(ran->out)
                                        : text::trim_end_white_space(ran->out));
}

}  // namespace talvu::git
