/*
 * Runs git as a child process and hands back what it printed. run_git does the work: it checks its
 * arguments, finds the program, opens two pipes, spawns the child, reads both pipes to their end
 * and then collects the exit status. git_run and git_try sit on top and differ in how they treat
 * failure: the first turns it into an error text, the second into an empty optional.
 */
#include "git/runner.hpp"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/system/engine_env.hpp"
#include "platform/system/error.hpp"
#include "platform/system/fd.hpp"
#include "platform/system/spawn.hpp"
#include "platform/text/text.hpp"

namespace talvu::git {

namespace {

using text::lossy_utf8;

// The process's environment, with git's optional locks turned off: reading the
// status must not rewrite .git/index, which the project watcher would report back.
std::vector<std::string> child_environment() {
  std::vector<std::string> env = sys::user_environment();
  // An inherited entry has to go first: with two entries of one name, the value the child sees
  // would depend on how it searches its environment.
  std::erase_if(env, [](const std::string& entry) { return entry.starts_with("GIT_OPTIONAL_LOCKS="); });
  env.emplace_back("GIT_OPTIONAL_LOCKS=0");
  return env;
}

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
      // Once the writer is gone, poll may report POLLHUP without POLLIN. Skipping that case would
      // leave the end of the pipe unread and the loop spinning.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
      if (got < 0 && errno == EINTR) continue;
      // Zero is the end of the pipe, and a read error is treated the same way. Setting the entry
      // to -1 makes poll ignore it; the descriptor itself stays open, as the caller owns it.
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
  // Arguments reach the child as C strings, so a NUL inside one would cut it short and git would
  // act on a different text.
  for (const auto& a : args)
    if (a.find('\0') != std::string::npos) return Err{EINVAL};
  if (dir.find('\0') != std::string::npos) return Err{EINVAL};
  auto program = sys::find_program("git", sys::own_search_path(), std::nullopt);
  if (!program) return Err{ENOENT};

  std::vector<std::string> argv;
  argv.reserve(args.size() + 1);
  argv.push_back("git");
  argv.insert(argv.end(), args.begin(), args.end());

  auto out = sys::open_pipe();
  if (!out) return Err{out.error()};
  auto errp = sys::open_pipe();
  if (!errp) return Err{errp.error()};

  sys::SpawnOptions options;
  options.path = std::move(program).value();
  options.argv = std::move(argv);
  options.env = child_environment();
  options.cwd = dir;
  options.null_stdin = true;
  options.stdout_fd = out->write.get();
  options.stderr_fd = errp->write.get();
  auto pid = sys::spawn(options);
  if (!pid) return Err{pid.error()};
  // The parent's write ends must be closed before drain: a pipe reports its end only when no write
  // end is left open, so drain would otherwise wait forever.
  out->write.reset();
  errp->write.reset();

  GitOutput result;
  drain(out->read.get(), errp->read.get(), result.out, result.err);

  // Waiting comes after the pipes are drained, because a child blocked on a full pipe could not
  // exit.
  auto ended = sys::wait_exit(*pid);
  if (!ended) return Err{ended.error()};
  int status = *ended;
  result.exit_ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return result;
}

TalvuResult<std::string> git_run(const std::string& dir, const std::vector<std::string>& args) {
  auto ran = run_git(dir, args);
  if (!ran.ok()) return Err{TalvuError::other("Failed to run git: " + sys::os_error_text(ran.error()))};
  if (!ran->exit_ok)
    return Err{TalvuError::other("git error: " +
                                 std::string(text::trim_white_space(lossy_utf8(ran->err))))};
  return std::string(text::trim_white_space(lossy_utf8(ran->out)));
}

std::optional<std::string> git_try(const std::string& dir, const std::vector<std::string>& args, Trim trim) {
  auto ran = run_git(dir, args);
  if (!ran.ok() || !ran->exit_ok || !text::is_valid_utf8(ran->out)) return std::nullopt;
  // Trim::End keeps leading white space. In a short status listing such as " M a.txt" the first
  // space is a column, and cutting it would shift the rest.
  return std::string(trim == Trim::Both ? text::trim_white_space(ran->out)
                                        : text::trim_end_white_space(ran->out));
}

}  // namespace talvu::git
