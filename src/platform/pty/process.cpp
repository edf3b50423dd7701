#include "platform/pty/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <thread>

#include "platform/system/engine_env.hpp"
#include "platform/system/error.hpp"
#include "platform/system/spawn.hpp"

namespace talvu::pty {

namespace {

struct PasswdEntry {
  std::string shell;
  std::string home;
};

std::optional<PasswdEntry> passwd_entry() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd pw{};
  passwd* found = nullptr;
  while (true) {
    int e = ::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found);
    if (e == ERANGE && buf.size() < (1u << 20)) {
      buf.resize(buf.size() * 2);
      continue;
    }
    if (e != 0 || !found) return std::nullopt;
    return PasswdEntry{pw.pw_shell ? pw.pw_shell : "", pw.pw_dir ? pw.pw_dir : ""};
  }
}

// How far a start got before it failed; sent from the child over the error pipe.
enum class Stage : int { Chdir = 1, Exec = 2, Terminal = 3, Stdio = 4 };

struct ChildSetup {
  int stdio[3] = {-1, -1, -1};
  bool controlling_terminal = false;
};

}  // namespace

// ---- Environment --------------------------------------------------------------

Environment Environment::inherited() {
  Environment env;
  for (const std::string& e : sys::user_environment()) {
    std::string_view entry(e);
    auto eq = entry.find('=');
    if (eq == std::string_view::npos || eq == 0) continue;
    env.set(entry.substr(0, eq), entry.substr(eq + 1));
  }
  return env;
}

std::optional<std::string> Environment::get(std::string_view name) const {
  for (const auto& [k, v] : vars_)
    if (k == name) return v;
  return std::nullopt;
}

void Environment::set(std::string_view name, std::string_view value) {
  for (auto& [k, v] : vars_)
    if (k == name) {
      v = value;
      return;
    }
  vars_.emplace_back(std::string(name), std::string(value));
}

void Environment::unset(std::string_view name) {
  std::erase_if(vars_, [&](const auto& kv) { return kv.first == name; });
}

// The system takes each of these as a C string: a NUL would silently cut it short,
// and a name with "=" would set another variable than the one asked for.
Status<> check_command(const Command& cmd) {
  auto has_nul = [](std::string_view s) { return s.find('\0') != std::string_view::npos; };
  if (has_nul(cmd.program)) return err(std::string("the program name contains a NUL character"));
  for (const auto& a : cmd.args)
    if (has_nul(a)) return err(std::string("an argument contains a NUL character"));
  if (cmd.cwd && has_nul(*cmd.cwd)) return err(std::string("the working folder contains a NUL character"));
  for (const auto& [name, value] : cmd.env.vars()) {
    if (!valid_env_name(name)) return err("invalid environment variable name \"" + name + "\"");
    if (has_nul(value)) return err("the value of the environment variable " + name + " contains a NUL character");
  }
  return {};
}

