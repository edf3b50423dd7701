/*
 * Starts throwaway SSH servers and small loopback peers for the tests, and calls the SSH commands
 * without a user interface. An Sshd depends on process-wide setup that is done once and in order:
 * the temporary home, the system test user, then the user keys. The echo server and the proxy each
 * run an accept thread that hands connections to worker threads, and their destructors stop
 * accepting before they deal with sockets and workers. Command tests go through SshCommands, whose
 * state lasts from call to call, and read remote output back from the recorded events.
 */
#include "sshd_fixture.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "ssh/commands.hpp"
#include "ssh/forwards.hpp"
#include "ssh/manager.hpp"
#include "ssh/terminals.hpp"

extern char** environ;

namespace talvu::testing {

namespace {

// Reads until end of file or an error; a signal that interrupts the read is not taken for the end.
// A pipe reaches end of file only when every copy of its write end is closed.
std::string slurp_fd(int fd) {
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

// Port 0 lets the kernel choose a free port, which is why the bound port is read back with
// getsockname. The caller owns the returned descriptor.
int listen_any(std::uint16_t port, std::uint16_t* bound) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0) {
    ::close(fd);
    throw std::runtime_error("listen failed");
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  *bound = ntohs(addr.sin_port);
  return fd;
}

// Returns a descriptor that the caller must close, or -1 when the connection fails.
int connect_loopback(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// send may take only part of the data, so the loop moves on by what was accepted: if 40000 of
// 65536 bytes go out, the next call offers the other 25536. MSG_NOSIGNAL turns a closed peer into
// a false result instead of a SIGPIPE.
bool write_all(int fd, const char* data, std::size_t len) {
  while (len > 0) {
    ssize_t n = ::send(fd, data, len, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    len -= static_cast<std::size_t>(n);
  }
  return true;
}

// Creating the account and setting its password change the system, so this needs the rights to do
// so. If the lambda throws, the once flag stays unset and the next server tries again.
void ensure_test_user() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Test processes run side by side and the account files are locked while one
    // of them changes them, so try again for a while.
    auto file = test_home() / "chpasswd.in";
    write_text(file, std::string(kTestUser) + ":" + kTestPassword + "\n");
    bool ok = eventually(
        [&] {
          // useradd runs only while the account is absent, since it fails for an existing user.
          // The password is set in either case, so an account left from an earlier run works too.
          if (!::getpwnam(kTestUser)) run_program({"useradd", "-m", "-s", "/bin/sh", kTestUser});
          return ::getpwnam(kTestUser) && run_program({"sh", "-c", "chpasswd < '" + file.string() + "'"});
        },
        std::chrono::seconds(20));
    std::filesystem::remove(file);
    if (!ok) throw std::runtime_error("cannot set up the test user");
    ::mkdir("/run/sshd", 0755);
  });
}

}  // namespace

