#include "ssh/session.hpp"

#include <arpa/inet.h>
#include <optional>
#include <openssl/crypto.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "core/error.hpp"
#include "platform/system/error.hpp"
#include "platform/log/log.hpp"
#include "platform/system/fd.hpp"
#include "platform/system/stop_signal.hpp"
#include "platform/text/base64.hpp"
#include "ssh/known_hosts.hpp"

namespace talvu::ssh {

using sys::Fd;

namespace {

constexpr std::string_view kTarget = "talvu::ssh";

int millis_until(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return 0;
  return static_cast<int>(std::min<long long>(left, 1 << 30));
}

int ignore_readiness(socket_t, int, void*) { return 0; }

// How long a closing connection waits for the server to take its last messages.
constexpr int kCloseFlushMs = 500;

}  // namespace

std::string last_error(ssh_session session) {
  const char* text = session ? ssh_get_error(session) : nullptr;
  if (!text || !*text) return "unknown error";
  return text;
}

// Everything the connection's thread owns, and the queue through which other threads
// reach it. Shared by the handles and the thread itself, so that the thread can outlive
// the last handle while pumps still need the connection.
class SessionCore {
 public:
  SessionCore() : ctx_(*this) {
    if (auto wake = sys::EventFd::create()) wake_.emplace(std::move(wake).value());
    epoll_fd_.reset(::epoll_create1(EPOLL_CLOEXEC));
    if (wake_ && epoll_fd_) {
      epoll_event ev{};
      ev.events = EPOLLIN;
      ev.data.fd = wake_->fd();
      ::epoll_ctl(epoll_fd_.get(), EPOLL_CTL_ADD, wake_->fd(), &ev);
    }
  }
  ~SessionCore() { close_session(); }

  bool usable() const { return wake_ && epoll_fd_; }

  void post(std::function<void(SessionContext&)> fn) {
    {
      std::lock_guard lock(mu_);
      tasks_.push_back(std::move(fn));
    }
    wake();
  }

  void release_handle() {
    {
      std::lock_guard lock(mu_);
      handle_released_ = true;
    }
    wake();
  }

  void request_close() {
    {
      std::lock_guard lock(mu_);
      close_requested_ = true;
    }
    wake();
  }

  void wake() { wake_->signal(); }

  void run();
  bool on_thread() const { return current_ == this; }
  SessionContext& context() { return ctx_; }

  // Thread-only state and operations.
  ssh_session session() const { return session_; }
  bool connected() const {
    if (!session_ || lost_) return false;
    if (!ssh_is_connected(session_)) return false;
    return (ssh_get_status(session_) & (SSH_CLOSED | SSH_CLOSED_ERROR)) == 0;
  }
  void adopt(ssh_session session);
  // Once the handshake is done: the loop waits on the session and the pumps together.
  void start_events();
  void add_pump(std::unique_ptr<Pump> pump) {
    // Work that arrives after the connection was closed on purpose learns at once
    // that it is gone; it never waits on a socket that will not answer again.
    if (closed_) {
      pump->connection_lost(ctx_);
      return;
    }
    new_pumps_.push_back(std::move(pump));
  }
  void watch(int fd, std::uint32_t events) {
    epoll_event ev{};
    ev.events = events;
    ev.data.fd = fd;
    if (::epoll_ctl(epoll_fd_.get(), EPOLL_CTL_MOD, fd, &ev) != 0 && errno == ENOENT)
      ::epoll_ctl(epoll_fd_.get(), EPOLL_CTL_ADD, fd, &ev);
  }
  void unwatch(int fd) { ::epoll_ctl(epoll_fd_.get(), EPOLL_CTL_DEL, fd, nullptr); }
  std::weak_ptr<SessionCore> weak_self;

 private:
  void run_tasks();
  void service_pumps();
  void lose_connection();
  void close_if_requested();
  bool should_exit();
  void wait();
  void close_session();

  static thread_local SessionCore* current_;

  std::mutex mu_;
  std::deque<std::function<void(SessionContext&)>> tasks_;
  bool handle_released_ = false;
  bool close_requested_ = false;

