#pragma once

// A real OpenSSH server on 127.0.0.1 for the SSH tests, plus the small loopback
// helpers around it (an echo server, a proxy that can cut a session, a port that
// accepts and never speaks).

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/app_handle.hpp"
#include "core/command.hpp"
#include "core/state.hpp"
#include "recording_sink.hpp"
#include "temp_dir.hpp"

namespace talvu::testing {

inline constexpr const char* kTestUser = "talvutest";
inline constexpr const char* kTestPassword = "talvu-Pass-1";
inline constexpr const char* kKeyPassphrase = "correct horse";

// Runs a program and waits for it; true when it exited with status 0.
bool run_program(const std::vector<std::string>& argv, std::string* output = nullptr);

// A port nobody listens on right now.
std::uint16_t free_port();

// True when something accepts TCP connections on 127.0.0.1:port.
bool port_accepts(std::uint16_t port);

// The process-wide test home (HOME is pointed at it once, before any thread
// could read it) and the user keys every server authorises.
struct TestKeys {
  std::filesystem::path dir;
  std::filesystem::path plain;      // unencrypted ed25519 key
  std::filesystem::path encrypted;  // ed25519 key encrypted with kKeyPassphrase
  std::filesystem::path stranger;   // a key no server authorises
};
const std::filesystem::path& test_home();
const TestKeys& test_keys();
std::filesystem::path known_hosts_file();
std::string read_text(const std::filesystem::path& path);
void write_text(const std::filesystem::path& path, const std::string& text);

struct SshdOptions {
  bool permit_tty = true;
  bool allow_tcp_forwarding = true;
  bool sftp = true;  // offer the "sftp" subsystem
  bool ecdsa_host_key = false;  // offer an ECDSA host key besides the ed25519 one
  std::string sftp_server;      // a program to serve SFTP instead of the built-in server
};

class Sshd {
 public:
  explicit Sshd(SshdOptions options = {});
  ~Sshd();
  Sshd(const Sshd&) = delete;
  Sshd& operator=(const Sshd&) = delete;

  std::uint16_t port() const { return port_; }
  bool running() const { return pid_ > 0; }
  // "ssh-ed25519 AAAA..." of the server's host key.
  std::string host_key_line() const;
  // "ecdsa-sha2-nistp256 AAAA..." of its ECDSA host key (with ecdsa_host_key).
  std::string ecdsa_key_line() const;
  // Stops or resumes every process of the server, its sessions included: the
  // connections then hang as over a dead link.
  void freeze(bool frozen);
  std::string log() const;

 private:
  TempDir dir_;
  std::uint16_t port_ = 0;
  pid_t pid_ = -1;
};

// Echoes every byte back on each accepted connection.
class EchoServer {
 public:
  EchoServer();
  ~EchoServer();
  std::uint16_t port() const { return port_; }

 private:
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread accept_thread_;
  std::mutex mu_;
  std::vector<std::thread> workers_;
};

// Relays TCP connections to a target port until cut.
class LoopbackProxy {
 public:
  explicit LoopbackProxy(std::uint16_t target);
  ~LoopbackProxy();
  std::uint16_t port() const { return port_; }
  // Closes every relayed connection at once, as a network failure would.
  void cut();

 private:
  std::uint16_t target_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread accept_thread_;
  std::mutex mu_;
  std::vector<int> sockets_;
  std::vector<std::thread> workers_;
};

// A listening port whose connections are never accepted or answered: a handshake
// against it can only time out.
class SilentPort {
 public:
  SilentPort();
  ~SilentPort();
  std::uint16_t port() const { return port_; }

 private:
  int listener_ = -1;
  std::uint16_t port_ = 0;
};

// A listening port whose queue of pending connections is full: a further connection
// attempt gets no answer at all (its SYNs are dropped) until the port is closed.
class FullBacklogPort {
 public:
  FullBacklogPort();
  ~FullBacklogPort();
  std::uint16_t port() const { return port_; }

 private:
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::vector<int> fillers_;
};

// The application as commands see it, recording every event.
class RecordingApp final : public AppHandle {
 public:
  void emit(std::string_view event, Json payload) override { sink->emit(event, std::move(payload)); }
  std::shared_ptr<EventSink> event_sink() override { return sink; }
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
};

// A blocking TCP client for the forward tests.
class TcpClient {
 public:
  explicit TcpClient(std::uint16_t port);
  ~TcpClient();
  bool connected() const { return fd_ >= 0; }
  bool send_all(const std::string& data);
  // Reads exactly n bytes, or fewer when the peer closes or the time-out passes.
  std::string receive(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // True when the peer closed the connection (end of stream or reset) within the time-out.
  bool closed_by_peer(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// Waits until `pred` holds, polling; false after the time-out.
template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return pred();
}

// Everything a remote shell printed so far.
std::string output_of(const std::vector<RecordedEvent>& events, const std::string& id);
bool wait_for_output(const RecordingSink& sink, const std::string& id, const std::string& needle,
                     std::chrono::milliseconds timeout = std::chrono::seconds(10));
bool has_event(const std::vector<RecordedEvent>& events, const std::string& name, const std::string& id);

// The ssh_ commands with fresh state objects, called the way the dispatcher would.
class SshCommands {
 public:
  SshCommands();
  Reply call(const std::string& name, json args);
  // A connect config for the fixture's user.
  static json config(const std::string& id, std::uint16_t port, const std::string& method,
                     std::optional<std::string> key_path = std::nullopt);

  CommandTable table;
  AppState state;
  RecordingApp app;
};

}  // namespace talvu::testing
