#pragma once

// One SSH client session and the thread that owns it. A libssh session is not safe
// for concurrent use, so every libssh call of a connection (the connect, channels,
// the data that moves on them, later SFTP) runs on that connection's own thread;
// callers post work to it and wait for the result.
//
// Nothing on that thread waits for the server: a request whose answer has not come
// (a channel being opened, a request on a channel, an SFTP exchange of our own) is a
// step that is tried again after every wake-up, so one slow answer holds up only the
// work that needs it.

#include <libssh/libssh.h>

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "core/result.hpp"

namespace talvu::ssh {

using Clock = std::chrono::steady_clock;

class SessionContext;
class SessionCore;

// Long-lived work on a connection's thread (a remote shell, a forwarded socket):
// serviced after every wake-up of the thread, it moves whatever can move without
// waiting. It keeps the connection's thread alive until it is done.
class Pump {
 public:
  enum class Step { Idle, Moved, Done };
  virtual ~Pump() = default;
  virtual Step service(SessionContext& ctx) = 0;
  // The SSH connection has failed; the pump is dropped right after.
  virtual void connection_lost(SessionContext& ctx) = 0;
  // A moment the pump must be serviced at even when nothing is ready.
  virtual std::optional<Clock::time_point> wake_at() const { return std::nullopt; }
};

// A pump also held elsewhere.
class SharedPump final : public Pump {
 public:
  explicit SharedPump(std::shared_ptr<Pump> pump) : pump_(std::move(pump)) {}
  Step service(SessionContext& ctx) override { return pump_->service(ctx); }
  void connection_lost(SessionContext& ctx) override { pump_->connection_lost(ctx); }
  std::optional<Clock::time_point> wake_at() const override { return pump_->wake_at(); }

 private:
  std::shared_ptr<Pump> pump_;
};

// What work running on a connection's thread may use.
class SessionContext {
 public:
  explicit SessionContext(SessionCore& core) : core_(core) {}
  ssh_session raw() const;
  // False once the transport has failed or the server has closed it.
  bool connected() const;
  void add_pump(std::unique_ptr<Pump> pump);
  // Level-triggered readiness of a pump's descriptor wakes the thread (EPOLLIN,
  // EPOLLOUT or both; 0 keeps it registered but quiet).
  void watch(int fd, std::uint32_t events);
  void unwatch(int fd);
  // Wakes the thread from any thread, for as long as it runs.
  std::function<void()> waker() const;

 private:
  SessionCore& core_;
};

struct ConnectTarget {
  std::string host;
  std::uint16_t port = 22;
  std::string username;
  std::filesystem::path known_hosts;
};

struct ConnectError {
  bool timed_out = false;
  std::string message;  // the client's text or the host-key refusal
};

// The shared handle to one live SSH session. Dropping the last handle lets the
// thread end as soon as no pump needs the connection any more; it then closes it.
class SshSession {
 public:
  // Resolves and connects the TCP socket, runs the SSH handshake and checks the
  // server's host key, all within `limit`. Authentication is left to the caller.
  static Result<std::shared_ptr<SshSession>, ConnectError> connect(const ConnectTarget& target,
                                                                   Clock::duration limit);
  ~SshSession();
  SshSession(const SshSession&) = delete;
  SshSession& operator=(const SshSession&) = delete;

  // Runs `fn(SessionContext&)` on the connection's thread and waits for its result.
  // An exception thrown by `fn` is rethrown here.
  template <class F>
  auto call(F&& fn) -> std::invoke_result_t<F&, SessionContext&>;

  // Runs `fn` on the connection's thread without waiting.
  void post(std::function<void(SessionContext&)> fn);

  // Ends the connection for every holder of a handle, without waiting: on its
  // thread, everything running on it (shells, forwarded clients, SFTP) is ended as
  // on a loss and the server is cut off, so what runs there for us ends too. Work
  // that comes later fails as on a lost connection.
  void close();

  // Work that waits for the server without holding the connection's thread: `step`
  // runs on that thread at once and again after every wake-up until it gives a
  // value, which then goes to `done` there. When the connection is lost first,
  // `done` receives `lost()`.
  template <class R>
  void start(std::function<std::optional<R>(SessionContext&)> step, std::function<R()> lost,
             std::function<void(R)> done);

  // The same, waited for by the calling thread.
  template <class R>
  R wait_for(std::function<std::optional<R>(SessionContext&)> step, std::function<R()> lost);

  explicit SshSession(std::shared_ptr<SessionCore> core) : core_(std::move(core)) {}

