#pragma once

// One dev-server process: what the page asks to start, and the child we keep.

#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/json_reader.hpp"
#include "core/result.hpp"
#include "platform/system/fd.hpp"
#include "platform/pty/process.hpp"

namespace talvu::devserver {

// The program to run (never through a shell), its arguments, and optionally its
// working directory and variables set on top of our environment.
struct ServerConfig {
  std::string name;
  std::string command;
  std::vector<std::string> args;
  std::optional<std::string> cwd;
  std::optional<std::map<std::string, std::string>> env;
};

// A started dev-server process. It is reaped as soon as it ends, by a waiter thread
// of its own, and a reaped process is never signalled again: its pid may already
// belong to someone else.
class ServerChild {
 public:
  struct Started {
    std::shared_ptr<ServerChild> child;
    sys::Fd out;
    sys::Fd err;
  };
  // Starts the program with standard output and standard error on new pipes.
  static Result<Started> spawn(const ServerConfig& config);

  ServerChild(const ServerChild&) = delete;
  ServerChild& operator=(const ServerChild&) = delete;

  pid_t pid() const { return process_->pid(); }
  // Ends the server with everything it started: its process group (it leads a
  // session of its own) gets SIGTERM now and, whatever of it is left after `grace`,
  // SIGKILL. Returns at once; the rest happens on a thread of its own. Does nothing
  // once the process was reaped before the stop.
  void stop(std::chrono::milliseconds grace);
  bool reaped() const;

 private:
  explicit ServerChild(std::shared_ptr<pty::ChildProcess> process) : process_(std::move(process)) {}
  // Waits for the end of the process without reaping it, then reaps it under the
  // lock that kill() takes, so that a kill never races a reap.
  static void reap_when_ended(const std::shared_ptr<ServerChild>& self);

  std::shared_ptr<pty::ChildProcess> process_;
  mutable std::mutex mu_;
  bool reaped_ = false;
};

}  // namespace talvu::devserver

namespace talvu {

// Read as an object of its fields or as an array of exactly five elements in
// declaration order (`cwd` and `env` may be null).
template <>
struct JsonReader<devserver::ServerConfig> {
  static std::string expected() { return "struct ServerConfig"; }
  static Result<devserver::ServerConfig> read(const json& j);
};

}  // namespace talvu
