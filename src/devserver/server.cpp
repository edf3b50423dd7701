#include "devserver/server.hpp"

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "platform/log/log.hpp"

namespace talvu::devserver {

Result<ServerChild::Started> ServerChild::spawn(const ServerConfig& config) {
  pty::Command cmd;
  cmd.program = config.command;
  cmd.args = config.args;
  cmd.env = pty::Environment::inherited();
  if (config.env)
    for (const auto& [name, value] : *config.env) cmd.env.set(name, value);
  cmd.cwd = config.cwd;
  // The program is looked up on the PATH the child will have, after `env`.
  pty::PipedChild piped = TRY(pty::spawn_with_pipes(cmd));
  std::shared_ptr<ServerChild> child(new ServerChild(std::move(piped.process)));
  reap_when_ended(child);
  return Started{std::move(child), std::move(piped.out), std::move(piped.err)};
}

namespace {

// True while any process of the group is left, a zombie included.
bool group_exists(pid_t group) { return ::kill(-group, 0) == 0 || errno != ESRCH; }

}  // namespace

void ServerChild::stop(std::chrono::milliseconds grace) {
  const pid_t group = process_->pid();
  {
    std::lock_guard lock(mu_);
    // Unreaped, the leader keeps the group's number ours. A reaped one may have left
    // an empty group whose number another program's group has by now.
    if (reaped_) return;
    // The leader alone, should it have left its group (it never does by our start).
    if (::kill(-group, SIGTERM) != 0) ::kill(group, SIGTERM);
  }
  // What ignores the request is killed once the grace is over. A member left keeps
  // the group's number from being given to anyone else, so the group is signalled
  // only while it is seen to have members.
  auto finish = [group, grace] {
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + grace;
    while (clock::now() < deadline) {
      if (!group_exists(group)) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (group_exists(group)) ::kill(-group, SIGKILL);
  };
  try {
    std::thread(finish).detach();
  } catch (const std::system_error& e) {
    log::warn("talvu::preview", std::string("Cannot wait for a stopped dev server: ") + e.what());
    std::lock_guard lock(mu_);
    if (!reaped_) ::kill(-group, SIGKILL);
  }
}

bool ServerChild::reaped() const {
  std::lock_guard lock(mu_);
  return reaped_;
}

void ServerChild::reap_when_ended(const std::shared_ptr<ServerChild>& self) {
  auto wait_then_reap = [self] {
    // WNOWAIT leaves the ended process a zombie, so its pid stays ours until the
    // reap below, which kill() cannot overtake.
    siginfo_t info{};
    int r;
    do r = ::waitid(P_PID, static_cast<id_t>(self->process_->pid()), &info, WEXITED | WNOWAIT);
    while (r != 0 && errno == EINTR);
    std::lock_guard lock(self->mu_);
    self->process_->try_reap();
    self->reaped_ = true;
  };
  try {
    std::thread(wait_then_reap).detach();
  } catch (const std::system_error& e) {
    // Without a waiter the process is reaped by nobody until it is stopped; a stop
    // still signals it only while it is unreaped.
    log::warn("talvu::preview", std::string("Cannot start a dev-server waiter: ") + e.what());
  }
}

}  // namespace talvu::devserver

namespace talvu {

Result<devserver::ServerConfig> JsonReader<devserver::ServerConfig>::read(const json& j) {
  using Env = std::map<std::string, std::string>;
  auto r = TRY(RecordReader::open(j, "ServerConfig", {"name", "command", "args", "cwd", "env"}));
  devserver::ServerConfig c;
  if (j.is_array()) {
    // Elements are read in order; a missing one is a length error, also for the
    // optional fields.
    auto too_short = [&] {
      return err("invalid length " + std::to_string(j.size()) + ", expected struct ServerConfig with 5 elements");
    };
    c.name = TRY(r.field<std::string>(0));
    c.command = TRY(r.field<std::string>(1));
    c.args = TRY(r.field<std::vector<std::string>>(2));
    if (j.size() < 4) return too_short();
    c.cwd = TRY(r.field<std::optional<std::string>>(3));
    if (j.size() < 5) return too_short();
    c.env = TRY(r.field<std::optional<Env>>(4));
    return c;
  }
  // The present keys are read first; the first missing required key is reported
  // after them.
  std::optional<std::string> name, command;
  std::optional<std::vector<std::string>> args;
  if (j.contains("name")) name = TRY(r.field<std::string>(0));
  if (j.contains("command")) command = TRY(r.field<std::string>(1));
  if (j.contains("args")) args = TRY(r.field<std::vector<std::string>>(2));
  c.cwd = TRY(r.field<std::optional<std::string>>(3));
  c.env = TRY(r.field<std::optional<Env>>(4));
  if (!name) return err(std::string("missing field `name`"));
  if (!command) return err(std::string("missing field `command`"));
  if (!args) return err(std::string("missing field `args`"));
  c.name = std::move(*name);
  c.command = std::move(*command);
  c.args = std::move(*args);
  return c;
}

}  // namespace talvu