// Collects standard output and standard error through one pipe, in the order written. False covers
// a program that cannot be started, a non-zero exit and death by a signal.
bool run_program(const std::vector<std::string>& argv, std::string* output) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int pipefd[2];
  // Close-on-exec keeps the pipe out of programs started at the same time by other threads, whose
  // copy of the write end would delay end of file. The dup2 copies on 1 and 2 do stay open in the
  // child.
  if (::pipe2(pipefd, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipefd[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipefd[1], 2);
  pid_t pid;
  int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipefd[1]);
  if (rc != 0) {
    ::close(pipefd[0]);
    return false;
  }
  // The parent's own write end must be closed by now, or this read would never end. Draining
  // before waitpid matters as well: a child that fills the pipe would block and never exit.
  std::string out = slurp_fd(pipefd[0]);
  ::close(pipefd[0]);
  if (output) *output = out;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The listener is closed again so that the server can bind the port itself.
std::uint16_t free_port() {
  std::uint16_t port = 0;
  int fd = listen_any(0, &port);
  ::close(fd);
  return port;
}

bool port_accepts(std::uint16_t port) {
  int fd = connect_loopback(port);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// A file that cannot be opened yields an empty string, so the server log can be read before it
// exists.
std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_text(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

const std::filesystem::path& test_home() {
  // Removed with its contents when the test process ends.
  struct Home {
    std::filesystem::path path;
    ~Home() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  };
  // A function-local static runs this once even when several threads arrive together. Ignoring
  // SIGPIPE keeps a write to a dropped connection from ending the whole test process.
  static const Home home = [] {
    // mkdtemp replaces the six X characters in place, so tmpl holds the real path afterwards.
    std::string tmpl = (std::filesystem::temp_directory_path() / "talvu-ssh-home-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    // Set once, before any connection thread exists that could read it.
    ::setenv("HOME", tmpl.c_str(), 1);
    ::signal(SIGPIPE, SIG_IGN);
    // The returned object is constructed directly in the static variable. A temporary copy would
    // delete the new directory in its destructor.
    return Home{tmpl};
  }();
  return home.path;
}

std::filesystem::path known_hosts_file() { return test_home() / ".ssh" / "known_hosts"; }

const TestKeys& test_keys() {
  static const TestKeys keys = [] {
    TestKeys k;
    k.dir = test_home() / "keys";
    std::filesystem::create_directories(k.dir);
    k.plain = k.dir / "plain_ed25519";
    k.encrypted = k.dir / "encrypted_ed25519";
    k.stranger = k.dir / "stranger_ed25519";
    run_program({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "plain", "-f", k.plain.string()});
    run_program({"ssh-keygen", "-q", "-t", "ed25519", "-N", kKeyPassphrase, "-C", "encrypted", "-f",
                 k.encrypted.string()});
    run_program({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "stranger", "-f", k.stranger.string()});
    return k;
  }();
  return keys;
}

// Builds a complete server in its own directory: host keys, authorized keys, configuration and
// log. It returns only once the port accepts connections, so tests can connect at once.
Sshd::Sshd(SshdOptions options) {
  test_home();
  ensure_test_user();
  const auto& keys = test_keys();
  auto host_key = dir_ / "host_ed25519";
  run_program({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "host", "-f", host_key.string()});
  if (options.ecdsa_host_key)
    run_program({"ssh-keygen", "-q", "-t", "ecdsa", "-b", "256", "-N", "", "-C", "host", "-f",
                 (dir_ / "host_ecdsa").string()});
  // The stranger key is left out, so logging in with it is refused. The modes set next let sshd
  // read the file after it has switched to the test user.
  write_text(dir_ / "authorized_keys", read_text(keys.plain.string() + ".pub") + read_text(keys.encrypted.string() + ".pub"));
  ::chmod((dir_ / "authorized_keys").c_str(), 0644);
  ::chmod(dir_.path().c_str(), 0755);
  port_ = free_port();
  std::ostringstream conf;
  conf << "Port " << port_ << "\n"
       << "ListenAddress 127.0.0.1\n"
       << "HostKey " << host_key.string() << "\n"
       << (options.ecdsa_host_key ? "HostKey " + (dir_ / "host_ecdsa").string() + "\n" : std::string())
       << "PidFile " << (dir_ / "sshd.pid").string() << "\n"
       << "AuthorizedKeysFile " << (dir_ / "authorized_keys").string() << "\n"
       << "StrictModes no\nUsePAM no\nPasswordAuthentication yes\nPermitEmptyPasswords no\n"
       << "KbdInteractiveAuthentication no\nPubkeyAuthentication yes\nPermitRootLogin no\n"
       << "AllowUsers " << kTestUser << "\n"
       << "PrintMotd no\nPrintLastLog no\nUseDNS no\nMaxSessions 64\nMaxStartups 64\nLogLevel ERROR\n"
       << "PermitTTY " << (options.permit_tty ? "yes" : "no") << "\n"
       << "AllowTcpForwarding " << (options.allow_tcp_forwarding ? "yes" : "no") << "\n";
  // Without the sftp option no subsystem line is written, and a request for it fails. An empty
  // sftp_server selects the server built into sshd.
  if (options.sftp) conf << "Subsystem sftp " << (options.sftp_server.empty() ? "internal-sftp" : options.sftp_server) << "\n";
  write_text(dir_ / "sshd_config", conf.str());

  std::string config = (dir_ / "sshd_config").string();
  std::string logfile = (dir_ / "sshd.log").string();
  // -D keeps sshd in the foreground, so the spawned pid stays the server's pid. -e sends its log
  // to standard error, which goes to sshd.log. sshd needs an absolute path because it executes
  // itself again for connections.
  std::vector<std::string> argv = {"/usr/sbin/sshd", "-D", "-e", "-f", config};
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, logfile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Group 0 means a new process group numbered after the child's pid. Signals to -pid_ then reach
  // the server's group and not the test process.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid;
  int rc = ::posix_spawn(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) throw std::runtime_error("cannot start sshd");
  pid_ = pid;
  // A started process is not yet a listening one, and a bad configuration shows up only here, so
  // the error carries the log.
  if (!eventually([&] { return port_accepts(port_); }, std::chrono::seconds(10)))
    throw std::runtime_error("sshd did not start: " + log());
}

Sshd::~Sshd() {
  if (pid_ > 0) {
    ::kill(-pid_, SIGTERM);
    ::kill(pid_, SIGTERM);
    // A frozen server takes the signal only once it runs again.
    ::kill(-pid_, SIGCONT);
    // Waiting reaps the process and makes sure that it has ended before dir_ is removed.
    int status;
    ::waitpid(pid_, &status, 0);
  }
}

// The negative pid addresses the whole process group; stopping the listener alone would leave open
// sessions responding.
void Sshd::freeze(bool frozen) {
  if (pid_ > 0) ::kill(-pid_, frozen ? SIGSTOP : SIGCONT);
}

// Cuts at the second space to drop the comment. Without an ECDSA key the text is empty: the first
// find gives npos, adding 1 wraps to 0, the second gives npos too, and the result is an empty
// string.
std::string Sshd::ecdsa_key_line() const {
  std::string line = read_text(dir_ / "host_ecdsa.pub");
  auto first = line.find(' ');
  auto second = line.find(' ', first + 1);
  return line.substr(0, second);
}

std::string Sshd::host_key_line() const {
  std::string line = read_text(dir_ / "host_ed25519.pub");
  // "type base64 comment": keep the first two fields.
  auto first = line.find(' ');
  auto second = line.find(' ', first + 1);
  return line.substr(0, second);
}

std::string Sshd::log() const { return read_text(dir_ / "sshd.log"); }

EchoServer::EchoServer() {
  listener_ = listen_any(0, &port_);
  accept_thread_ = std::thread([this] {
    for (;;) {
      // The 100 ms limit lets the loop notice stop_ even when no client arrives.
      pollfd pfd{listener_, POLLIN, 0};
      ::poll(&pfd, 1, 100);
      if (stop_) return;
      if (!(pfd.revents & POLLIN)) continue;
      int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::lock_guard lock(mu_);
      // The worker captures only its descriptor, not this, which is what allows it to outlive the
      // server object.
      workers_.emplace_back([fd] {
        char buf[65536];
        for (;;) {
          ssize_t n = ::read(fd, buf, sizeof buf);
          if (n <= 0) break;
          if (!write_all(fd, buf, static_cast<std::size_t>(n))) break;
        }
        ::close(fd);
      });
    }
  });
}

EchoServer::~EchoServer() {
  stop_ = true;
  // Joining before the listener is closed keeps the accept thread from polling a descriptor number
  // that may already belong to something else.
  accept_thread_.join();
  ::close(listener_);
  std::lock_guard lock(mu_);
  // A worker blocks in read for as long as its client stays connected, so joining could hang.
  // Detached, it closes its socket when the client leaves.
  for (auto& w : workers_) w.detach();
}

LoopbackProxy::LoopbackProxy(std::uint16_t target) : target_(target) {
  listener_ = listen_any(0, &port_);
  accept_thread_ = std::thread([this] {
    for (;;) {
      pollfd pfd{listener_, POLLIN, 0};
      ::poll(&pfd, 1, 100);
      if (stop_) return;
      if (!(pfd.revents & POLLIN)) continue;
      int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      // Each client gets its own connection to the target. If the target refuses, the client is
      // closed and the proxy keeps serving.
      int server = connect_loopback(target_);
      if (server < 0) {
        ::close(client);
        continue;
      }
      std::lock_guard lock(mu_);
      sockets_.push_back(client);
      sockets_.push_back(server);
      // One relay runs per direction. When either ends it shuts down both sockets, which wakes the
      // other one from its read. It does not close them, because cut() may still use the numbers
      // in sockets_.
      auto relay = [](int from, int to) {
        char buf[65536];
        for (;;) {
          ssize_t n = ::read(from, buf, sizeof buf);
          if (n <= 0) break;
          if (!write_all(to, buf, static_cast<std::size_t>(n))) break;
        }
        ::shutdown(to, SHUT_RDWR);
        ::shutdown(from, SHUT_RDWR);
      };
      workers_.emplace_back(relay, client, server);
      workers_.emplace_back(relay, server, client);
    }
  });
}

// shutdown wakes the blocked relays but leaves the descriptors open for the destructor to close.
// The listener is untouched, so new connections are still relayed after a cut.
void LoopbackProxy::cut() {
  std::lock_guard lock(mu_);
  for (int fd : sockets_) ::shutdown(fd, SHUT_RDWR);
}

LoopbackProxy::~LoopbackProxy() {
  stop_ = true;
  accept_thread_.join();
  // Runs after the accept thread is joined, so no later connection can escape it, and before the
  // lock below, because cut() takes the same non-recursive mutex.
  cut();
  std::lock_guard lock(mu_);
  // The relays never take mu_, so joining them under the lock cannot deadlock. The sockets are
  // closed only once no relay uses them.
  for (auto& w : workers_) w.join();
  for (int fd : sockets_) ::close(fd);
  ::close(listener_);
}

// The kernel completes TCP connections from the queue by itself, so a client connects and then
// waits for bytes that never come.
SilentPort::SilentPort() { listener_ = listen_any(0, &port_); }
SilentPort::~SilentPort() { ::close(listener_); }

FullBacklogPort::FullBacklogPort() {
  // listen_any sets a queue of 64; calling listen again on the same socket shrinks it.
  listener_ = listen_any(0, &port_);
  // With no room in the queue, the kernel drops the SYNs of further attempts.
  ::listen(listener_, 0);
  for (int i = 0; i < 8; ++i) {
    // Non-blocking, because a connect against the full queue would otherwise hang the constructor.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port_);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    // Answered or not, each attempt is kept so that it stays pending and the destructor can close
    // it.
    fillers_.push_back(fd);
    if (rc != 0 && errno == EINPROGRESS) {
      pollfd pfd{fd, POLLOUT, 0};
      // An attempt that is not answered at once shows the queue is full.
      if (::poll(&pfd, 1, 200) == 0) break;
    }
  }
}
FullBacklogPort::~FullBacklogPort() {
  for (int fd : fillers_) ::close(fd);
  ::close(listener_);
}

// A failed connect does not throw; it leaves fd_ at -1, which connected() reports.
TcpClient::TcpClient(std::uint16_t port) { fd_ = connect_loopback(port); }
TcpClient::~TcpClient() {
  if (fd_ >= 0) ::close(fd_);
}

bool TcpClient::send_all(const std::string& data) { return fd_ >= 0 && write_all(fd_, data.data(), data.size()); }

// One deadline covers all the reads, so a slow trickle of bytes cannot extend the wait.
std::string TcpClient::receive(std::size_t n, std::chrono::milliseconds timeout) {
  std::string out;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  char buf[65536];
  while (out.size() < n) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd pfd{fd_, POLLIN, 0};
    if (::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) break;
    // Asks for no more than is still wanted: with n at 10 and 4 bytes received, at most 6 are
    // read. Later bytes stay in the socket for the next call.
    ssize_t got = ::read(fd_, buf, std::min(sizeof buf, n - out.size()));
    if (got <= 0) break;
    out.append(buf, static_cast<std::size_t>(got));
  }
  return out;
}

// Discards the data that arrives before the close, so receive what matters first. A read error
// such as a reset counts as closed.
bool TcpClient::closed_by_peer(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  char buf[4096];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd pfd{fd_, POLLIN, 0};
    if (::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) return false;
    ssize_t got = ::read(fd_, buf, sizeof buf);
    if (got <= 0) return true;
  }
}

// Joins the chunks in event order, so text split over two events can still be found as one string.
std::string output_of(const std::vector<RecordedEvent>& events, const std::string& id) {
  std::string out;
  for (const auto& e : events)
    if (e.name == "pty-output" && e.payload["id"] == id) out += e.payload["data"].get<std::string>();
  return out;
}

bool wait_for_output(const RecordingSink& sink, const std::string& id, const std::string& needle,
                     std::chrono::milliseconds timeout) {
  return sink.wait_for([&](const auto& evs) { return output_of(evs, id).find(needle) != std::string::npos; },
                       timeout);
}

bool has_event(const std::vector<RecordedEvent>& events, const std::string& name, const std::string& id) {
  for (const auto& e : events)
    if (e.name == name && e.payload.contains("id") && e.payload["id"] == id) return true;
  return false;
}

// The home comes first, so HOME already points at the test directory when the SSH state is
// created. No database is provided here; tests that need one add it to state.
SshCommands::SshCommands() {
  test_home();
  ssh::register_commands(table);
  state.provide<ssh::SshManager>(ssh::new_ssh_state());
  state.provide<ssh::SshTerminalState>(ssh::new_ssh_terminal_state());
  state.provide<ssh::PortForwardState>(ssh::new_port_forward_state());
}

// An unknown name gives an error reply and not an exception. The context is new for each call but
// refers to the same state and app, so a connection opened by one call is there for the next.
Reply SshCommands::call(const std::string& name, json args) {
  const CommandSpec* spec = table.find(name);
  if (!spec) return err("no such command " + name);
  CommandContext ctx{state, app};
  return spec->handler(Invocation{name, std::move(args)}, ctx);
}

json SshCommands::config(const std::string& id, std::uint16_t port, const std::string& method,
                         std::optional<std::string> key_path) {
  json c = {{"id", id},       {"name", "Test " + id}, {"host", "127.0.0.1"},
            {"port", port},   {"username", kTestUser}, {"authMethod", method}};
  // Without a key path the field is left out altogether, not set to null.
  if (key_path) c["privateKeyPath"] = *key_path;
  return c;
}

}  // namespace talvu::testing
