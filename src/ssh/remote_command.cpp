#include "platform/text/text.hpp"
#include "ssh/remote_command.hpp"

#include <libssh/callbacks.h>

#include <functional>
#include <future>
#include <memory>

#include "ssh/manager.hpp"
#include "ssh/session.hpp"

namespace talvu::ssh {

namespace {

// What the login shell receives. It holds no outside text, so any shell parses it the
// same; /bin/sh then reads the real line from standard input, whole, before running it
// (and the command's own standard input is then at its end).
constexpr const char* kShellLine = "/bin/sh -c 'eval \"$(cat)\"'";

// One remote command on the connection's thread, from the opening of its channel to
// its end: each request that waits for the server is a phase the pump comes back to,
// both outputs are read as they come, the exit status comes from the channel's
// callbacks and the silence limit from wake_at().
class CommandPump final : public Pump {
 public:
  using Done = std::function<void(TalvuResult<RemoteOutput>)>;

  CommandPump(std::string command_line, std::chrono::milliseconds limit, Done done)
      : limit_(limit), line_(std::move(command_line)), done_(std::move(done)) {
    ssh_callbacks_init(&callbacks_);
    callbacks_.userdata = this;
    callbacks_.channel_exit_status_function = on_exit_status;
    callbacks_.channel_exit_signal_function = on_exit_signal;
  }

  ~CommandPump() override {
    if (!done_called_) finish(RemoteOutput::End::ConnectionLost);
  }

  Step service(SessionContext& ctx) override {
    if (done_called_) return Step::Done;
    switch (phase_) {
      case Phase::Open: {
        auto opened = step_open_session(ctx, channel_);
        if (!opened) return Step::Idle;
        if (!opened->ok()) return fail(TalvuError::ssh("Open channel: " + opened->error()));
        // The callbacks are in place before the command can end.
        ssh_set_channel_callbacks(channel_.get(), &callbacks_);
        phase_ = Phase::Exec;
        [[fallthrough]];
      }
      case Phase::Exec: {
        auto asked = step_request(ctx, [&] { return ssh_channel_request_exec(channel_.get(), kShellLine); });
        if (!asked) return Step::Idle;
        if (!asked->ok()) return fail(TalvuError::ssh("Remote exec: " + asked->error()));
        phase_ = Phase::Send;
        [[fallthrough]];
      }
      case Phase::Send: {
        // The line goes out as far as the channel's window allows; the rest waits for
        // the server to make room.
        while (sent_ < line_.size()) {
          auto chunk = static_cast<std::uint32_t>(std::min<std::size_t>(line_.size() - sent_, 1 << 20));
          int n = without_waiting(ctx.raw(), [&] { return ssh_channel_write(channel_.get(), line_.data() + sent_, chunk); });
          if (n == SSH_ERROR) return fail(TalvuError::ssh("Remote exec: " + last_error(ctx.raw())));
          if (n <= 0) return Step::Idle;
          sent_ += static_cast<std::size_t>(n);
        }
        if (without_waiting(ctx.raw(), [&] { return ssh_channel_send_eof(channel_.get()); }) == SSH_ERROR)
          return fail(TalvuError::ssh("Remote exec: " + last_error(ctx.raw())));
        phase_ = Phase::Run;
        last_activity_ = Clock::now();
        return Step::Moved;
      }
      case Phase::Run: return run();
    }
    return Step::Idle;
  }

  void connection_lost(SessionContext& ctx) override {
    if (phase_ == Phase::Run) {
      finish(RemoteOutput::End::ConnectionLost);
      return;
    }
    fail(TalvuError::ssh(std::string(phase_ == Phase::Open ? "Open channel: " : "Remote exec: ") +
                         last_error(ctx.raw())));
  }

  std::optional<Clock::time_point> wake_at() const override {
    if (phase_ != Phase::Run) return std::nullopt;
    return last_activity_ + limit_;
  }

 private:
  enum class Phase { Open, Exec, Send, Run };