  std::optional<sys::EventFd> wake_;
  Fd epoll_fd_;
  SessionContext ctx_;
  ssh_session session_ = nullptr;
  ssh_event event_ = nullptr;
  bool lost_ = false;
  bool closed_ = false;
  std::vector<std::unique_ptr<Pump>> pumps_;
  std::vector<std::unique_ptr<Pump>> new_pumps_;
};

thread_local SessionCore* SessionCore::current_ = nullptr;

void SessionCore::adopt(ssh_session session) { session_ = session; }

void SessionCore::start_events() {
  event_ = ssh_event_new();
  if (event_) {
    ssh_event_add_session(event_, session_);
    // The descriptors of pumps (and the wake-up) sit behind one epoll descriptor, so
    // that libssh's poll, also inside its blocking calls, notices them too.
    ssh_event_add_fd(event_, epoll_fd_.get(), POLLIN, ignore_readiness, nullptr);
  }
}

void SessionCore::close_session() {
  if (event_) {
    if (session_ && !lost_) ssh_event_remove_session(event_, session_);
    ssh_event_remove_fd(event_, epoll_fd_.get());
    ssh_event_free(event_);
    event_ = nullptr;
  }
  if (session_) {
    ssh_disconnect(session_);
    ssh_free(session_);
    session_ = nullptr;
  }
}

void SessionCore::run() {
  current_ = this;
  for (;;) {
    wake_->drain();
    close_if_requested();
    run_tasks();
    service_pumps();
    if (should_exit()) break;
    wait();
  }
  close_session();
  current_ = nullptr;
}

void SessionCore::run_tasks() {
  for (;;) {
    std::deque<std::function<void(SessionContext&)>> batch;
    {
      std::lock_guard lock(mu_);
      batch.swap(tasks_);
    }
    if (batch.empty()) return;
    for (auto& task : batch) {
      try {
        task(ctx_);
      } catch (const std::exception& e) {
        log::error(kTarget, std::string("SSH session task failed: ") + e.what());
      } catch (...) {
        log::error(kTarget, "SSH session task failed");
      }
    }
  }
}

void SessionCore::service_pumps() {
  for (auto& p : new_pumps_) pumps_.push_back(std::move(p));
  new_pumps_.clear();
  if (session_ && !lost_ && !connected()) lose_connection();
  // Moving data on one channel can make libssh read packets for another, so go round
  // until a whole pass moves nothing.
  for (int round = 0; round < 64; ++round) {
    bool moved = false;
    for (std::size_t i = 0; i < pumps_.size();) {
      auto step = pumps_[i]->service(ctx_);
      if (step == Pump::Step::Done) {
        pumps_.erase(pumps_.begin() + static_cast<std::ptrdiff_t>(i));
        moved = true;
        continue;
      }
      if (step == Pump::Step::Moved) moved = true;
      ++i;
    }
    for (auto& p : new_pumps_) pumps_.push_back(std::move(p));
    new_pumps_.clear();
    if (session_ && !lost_ && !connected()) {
      lose_connection();
      break;
    }
    if (!moved) break;
  }
}

void SessionCore::lose_connection() {
  lost_ = true;
  if (event_ && session_) ssh_event_remove_session(event_, session_);
  auto pumps = std::move(pumps_);
  pumps_.clear();
  for (auto& p : pumps) p->connection_lost(ctx_);
  pumps.clear();
  new_pumps_.clear();
}

// The user ended the connection: everything running on it ends now, as after a
// loss, and the server is told, so that what runs there for us (a shell and its
// children) gets its hang-up instead of living on until the process exits. The
// session itself is freed only when the thread ends: a channel may still be held
// by work that has not reached the thread yet, and freeing the session would free
// that channel under it.
void SessionCore::close_if_requested() {
  {
    std::lock_guard lock(mu_);
    if (!close_requested_ || closed_) return;
  }
  closed_ = true;
  bool was_connected = session_ && !lost_ && connected();
  if (session_ && !lost_) lose_connection();
  if (!was_connected) return;
  // The closes of the channels just dropped go out first, briefly waited for: a
  // server that does not take them is cut off all the same.
  ssh_blocking_flush(session_, kCloseFlushMs);
  ::shutdown(ssh_get_fd(session_), SHUT_RDWR);
}

bool SessionCore::should_exit() {
  std::lock_guard lock(mu_);
  return handle_released_ && tasks_.empty() && pumps_.empty() && new_pumps_.empty();
}

void SessionCore::wait() {
  // A bounded wait keeps the loop safe from readiness it could not see (data that
  // libssh read into its own buffers during a blocking call).
  auto until = Clock::now() + std::chrono::seconds(1);
  for (const auto& p : pumps_)
    if (auto at = p->wake_at()) until = std::min(until, *at);
  int timeout = millis_until(until);
  if (event_ && !lost_) {
    ssh_event_dopoll(event_, timeout);
  } else {
    pollfd pfd{epoll_fd_.get(), POLLIN, 0};
    ::poll(&pfd, 1, timeout);
  }
}

ssh_session SessionContext::raw() const { return core_.session(); }
bool SessionContext::connected() const { return core_.connected(); }
void SessionContext::add_pump(std::unique_ptr<Pump> pump) { core_.add_pump(std::move(pump)); }
void SessionContext::watch(int fd, std::uint32_t events) { core_.watch(fd, events); }
void SessionContext::unwatch(int fd) { core_.unwatch(fd); }
std::function<void()> SessionContext::waker() const {
  return [weak = core_.weak_self] {
    if (auto core = weak.lock()) core->wake();
  };
}

SshSession::~SshSession() {
  if (core_) core_->release_handle();
}

void SshSession::close() { core_->request_close(); }

void SshSession::post(std::function<void(SessionContext&)> fn) { core_->post(std::move(fn)); }
bool SshSession::on_own_thread() const { return core_->on_thread(); }
SessionContext& SshSession::own_context() { return core_->context(); }

Result<Channel> open_session_channel(SessionContext& ctx) {
  Channel channel(ssh_channel_new(ctx.raw()));
  if (!channel) return err(last_error(ctx.raw()));
  if (ssh_channel_open_session(channel.get()) != SSH_OK) return err(last_error(ctx.raw()));
  return channel;
}

std::optional<Result<Unit>> step_open_session(SessionContext& ctx, Channel& channel) {
  if (!channel) {
    channel = Channel(ssh_channel_new(ctx.raw()));
    if (!channel) return Result<Unit>(err(last_error(ctx.raw())));
  }
  return step_request(ctx, [&] { return ssh_channel_open_session(channel.get()); });
}

bool request_was_refused(SessionContext& ctx, const Channel& channel) {
  return ctx.connected() && channel && ssh_channel_is_open(channel.get());
}

// --- Connecting -------------------------------------------------------------------

namespace {

struct AddrInfoDeleter {
  void operator()(addrinfo* ai) const { freeaddrinfo(ai); }
};
using AddrInfoPtr = std::unique_ptr<addrinfo, AddrInfoDeleter>;

// Name resolution cannot be interrupted, so it runs on a thread of its own that is
// left behind when the deadline passes first.
Result<AddrInfoPtr, ConnectError> resolve(const std::string& host, std::uint16_t port, Clock::time_point deadline) {
  struct Shared {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    int rc = 0;
    addrinfo* result = nullptr;
    bool abandoned = false;
  };
  auto shared = std::make_shared<Shared>();
  std::string service = std::to_string(port);
  std::thread([shared, host, service] {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &res);
    std::lock_guard lock(shared->mu);
    if (shared->abandoned) {
      if (res) freeaddrinfo(res);
      return;
    }
    shared->rc = rc;
    shared->result = res;
    shared->done = true;
    shared->cv.notify_all();
  }).detach();
  std::unique_lock lock(shared->mu);
  if (!shared->cv.wait_until(lock, deadline, [&] { return shared->done; })) {
    shared->abandoned = true;
    return Err{ConnectError{true, {}}};
  }
  if (shared->rc != 0) {
    std::string text = shared->rc == EAI_SYSTEM ? sys::os_error_text(errno) : gai_strerror(shared->rc);
    return Err{ConnectError{false, "Failed to resolve " + host + ": " + text}};
  }
  return AddrInfoPtr(shared->result);
}

Result<Fd, ConnectError> connect_tcp(const std::string& host, std::uint16_t port, Clock::time_point deadline) {
  auto addrs = TRY(resolve(host, port, deadline));
  std::string failure = "no address for " + host;
  for (addrinfo* ai = addrs.get(); ai; ai = ai->ai_next) {
    Fd fd(::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol));
    if (!fd) {
      failure = sys::os_error_text(errno);
      continue;
    }
    int rc = ::connect(fd.get(), ai->ai_addr, ai->ai_addrlen);
    if (rc != 0 && errno != EINPROGRESS) {
      failure = sys::os_error_text(errno);
      continue;
    }
    if (rc != 0) {
      pollfd pfd{fd.get(), POLLOUT, 0};
      int n;
      do {
        n = ::poll(&pfd, 1, millis_until(deadline));
      } while (n < 0 && errno == EINTR);
      if (n == 0) return Err{ConnectError{true, {}}};
      int soerr = 0;
      socklen_t len = sizeof soerr;
      ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &soerr, &len);
      if (n < 0 || soerr != 0) {
        failure = sys::os_error_text(n < 0 ? errno : soerr);
        continue;
      }
    }
    int one = 1;
    ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
  }
  return Err{ConnectError{false, failure}};
}

