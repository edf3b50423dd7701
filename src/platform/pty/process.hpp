#pragma once

// Starting and reaping child processes. Everything the child needs (the program's
// path, argv, envp, the working directory) is built before fork, so the child only
// makes async-signal-safe system calls between fork and exec. Every descriptor we
// create is close-on-exec, and the child marks every inherited descriptor above 2
// close-on-exec as well, so nothing leaks into the programs we start.

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "platform/system/fd.hpp"
#include "platform/system/stop_signal.hpp"

namespace talvu::pty {

// An ordered set of environment variables for a child. Setting a name replaces an
// earlier value of the same name (names compare byte for byte).
class Environment {
 public:
  // A copy of this process's own environment.
  static Environment inherited();

  std::optional<std::string> get(std::string_view name) const;
  void set(std::string_view name, std::string_view value);
  void unset(std::string_view name);
  // "NAME=value" entries in order, as execve wants them.
  std::vector<std::string> entries() const;
  const std::vector<std::pair<std::string, std::string>>& vars() const { return vars_; }

 private:
  std::vector<std::pair<std::string, std::string>> vars_;
};

// What to start: argv[0] is `program` exactly as given.
struct Command {
  std::string program;
  std::vector<std::string> args;
  Environment env;
  // The child's working directory; none keeps ours.
  std::optional<std::string> cwd;
};

// Refuses what the system cannot carry as asked: a NUL in the program, an argument,
// the working folder or an environment value, and an environment name that is
// empty or holds "=" or a NUL. Every spawn below checks it first.
Status<> check_command(const Command& cmd);
bool valid_env_name(std::string_view name);

// The account's login shell as the user database lists it, if it lists one.
std::optional<std::string> account_login_shell();
// The account's login shell when it names an executable file; "/bin/sh" otherwise.
std::string account_shell();
// The account's home directory from the user database, if there is one.
std::optional<std::string> account_home();

// A child we started. Its pid stays ours until it is reaped, which happens exactly
// once, by whichever owner notices the exit first; a reaped child is never
// signalled again, so a reused pid cannot be hit.
class ChildProcess {
 public:
  ChildProcess(pid_t pid, sys::Fd pidfd) : pid_(pid), pidfd_(std::move(pidfd)) {}
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }

  // Reaps the child if it has ended; true once it is reaped.
  bool try_reap();
  // Waits at most `timeout` for the child to end and reaps it; true once reaped.
  bool wait_for(std::chrono::milliseconds timeout);
  // Waits for the child to end and reaps it. When `interrupt` is given and fires
  // first, returns false without reaping.
  bool wait(const sys::StopSignal* interrupt = nullptr);
  // Sends `sig` to the child's process group (the child leads its own session).
  // Does nothing once the child is reaped.
  void signal_group(int sig);
  // The wait status once reaped.
  std::optional<int> status() const;

 private:
  bool wait_impl(int timeout_ms, const sys::StopSignal* interrupt);

  pid_t pid_;
  sys::Fd pidfd_;  // invalid on kernels without pidfd_open; we then poll
  mutable std::mutex mu_;
  bool reaped_ = false;
  int status_ = 0;
};

// Starts `cmd` as the leader of a new session with `terminal` (the child side of a
// pseudo-terminal) as its controlling terminal and standard input, output and error.
Result<std::shared_ptr<ChildProcess>> spawn_in_terminal(const Command& cmd, const sys::Fd& terminal);

// A child with standard input from /dev/null and its output and error captured.
struct PipedChild {
  std::shared_ptr<ChildProcess> process;
  sys::Fd out;
  sys::Fd err;
};
// Starts `cmd` in a new session (so its whole group can be ended) with pipes.
Result<PipedChild> spawn_with_pipes(const Command& cmd);

// The result of running a child to its end with captured output.
struct Captured {
  bool exited = false;    // ended by itself within the time limit
  int exit_code = -1;     // its exit code when it exited normally
  std::string out;
  std::string err;
};
// Runs `cmd`, collecting its output until it ends. When it has not ended after
// `limit`, its group is sent SIGTERM, then after `grace` SIGKILL, and it is reaped;
// `exited` is then false. Never waits much longer than `limit` plus twice `grace`.
Result<Captured> run_captured(const Command& cmd, std::chrono::milliseconds limit,
                              std::chrono::milliseconds grace);

// Ends a child in steps: `first` (already sent by the caller, typically a hang-up)
// is given `grace` to work, then SIGTERM, then SIGKILL, each with `grace` to take
// effect. Returns true once the child is reaped.
bool end_child(ChildProcess& child, std::chrono::milliseconds grace);

}  // namespace talvu::pty