  Step run() {
    bool moved = false;
    for (int is_stderr : {0, 1}) {
      std::string& sink = is_stderr ? output_.err : output_.out;
      for (;;) {
        int n = ssh_channel_read_nonblocking(channel_.get(), buf_, sizeof buf_, is_stderr);
        if (n > 0) {
          sink.append(buf_, static_cast<std::size_t>(n));
          moved = true;
          continue;
        }
        if (n == SSH_ERROR) return finish(status_end());
        break;  // nothing now, or the end of this stream
      }
    }
    if (moved) last_activity_ = Clock::now();
    if (ssh_channel_is_closed(channel_.get()) || (ssh_channel_is_eof(channel_.get()) && status_known()))
      return finish(status_end());
    if (Clock::now() - last_activity_ >= limit_) return finish(RemoteOutput::End::TimedOut);
    return moved ? Step::Moved : Step::Idle;
  }

  static void on_exit_status(ssh_session, ssh_channel, int status, void* self) {
    auto* pump = static_cast<CommandPump*>(self);
    pump->output_.exit_status = status;
    pump->exit_seen_ = true;
  }
  static void on_exit_signal(ssh_session, ssh_channel, const char* signal, int, const char*, const char*, void* self) {
    auto* pump = static_cast<CommandPump*>(self);
    pump->output_.signal = signal ? signal : "";
    pump->signal_seen_ = true;
  }

  bool status_known() const { return exit_seen_ || signal_seen_; }
  RemoteOutput::End status_end() const {
    if (signal_seen_) return RemoteOutput::End::Signalled;
    if (exit_seen_) return RemoteOutput::End::Exited;
    return RemoteOutput::End::NoStatus;
  }

  void release_channel() {
    // A freed channel lives on inside libssh until the server confirms the close, and
    // would still call back into this pump.
    if (channel_) ssh_remove_channel_callbacks(channel_.get(), &callbacks_);
    channel_.reset();
  }

  Step fail(TalvuError error) {
    if (done_called_) return Step::Done;
    done_called_ = true;
    release_channel();
    done_(Err{std::move(error)});
    return Step::Done;
  }

  Step finish(RemoteOutput::End end) {
    if (done_called_) return Step::Done;
    done_called_ = true;
    output_.end = end;
    release_channel();
    done_(std::move(output_));
    return Step::Done;
  }

  Phase phase_ = Phase::Open;
  std::chrono::milliseconds limit_;
  std::string line_;
  std::size_t sent_ = 0;
  Done done_;
  ssh_channel_callbacks_struct callbacks_{};
  Channel channel_;
  RemoteOutput output_;
  Clock::time_point last_activity_ = Clock::now();
  bool exit_seen_ = false;
  bool signal_seen_ = false;
  bool done_called_ = false;
  char buf_[8192];
};

std::string decoded(std::string_view bytes, Trim trim) {
  std::string decoded_text = text::lossy_utf8(bytes);
  return std::string(trim == Trim::EndOnly ? text::trim_end_white_space(decoded_text)
                                           : text::trim_white_space(decoded_text));
}

}  // namespace

std::string shell_quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '\'';
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  out += '\'';
  return out;
}

std::vector<std::string> quote_file_list(const std::vector<std::string>& files) {
  std::vector<std::string> out;
  out.reserve(files.size());
  for (const auto& f : files) out.push_back(shell_quote(f));
  return out;
}

std::string RemoteOutput::failure_text() const {
  switch (end) {
    case End::Exited: {
      std::string text = decoded(err, Trim::BothEnds);
      if (text.empty()) text = decoded(out, Trim::BothEnds);
      if (text.empty()) text = "exit status " + std::to_string(exit_status);
      return text;
    }
    case End::Signalled: {
      std::string text = "killed by signal " + signal;
      std::string said = decoded(err, Trim::BothEnds);
      return said.empty() ? text : text + ": " + said;
    }
    case End::NoStatus: return "the command ended without an exit status";
    case End::TimedOut:
      return "no output for " + std::to_string(kRemoteSilenceLimit.count()) + " seconds";
    case End::ConnectionLost: return "the connection was lost";
  }
  return "unknown failure";
}