bool valid_env_name(std::string_view name) {
  return !name.empty() && name.find('=') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

std::vector<std::string> Environment::entries() const {
  std::vector<std::string> out;
  out.reserve(vars_.size());
  for (const auto& [k, v] : vars_) out.push_back(k + "=" + v);
  return out;
}

std::optional<std::string> account_login_shell() {
  if (auto pw = passwd_entry(); pw && !pw->shell.empty()) return pw->shell;
  return std::nullopt;
}

std::string account_shell() {
  if (auto shell = account_login_shell(); shell && sys::is_executable_file(*shell)) return *shell;
  return "/bin/sh";
}

std::optional<std::string> account_home() {
  if (auto pw = passwd_entry(); pw && !pw->home.empty()) return pw->home;
  return std::nullopt;
}

// ---- ChildProcess -------------------------------------------------------------

bool ChildProcess::try_reap() {
  std::lock_guard lock(mu_);
  if (reaped_) return true;
  int st = 0;
  pid_t r;
  do r = ::waitpid(pid_, &st, WNOHANG);
  while (r < 0 && errno == EINTR);
  if (r == pid_) {
    reaped_ = true;
    status_ = st;
  } else if (r < 0 && errno == ECHILD) {
    // Reaped behind our back (SIGCHLD ignored): it is gone all the same.
    reaped_ = true;
  }
  return reaped_;
}

bool ChildProcess::wait_impl(int timeout_ms, const sys::StopSignal* interrupt) {
  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
  while (true) {
    if (try_reap()) return true;
    if (interrupt && interrupt->triggered()) return false;
    int wait_ms = -1;
    if (timeout_ms >= 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
      if (left <= 0) return false;
      wait_ms = static_cast<int>(std::min<long long>(left, INT_MAX));
    }
    const int pidfd = pidfd_.get();
    if (pidfd >= 0) {
      // The pidfd lives as long as this object, so polling it outside the lock is safe.
      pollfd p[2] = {{pidfd, POLLIN, 0}, {interrupt ? interrupt->fd() : -1, POLLIN, 0}};
      ::poll(p, 2, wait_ms);
    } else {
      int step = wait_ms < 0 ? 20 : std::min(wait_ms, 20);
      std::this_thread::sleep_for(std::chrono::milliseconds(step));
    }
  }
}

bool ChildProcess::wait_for(std::chrono::milliseconds timeout) {
  return wait_impl(static_cast<int>(std::min<long long>(timeout.count(), INT_MAX)), nullptr);
}

bool ChildProcess::wait(const sys::StopSignal* interrupt) { return wait_impl(-1, interrupt); }

void ChildProcess::signal_group(int sig) {
  std::lock_guard lock(mu_);
  if (reaped_) return;
  // The child leads its own group; fall back to the child alone if the group is
  // already gone (the leader still exists as a zombie until we reap it).
  if (::kill(-pid_, sig) != 0) ::kill(pid_, sig);
}

std::optional<int> ChildProcess::status() const {
  std::lock_guard lock(mu_);
  if (!reaped_) return std::nullopt;
  return status_;
}

bool end_child(ChildProcess& child, std::chrono::milliseconds grace) {
  if (child.wait_for(grace)) return true;
  child.signal_group(SIGTERM);
  if (child.wait_for(grace)) return true;
  child.signal_group(SIGKILL);
  return child.wait_for(grace);
}

// ---- Spawning -----------------------------------------------------------------

namespace {

[[noreturn]] void child_fail(int errfd, Stage stage) {
  int report[2] = {static_cast<int>(stage), errno};
  [[maybe_unused]] auto n = ::write(errfd, report, sizeof report);
  ::_exit(127);
}

// Runs in the child between fork and exec: async-signal-safe calls only.
[[noreturn]] void child_main(const ChildSetup& setup, const char* path, char* const* argv, char* const* envp,
                             const char* cwd, int errfd) {
  // Handlers are reset by exec, but ignored signals (SIGPIPE in this process) and
  // the blocked mask would be inherited by the program.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  for (int sig = 1; sig < NSIG; ++sig)
    if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);

  if (::setsid() < 0) child_fail(errfd, Stage::Terminal);
  if (setup.controlling_terminal && ::ioctl(setup.stdio[0], TIOCSCTTY, 0) != 0) child_fail(errfd, Stage::Terminal);

  // Move the sources out of 0..2 first so that dup2 below cannot clobber one with
  // another; dup2 then gives the targets without close-on-exec.
  int src[3];
  for (int i = 0; i < 3; ++i) {
    src[i] = setup.stdio[i];
    if (src[i] >= 0 && src[i] < 3) {
      src[i] = ::fcntl(src[i], F_DUPFD_CLOEXEC, 3);
      if (src[i] < 0) child_fail(errfd, Stage::Stdio);
    }
  }
  for (int i = 0; i < 3; ++i)
    if (src[i] >= 0 && ::dup2(src[i], i) < 0) child_fail(errfd, Stage::Stdio);

  if (cwd && ::chdir(cwd) != 0) child_fail(errfd, Stage::Chdir);

  // Whatever another part of the process opened without close-on-exec stays out of
  // the program.
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
    long max = ::sysconf(_SC_OPEN_MAX);
    if (max < 0 || max > 65536) max = 65536;
    for (int fd = 3; fd < max; ++fd)
      if (fd != errfd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }

  ::execve(path, argv, envp);
  child_fail(errfd, Stage::Exec);
}

Result<std::shared_ptr<ChildProcess>> spawn_process(const Command& cmd, const ChildSetup& setup) {
  TRY(check_command(cmd));
  // Everything the child uses is prepared here, before fork.
  std::string search = cmd.env.get("PATH").value_or(sys::default_search_path());
  std::string path = TRY(sys::find_program(cmd.program, search, cmd.cwd));

  std::vector<std::string> arg_store;
  arg_store.reserve(cmd.args.size() + 1);
  arg_store.push_back(cmd.program);
  for (const auto& a : cmd.args) arg_store.push_back(a);
  for (const auto& a : arg_store)
    if (a.find('\0') != std::string::npos) return err("argument contains a NUL byte");
  std::vector<char*> argv = sys::c_string_array(arg_store);

  std::vector<std::string> env_store = cmd.env.entries();
  std::erase_if(env_store, [](const std::string& e) { return e.find('\0') != std::string::npos; });
  std::vector<char*> envp = sys::c_string_array(env_store);

  const char* cwd = cmd.cwd ? cmd.cwd->c_str() : nullptr;

  auto errpipe = sys::open_pipe();
  if (!errpipe) return err(sys::os_error_text(errpipe.error()));
  sys::Fd err_read = std::move(errpipe->read), err_write = std::move(errpipe->write);

  // No signal handler of ours may run in the child before it resets them.
  sigset_t all, old;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &old);
  pid_t pid = ::fork();
  if (pid == 0) child_main(setup, path.c_str(), argv.data(), envp.data(), cwd, err_write.get());
  int fork_errno = errno;
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (pid < 0) return err(sys::os_error_text(fork_errno));
  err_write.reset();

  // Lets waits sleep in poll() until the child ends; -1 on kernels without it.
  sys::Fd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  auto child = std::make_shared<ChildProcess>(pid, std::move(pidfd));

  int report[2] = {0, 0};
  ssize_t n;
  do n = ::read(err_read.get(), report, sizeof report);
  while (n < 0 && errno == EINTR);
  if (n > 0) {
    child->wait_for(std::chrono::seconds(5));
    switch (static_cast<Stage>(report[0])) {
      case Stage::Chdir:
        return err("cannot enter " + std::string(cwd ? cwd : "") + ": " + sys::os_error_text(report[1]));
      case Stage::Exec: return err(path + ": " + sys::os_error_text(report[1]));
      case Stage::Terminal: return err("cannot attach the terminal: " + sys::os_error_text(report[1]));
      case Stage::Stdio: return err("cannot set up standard streams: " + sys::os_error_text(report[1]));
    }
    return err(sys::os_error_text(report[1]));
  }
  return child;
}

}  // namespace

