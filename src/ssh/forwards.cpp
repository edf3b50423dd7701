/*
 * Forwards local TCP ports through SSH connections. Starting a forward binds a loopback listener,
 * records it in the shared state and leaves it to a detached accept thread. That thread passes
 * each client to the connection's own thread, which opens a channel to the remote host and then
 * copies bytes with a ForwardPump. The recorded entry and the accept thread share one stop signal,
 * and triggering it is the way to end the thread. Stopping a forward only stops accepting: clients
 * already handed over keep running until one of their sides ends.
 */
#include "ssh/forwards.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/system/error.hpp"
#include "platform/log/log.hpp"

namespace talvu::ssh {

using sys::Fd;

namespace {

constexpr std::string_view kTarget = "talvu::ssh";
// Also the most a pump holds per direction, since a side is read again only once its buffer has
// been sent in full. A slow receiver thus holds back the sender instead of growing memory.
constexpr std::size_t kBuffer = 8192;

std::string route_text(std::uint16_t local_port, const std::string& remote_host, std::uint16_t remote_port) {
  return "127.0.0.1:" + std::to_string(local_port) + " \u2192 " + remote_host + ":" + std::to_string(remote_port);
}

// One forwarded client on the connection's thread: bytes both ways between the
// accepted socket and its direct TCP/IP channel, without ever waiting on either side.
// The first end of stream or failure on either side closes both.
class ForwardPump final : public Pump {
 public:
  ForwardPump(Fd socket, Channel channel) : socket_(std::move(socket)), channel_(std::move(channel)) {}

  // Runs rounds in both directions until one makes no progress, then updates which socket events
  // are wanted. False from either direction ends the pump.
  Step service(SessionContext& ctx) override {
    bool moved = false;
    // The cap keeps one busy client from holding the connection's thread. A round reads at most
    // one buffer per direction, so a call takes in at most 16 * 8192 = 131072 bytes each way.
    for (int round = 0; round < 16; ++round) {
      bool step = false;
      if (!to_channel()) return finish(ctx);
      if (!to_socket()) return finish(ctx);
      if (progress_) {
        step = true;
        progress_ = false;
      }
      if (!step) break;
      moved = true;
    }
    // The client is read only when up_ is empty and written only while down_ has bytes, so only
    // those events are asked for. With 3000 unsent bytes in up_ and nothing in down_ the set is 0,
    // and the socket is not watched for either.
    std::uint32_t events = (up_.empty() ? EPOLLIN : 0u) | (down_.empty() ? 0u : EPOLLOUT);
    if (events != watched_) {
      ctx.watch(socket_.get(), events);
      watched_ = events;
    }
    return moved ? Step::Moved : Step::Idle;
  }

  void connection_lost(SessionContext& ctx) override { finish(ctx); }

 private:
  // Client to server. False when this side has ended.
  bool to_channel() {
    // The end of the client's stream is seen only once up_ is empty, so everything it sent earlier
    // has already been written to the channel.
    if (up_.empty()) {
      char buf[kBuffer];
      ssize_t n = ::recv(socket_.get(), buf, sizeof buf, MSG_DONTWAIT);
      if (n == 0) return false;
      // Nothing to read yet, or an interrupted call, means the side is still alive: true without
      // progress.
      if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
      up_.assign(buf, static_cast<std::size_t>(n));
      up_off_ = 0;
      progress_ = true;
    }
    // Writing no more than the server's window allows keeps the write from having to wait. With a
    // window of 2000 and 5000 of 8192 bytes sent, 3192 remain and 2000 are offered; what is not
    // taken stays in up_ for a later round.
    std::size_t room = ssh_channel_window_size(channel_.get());
    if (room == 0) return !ssh_channel_is_closed(channel_.get());
    std::size_t len = std::min(room, up_.size() - up_off_);
    int n = without_waiting(ssh_channel_get_session(channel_.get()), [&] {
      return ssh_channel_write(channel_.get(), up_.data() + up_off_, static_cast<std::uint32_t>(len));
    });
    if (n < 0) return false;
    up_off_ += static_cast<std::size_t>(n);
    if (n > 0) progress_ = true;
    if (up_off_ >= up_.size()) up_.clear();
    return true;
  }