void start_remote(SshManager& manager, const std::string& connection_id, std::string command_line,
                  std::function<void(TalvuResult<RemoteOutput>)> done, std::chrono::milliseconds silence_limit) {
  auto session = lookup_session(manager, connection_id);
  if (!session.ok()) return done(Err{std::move(session).error()});
  // A shell word cannot hold a NUL byte: the shell would drop it and read another line.
  if (command_line.find('\0') != std::string::npos)
    return done(Err{TalvuError::ssh("Remote exec: the command line contains a NUL byte")});
  (*session)->post([line = std::move(command_line), silence_limit, done = std::move(done)](SessionContext& ctx) mutable {
    auto pump = std::make_unique<CommandPump>(std::move(line), silence_limit, std::move(done));
    if (pump->service(ctx) != Pump::Step::Done) ctx.add_pump(std::move(pump));
  });
}

TalvuResult<RemoteOutput> run_remote(SshManager& manager, const std::string& connection_id,
                                     const std::string& command_line, std::chrono::milliseconds silence_limit) {
  auto promise = std::make_shared<std::promise<TalvuResult<RemoteOutput>>>();
  auto future = promise->get_future();
  start_remote(
      manager, connection_id, command_line,
      [promise](TalvuResult<RemoteOutput> result) { promise->set_value(std::move(result)); }, silence_limit);
  return future.get();
}

TalvuResult<std::string> ssh_run_command(SshManager& manager, const std::string& connection_id,
                                         const std::string& command_line, Trim trim) {
  auto ran = TRY(run_remote(manager, connection_id, command_line));
  if (!ran.succeeded()) return Err{TalvuError::ssh("Remote command failed: " + ran.failure_text())};
  return decoded(ran.out, trim);
}

std::string git_command_line(const std::string& dir, const std::string& args) {
  return "cd " + shell_quote(dir) + " && git " + args;
}

TalvuResult<std::string> ssh_git_run(SshManager& manager, const std::string& connection_id, const std::string& dir,
                                     const std::string& args, Trim trim) {
  auto ran = TRY(run_remote(manager, connection_id, git_command_line(dir, args)));
  if (ran.end == RemoteOutput::End::Exited && ran.exit_status != 0) {
    // The line fails the same way when the folder cannot be entered: that is told
    // apart by trying the cd alone, and reported as what it is.
    auto entered = run_remote(manager, connection_id, "cd " + shell_quote(dir));
    if (entered.ok() && entered->end == RemoteOutput::End::Exited && entered->exit_status != 0)
      return Err{TalvuError::ssh("Cannot enter the remote folder " + dir + ": " + decoded(entered->err, Trim::BothEnds))};
    // As for local git: what git printed on standard error, only.
    return Err{TalvuError::other("git error: " + decoded(ran.err, Trim::BothEnds))};
  }
  if (!ran.succeeded()) return Err{TalvuError::ssh("Remote command failed: " + ran.failure_text())};
  return decoded(ran.out, trim);
}

std::optional<std::string> ssh_git_try(SshManager& manager, const std::string& connection_id, const std::string& dir,
                                       const std::string& args, Trim trim) {
  auto ran = ssh_git_run(manager, connection_id, dir, args, trim);
  if (!ran.ok()) return std::nullopt;
  return std::move(ran).value();
}

std::optional<std::string> ssh_git_raw(SshManager& manager, const std::string& connection_id, const std::string& dir,
                                       const std::string& args) {
  auto ran = run_remote(manager, connection_id, git_command_line(dir, args));
  if (!ran.ok() || !ran->succeeded()) return std::nullopt;
  return std::move(ran->out);
}

}  // namespace talvu::ssh