// The server's host key as its type name and public key blob.
Result<std::pair<std::string, std::string>> server_key(ssh_session session) {
  ssh_key key = nullptr;
  if (ssh_get_server_publickey(session, &key) != SSH_OK || !key) return err(last_error(session));
  char* b64 = nullptr;
  int rc = ssh_pki_export_pubkey_base64(key, &b64);
  std::string type = ssh_key_type_to_char(ssh_key_type(key)) ? ssh_key_type_to_char(ssh_key_type(key)) : "";
  ssh_key_free(key);
  if (rc != SSH_OK || !b64) return err(std::string("cannot read the server's host key"));
  auto blob = text::base64_decode(b64);
  ssh_string_free_char(b64);
  if (!blob) return err(std::string("cannot read the server's host key"));
  return std::make_pair(type, *blob);
}

Result<Unit, ConnectError> establish(SessionCore& core, const ConnectTarget& target, Clock::time_point deadline) {
  Fd fd = TRY(connect_tcp(target.host, target.port, deadline));
  ssh_session session = ssh_new();
  if (!session) return Err{ConnectError{false, "Failed to create SSH session"}};
  // From here the session owns the socket and the core owns the session.
  core.adopt(session);
  int no = 0;
  int verbosity = SSH_LOG_NOLOG;
  ssh_options_set(session, SSH_OPTIONS_PROCESS_CONFIG, &no);
  ssh_options_set(session, SSH_OPTIONS_LOG_VERBOSITY, &verbosity);
  ssh_options_set(session, SSH_OPTIONS_HOST, target.host.c_str());
  // The socket is ours, but the port still names the host in the known-hosts file:
  // libssh asks the server first for the key types recorded under "[host]:port".
  unsigned int port = target.port;
  ssh_options_set(session, SSH_OPTIONS_PORT, &port);
  ssh_options_set(session, SSH_OPTIONS_USER, target.username.c_str());
  ssh_options_set(session, SSH_OPTIONS_KNOWNHOSTS, target.known_hosts.c_str());
  socket_t raw_fd = fd.release();
  ssh_options_set(session, SSH_OPTIONS_FD, &raw_fd);

  // A non-blocking handshake, so that the deadline holds however the server behaves.
  ssh_set_blocking(session, 0);
  for (;;) {
    int rc = ssh_connect(session);
    if (rc == SSH_OK) break;
    if (rc == SSH_ERROR) return Err{ConnectError{false, last_error(session)}};
    if (Clock::now() >= deadline) return Err{ConnectError{true, {}}};
    short events = POLLIN;
    if (ssh_get_poll_flags(session) & SSH_WRITE_PENDING) events |= POLLOUT;
    pollfd pfd{ssh_get_fd(session), events, 0};
    ::poll(&pfd, 1, std::min(millis_until(deadline), 100));
  }
  ssh_set_blocking(session, 1);

  auto key = server_key(session);
  if (!key.ok()) return Err{ConnectError{false, key.error()}};
  auto decision = check_server_key(target.known_hosts, target.host, target.port, key->first, key->second);
  if (!decision.accepted) return Err{ConnectError{false, decision.refusal}};
  if (Clock::now() >= deadline) return Err{ConnectError{true, {}}};
  core.start_events();
  return Unit{};
}

}  // namespace

Result<std::shared_ptr<SshSession>, ConnectError> SshSession::connect(const ConnectTarget& target,
                                                                     Clock::duration limit) {
  static std::once_flag init_once;
  std::call_once(init_once, [] {
    // Session threads may still be running while the process exits; OpenSSL must not
    // tear its state down under them.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
    ssh_init();
  });
  const auto deadline = Clock::now() + limit;
  auto core = std::make_shared<SessionCore>();
  if (!core->usable()) return Err{ConnectError{false, sys::os_error_text(errno)}};
  core->weak_self = core;
  try {
    std::thread([core] { core->run(); }).detach();
  } catch (const std::system_error& e) {
    return Err{ConnectError{false, e.what()}};
  }
  auto session = std::make_shared<SshSession>(core);
  auto result = session->call([&](SessionContext&) { return establish(*core, target, deadline); });
  if (!result.ok()) return Err{std::move(result).error()};
  return session;
}

}  // namespace talvu::ssh