  // Server to client. False when this side has ended.
  bool to_socket() {
    if (down_.empty()) {
      char buf[kBuffer];
      int n = ssh_channel_read_nonblocking(channel_.get(), buf, sizeof buf, 0);
      if (n < 0) return false;  // end of stream or failure
      if (n == 0) return !ssh_channel_is_closed(channel_.get());
      down_.assign(buf, static_cast<std::size_t>(n));
      down_off_ = 0;
      progress_ = true;
    }
    // MSG_NOSIGNAL turns a write to a client that has gone into an error return; without it
    // SIGPIPE could end the whole process.
    ssize_t n = ::send(socket_.get(), down_.data() + down_off_, down_.size() - down_off_, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    down_off_ += static_cast<std::size_t>(n);
    if (n > 0) progress_ = true;
    if (down_off_ >= down_.size()) down_.clear();
    return true;
  }

  // The socket is unwatched before it is closed, because a closed descriptor's number can be
  // reused at once and the unwatch would then hit another socket. Bytes still buffered are
  // dropped.
  Step finish(SessionContext& ctx) {
    if (socket_) {
      ctx.unwatch(socket_.get());
      socket_.reset();
    }
    channel_.reset();
    return Step::Done;
  }

  Fd socket_;
  Channel channel_;
  std::string up_, down_;
  // How much of each buffer has already been sent; reset whenever the buffer is refilled.
  std::size_t up_off_ = 0, down_off_ = 0;
  // Matches no event set that service computes, so its first call always sets the watch.
  std::uint32_t watched_ = ~0u;
  bool progress_ = false;
};

// All that the detached accept thread needs, owned by it because it outlives the call that started
// it. It holds the connection's id, not its session: the session is looked up for each client, so
// clients accepted after a reconnect under the same id use the new one.
struct AcceptJob {
  Fd listener;
  std::shared_ptr<SshManager> manager;
  std::string connection_id;
  std::string remote_host;
  std::uint16_t local_port;
  std::uint16_t remote_port;
  std::shared_ptr<sys::StopSignal> cancel;
};

// Hands one accepted client to the connection's thread, or closes it. The channel's
// opening waits for the server there without holding up the connection's other work;
// `opened` is raised once the server has answered (or the client is given up).
void forward_client(AcceptJob& job, Fd client, const std::shared_ptr<sys::StopSignal>& opened) {
  auto session = lookup_session(*job.manager, job.connection_id);
  if (!session.ok()) {
    log::warn(kTarget, "SSH connection " + job.connection_id + " not available for port forward");
    // Without this the accept loop would wait for an answer that never comes, until the forward is
    // stopped.
    opened->trigger();
    return;
  }
  // Small writes such as single keystrokes go out at once instead of being held back to be merged.
  int one = 1;
  ::setsockopt(client.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  struct Opening {
    Fd client;
    Channel channel;
  };
  // Shared by the opening step and the completion below: on success the step moves both members
  // into the pump, on failure the completion closes them.
  auto opening = std::make_shared<Opening>(Opening{std::move(client), Channel()});
  (*session)->start<Result<Unit>>(
      [opening, host = job.remote_host, remote_port = job.remote_port,
       local_port = job.local_port](SessionContext& ctx) -> std::optional<Result<Unit>> {
        // This step is repeated until the server has answered, so the channel is created only on
        // the first run and later runs continue with the same one.
        if (!opening->channel) {
          opening->channel = Channel(ssh_channel_new(ctx.raw()));
          if (!opening->channel) return Result<Unit>(err(last_error(ctx.raw())));
        }
        auto answer = step_request(ctx, [&] {
          return ssh_channel_open_forward(opening->channel.get(), host.c_str(), remote_port, "127.0.0.1", local_port);
        });
        if (answer && answer->ok()) {
          // The number is noted before the move, which leaves opening->client empty.
          int fd = opening->client.get();
          ctx.add_pump(std::make_unique<ForwardPump>(std::move(opening->client), std::move(opening->channel)));
          ctx.watch(fd, EPOLLIN);
        }
        return answer;
      },
      [] { return Result<Unit>(err(std::string("the connection was lost"))); },
      [opening, opened](Result<Unit> result) {
        if (!result.ok()) {
          log::error(kTarget, "Failed to open direct-tcpip: " + result.error());
          opening->channel.reset();
          opening->client.reset();
        }
        opened->trigger();
      });
}

// One thread runs this per forward, sleeping without a timeout until a client arrives or the stop
// signal is raised. The signal is checked first after waking, so a stop wins over a client that is
// already waiting. Returning destroys the job and with it the listener.
void forward_accept_loop(AcceptJob job) {
  for (;;) {
    pollfd fds[2] = {{job.cancel->fd(), POLLIN, 0}, {job.listener.get(), POLLIN, 0}};
    int n = ::poll(fds, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    if (job.cancel->triggered()) break;
    if (n < 0) {
      log::error(kTarget, "Accept failed: " + sys::os_error_text(errno));
      break;
    }
    if (!(fds[1].revents & (POLLIN | POLLERR | POLLHUP))) continue;
    // The listener is non-blocking, so a client that left between poll and accept gives an error
    // instead of blocking the thread where the stop signal could not reach it.
    Fd client(::accept4(job.listener.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!client) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) continue;
      log::error(kTarget, "Accept failed: " + sys::os_error_text(errno));
      break;
    }
    auto created = sys::StopSignal::create();
    if (!created) {
      log::error(kTarget, "Failed to open direct-tcpip: " + created.error());
      continue;
    }
    // Shared with the completion callback, which may raise it after a stop has already made this
    // loop let go of it.
    std::shared_ptr<sys::StopSignal> opened = std::move(created).value();
    forward_client(job, std::move(client), opened);
    // The next client of this forward waits for the server's answer about this one;
    // the connection's other work does not.
    for (;;) {
      pollfd wait[2] = {{job.cancel->fd(), POLLIN, 0}, {opened->fd(), POLLIN, 0}};
      if (::poll(wait, 2, -1) < 0 && errno != EINTR) break;
      if (job.cancel->triggered() || opened->triggered()) break;
    }
    if (job.cancel->triggered()) break;
  }
  log::info(kTarget, "Port forward stopped: " + route_text(job.local_port, job.remote_host, job.remote_port));
}

// The error is the errno value. It is copied into the result before fd's destructor closes the
// socket, which could change it.
Result<Fd, int> listen_loopback(std::uint16_t port) {
  Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd) return Err{errno};
  // Lets the port be bound again while connections of an earlier forward linger in TIME_WAIT.
  int one = 1;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  // Only programs on this machine can reach the forward.
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return Err{errno};
  if (::listen(fd.get(), 128) != 0) return Err{errno};
  return fd;
}

// Asks the kernel for the actual port, which differs from the requested one when that was 0 and
// the kernel chose. Gives 0 if the query fails.
std::uint16_t bound_port_of(int fd) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
  return ntohs(addr.sin_port);
}

}  // namespace

std::shared_ptr<PortForwardState> new_port_forward_state() { return std::make_shared<PortForwardState>(); }

// Connection "c1" with ports 8080 and 5432 gives "pf-c1-8080-5432". The remote host is not part of
// the id, and the local port is the requested one.
std::string forward_id(const std::string& connection_id, std::uint16_t local_port, std::uint16_t remote_port) {
  return "pf-" + connection_id + "-" + std::to_string(local_port) + "-" + std::to_string(remote_port);
}

Json forward_to_json(const std::string& id, const ActiveForward& forward) {
  Json j = Json::object();
  j["id"] = id;
  j["localPort"] = forward.local_port;
  j["remoteHost"] = forward.remote_host;
  j["remotePort"] = forward.remote_port;
  return j;
}

TalvuResult<StartedForward> ssh_start_forward(std::shared_ptr<SshManager> manager, PortForwardState& forwards,
                                              const std::string& connection_id, std::uint16_t local_port,
                                              std::optional<std::string> remote_host, std::uint16_t remote_port) {
  std::string host = remote_host.value_or("localhost");
  std::string id = forward_id(connection_id, local_port, remote_port);
  // Binding comes before the state is touched, so a port in use leaves no entry behind.
  auto listener = listen_loopback(local_port);
  if (!listener.ok())
    return Err{
        TalvuError::ssh("Bind port " + std::to_string(local_port) + ": " + sys::os_error_text(listener.error()))};
  auto created = sys::StopSignal::create();
  if (!created) return Err{TalvuError::io_message(std::move(created).error())};
  std::shared_ptr<sys::StopSignal> cancel = std::move(created).value();
  // Must be read before the listener is moved into the job.
  std::uint16_t bound = bound_port_of(listener->get());

  AcceptJob job{std::move(listener).value(), std::move(manager), connection_id, host, local_port, remote_port, cancel};
  {
    // The lock is held only for this block: the failure path below takes it again and the accept
    // thread must not start under it.
    auto held = TRY(forwards.lock());
    auto& slot = held->forwards[id];
    // A replaced entry's listener would otherwise keep accepting with nothing left to
    // stop it (two forwards on local port 0 share an id).
    if (slot.cancel) slot.cancel->trigger();
    slot = ActiveForward{local_port, host, remote_port, cancel, bound};
  }
  try {
    // Nothing joins the thread, so the stop signal is the only handle on it. If it cannot be
    // started, the entry just made is taken out again.
    std::thread(forward_accept_loop, std::move(job)).detach();
  } catch (const std::system_error& e) {
    if (auto held = forwards.lock()) (*held)->forwards.erase(id);
    return Err{TalvuError::other(e.what())};
  }
  log::info(kTarget, "Port forward started: " + route_text(local_port, host, remote_port));
  return StartedForward{id, bound};
}

TalvuResult<Unit> ssh_stop_forward(PortForwardState& forwards, const std::string& forward_id) {
  auto held = TRY(forwards.lock());
  // Taking the entry out under the lock means a second stop of the same id answers "Forward not
  // found", while the node keeps the signal alive for the trigger. The call does not wait for the
  // thread, so the port may stay bound for a moment after it returns.
  auto node = held->forwards.extract(forward_id);
  if (node.empty()) return Err{TalvuError::not_found("Forward not found: " + forward_id)};
  node.mapped().cancel->trigger();
  return Unit{};
}

Json ssh_list_forwards(PortForwardState& forwards) {
  Json list = Json::array();
  auto held = forwards.lock();
  // There is no error in the return type, so a failed lock reads as an empty list.
  if (!held) return list;
  for (const auto& [id, forward] : (*held)->forwards) list.push_back(forward_to_json(id, forward));
  return list;
}

}  // namespace talvu::ssh