 private:
  bool on_own_thread() const;
  SessionContext& own_context();
  std::shared_ptr<SessionCore> core_;
};

template <class F>
auto SshSession::call(F&& fn) -> std::invoke_result_t<F&, SessionContext&> {
  using R = std::invoke_result_t<F&, SessionContext&>;
  if (on_own_thread()) return fn(own_context());
  std::promise<R> promise;
  auto future = promise.get_future();
  post([&](SessionContext& ctx) {
    try {
      if constexpr (std::is_void_v<R>) {
        fn(ctx);
        promise.set_value();
      } else {
        promise.set_value(fn(ctx));
      }
    } catch (...) {
      promise.set_exception(std::current_exception());
    }
  });
  return future.get();
}

// The step of SshSession::start as a pump.
template <class R>
class StepPump final : public Pump {
 public:
  StepPump(std::function<std::optional<R>(SessionContext&)> step, std::function<R()> lost,
           std::function<void(R)> done)
      : step_(std::move(step)), lost_(std::move(lost)), done_(std::move(done)) {}
  Step service(SessionContext& ctx) override {
    if (finished_) return Step::Done;
    auto value = step_(ctx);
    if (!value) return Step::Idle;
    finish(std::move(*value));
    return Step::Done;
  }
  void connection_lost(SessionContext&) override {
    if (!finished_) finish(lost_());
  }

 private:
  void finish(R value) {
    finished_ = true;
    auto done = std::move(done_);
    step_ = nullptr;
    done(std::move(value));
  }
  std::function<std::optional<R>(SessionContext&)> step_;
  std::function<R()> lost_;
  std::function<void(R)> done_;
  bool finished_ = false;
};

template <class R>
void SshSession::start(std::function<std::optional<R>(SessionContext&)> step, std::function<R()> lost,
                       std::function<void(R)> done) {
  auto pump = std::make_unique<StepPump<R>>(std::move(step), std::move(lost), std::move(done));
  auto run = [pump = std::shared_ptr<StepPump<R>>(std::move(pump))](SessionContext& ctx) mutable {
    // The first try runs now; only an unanswered request becomes a pump.
    if (pump->service(ctx) == Pump::Step::Done) return;
    ctx.add_pump(std::make_unique<SharedPump>(std::move(pump)));
  };
  if (on_own_thread()) run(own_context());
  else post(std::move(run));
}

template <class R>
R SshSession::wait_for(std::function<std::optional<R>(SessionContext&)> step, std::function<R()> lost) {
  auto promise = std::make_shared<std::promise<R>>();
  auto future = promise->get_future();
  start<R>(std::move(step), std::move(lost), [promise](R value) { promise->set_value(std::move(value)); });
  return future.get();
}


// A libssh call that may wait for the server, made without waiting: SSH_AGAIN then
// means the answer has not come yet, and the same call later picks it up. Writes
// made this way leave what the socket cannot take now in libssh's buffer, which the
// connection's loop sends on as the socket drains.
template <class F>
int without_waiting(ssh_session session, F&& call) {
  int was_blocking = ssh_is_blocking(session);
  ssh_set_blocking(session, 0);
  int rc = call();
  ssh_set_blocking(session, was_blocking);
  return rc;
}

// The text libssh keeps for the last failure of the session.
std::string last_error(ssh_session session);

// Owns one libssh channel; frees it (which closes it) when dropped.
class Channel {
 public:
  Channel() = default;
  explicit Channel(ssh_channel ch) : ch_(ch) {}
  ~Channel() { reset(); }
  Channel(Channel&& o) noexcept : ch_(o.ch_) { o.ch_ = nullptr; }
  Channel& operator=(Channel&& o) noexcept {
    if (this != &o) {
      reset();
      ch_ = o.ch_;
      o.ch_ = nullptr;
    }
    return *this;
  }
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;
  ssh_channel get() const { return ch_; }
  explicit operator bool() const { return ch_ != nullptr; }
  // Closing sends the close without waiting for the socket to take it.
  void reset() {
    if (ch_) {
      ssh_channel ch = ch_;
      without_waiting(ssh_channel_get_session(ch), [ch] {
        ssh_channel_free(ch);
        return 0;
      });
    }
    ch_ = nullptr;
  }
  // Hands the channel to a new owner (an SFTP session frees its own channel).
  ssh_channel release() {
    ssh_channel ch = ch_;
    ch_ = nullptr;
    return ch;
  }

 private:
  ssh_channel ch_ = nullptr;
};

// Opens a session channel (blocking: the caller is on the connection's thread). Only
// for work that has the connection to itself (the probe right after the login).
Result<Channel> open_session_channel(SessionContext& ctx);

// One step of opening a session channel or sending a request on it: empty while the
// server has not answered, else success or the client's error text. `channel` is
// created on the first step.
std::optional<Result<Unit>> step_open_session(SessionContext& ctx, Channel& channel);
// `request` is one libssh request call on the channel (exec, subsystem, pty, shell).
template <class F>
std::optional<Result<Unit>> step_request(SessionContext& ctx, F&& request) {
  int rc = without_waiting(ctx.raw(), std::forward<F>(request));
  if (rc == SSH_AGAIN) return std::nullopt;
  if (rc == SSH_OK) return Result<Unit>(Unit{});
  return Result<Unit>(err(last_error(ctx.raw())));
}

// True when a failed channel request was answered with a refusal by a server that is
// still there, as opposed to a request that could not be sent at all.
bool request_was_refused(SessionContext& ctx, const Channel& channel);

}  // namespace talvu::ssh