Result<std::shared_ptr<ChildProcess>> spawn_in_terminal(const Command& cmd, const sys::Fd& terminal) {
  if (!terminal) return err("terminal is closed");
  ChildSetup setup;
  setup.stdio[0] = setup.stdio[1] = setup.stdio[2] = terminal.get();
  setup.controlling_terminal = true;
  return spawn_process(cmd, setup);
}

Result<PipedChild> spawn_with_pipes(const Command& cmd) {
  sys::Fd null_in(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  if (!null_in) return err(sys::os_error_text(errno));
  auto out = sys::open_pipe();
  if (!out) return err(sys::os_error_text(out.error()));
  auto errp = sys::open_pipe();
  if (!errp) return err(sys::os_error_text(errp.error()));
  ChildSetup setup;
  setup.stdio[0] = null_in.get();
  setup.stdio[1] = out->write.get();
  setup.stdio[2] = errp->write.get();
  auto child = TRY(spawn_process(cmd, setup));
  return PipedChild{std::move(child), std::move(out->read), std::move(errp->read)};
}

Result<Captured> run_captured(const Command& cmd, std::chrono::milliseconds limit, std::chrono::milliseconds grace) {
  PipedChild pc = TRY(spawn_with_pipes(cmd));
  for (sys::Fd* fd : {&pc.out, &pc.err}) {
    int flags = ::fcntl(fd->get(), F_GETFL);
    if (flags >= 0) ::fcntl(fd->get(), F_SETFL, flags | O_NONBLOCK);
  }
  Captured result;
  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + limit;
  std::array<char, 4096> buf{};

  auto drain = [&](sys::Fd& fd, std::string& into) {
    while (fd) {
      ssize_t n = ::read(fd.get(), buf.data(), buf.size());
      if (n > 0) {
        into.append(buf.data(), static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) return;
      fd.reset();  // end of stream or error
    }
  };

  bool timed_out = false;
  // Read both streams until both end; a grandchild that keeps them open cannot hold
  // us past the deadline, and once the child itself has ended we take what is there.
  while (pc.out || pc.err) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
    if (left <= 0) {
      timed_out = true;
      break;
    }
    pollfd p[2] = {{pc.out.get(), POLLIN, 0}, {pc.err.get(), POLLIN, 0}};
    int r = ::poll(p, 2, static_cast<int>(std::min<long long>(left, 50)));
    if (r < 0 && errno != EINTR) break;
    drain(pc.out, result.out);
    drain(pc.err, result.err);
    if (pc.process->try_reap()) {
      drain(pc.out, result.out);
      drain(pc.err, result.err);
      break;
    }
  }

  if (!timed_out) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
    timed_out = !pc.process->wait_for(std::max(left, std::chrono::milliseconds(0)));
  }
  if (timed_out) {
    pc.process->signal_group(SIGTERM);
    if (!pc.process->wait_for(grace)) {
      pc.process->signal_group(SIGKILL);
      pc.process->wait_for(grace);
    }
    return result;
  }
  // A child that ended by itself still leads a group others may linger in; they are
  // not ours to end.
  if (auto st = pc.process->status(); st && WIFEXITED(*st)) {
    result.exited = true;
    result.exit_code = WEXITSTATUS(*st);
  } else if (st) {
    result.exited = true;
  }
  return result;
}

}  // namespace talvu::pty
