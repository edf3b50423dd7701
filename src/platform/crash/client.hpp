#pragma once

// Our crash-report client. It speaks the envelope protocol of the common hosted
// error-tracking service: error log lines become error events carrying the warn and
// info lines logged before them as breadcrumbs, finished info spans become sampled
// performance traces, and a fatal error becomes a fatal event.
//
// Without a valid endpoint the client is disabled: it starts no thread, prints
// nothing, and every call does nothing. Sessions are never tracked and the client
// writes no diagnostics of its own.

#include "platform/crash/dsn.hpp"
#include "platform/log/log.hpp"

#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talvu::crash {

class Transport;

// "talvu@0.5.5", built on first use and shared by the whole process.
const std::string& release();

struct Options {
  std::string release = crash::release();
  std::string environment = "production";
  float traces_sample_rate = 0.2f;  // share of finished spans sent as traces
  float sample_rate = 1.0f;         // share of error events sent
  std::size_t max_breadcrumbs = 100;
  std::size_t queue_capacity = 64;  // envelopes waiting for upload; more are dropped
  std::chrono::milliseconds connect_timeout{5000};
  std::chrono::milliseconds upload_timeout{15000};
};

class Client final : public log::Forwarder {
 public:
  // Builds a client for the endpoint text (normally the value of SENTRY_DSN; null when
  // unset) and makes it the process-wide client. A missing or invalid endpoint gives a
  // disabled client.
  static std::shared_ptr<Client> init(Options options, const char* dsn);
  // The same, with the endpoint read from SENTRY_DSN.
  static std::shared_ptr<Client> init_from_env(Options options = {});
  // The process-wide client, or null before init.
  static std::shared_ptr<Client> current();

  ~Client() override;
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool enabled() const { return transport_ != nullptr; }
  const Options& options() const { return options_; }

  // The logging sink: error lines are sent as events, warn and info lines kept as
  // breadcrumbs, debug and trace lines dropped.
  void forward(log::Level level, std::string_view target, std::string_view message) override;
  // A finished info span, sent as a performance trace when sampled.
  void span_finished(std::string_view name, const std::vector<std::pair<std::string, std::string>>& fields,
                     double start_seconds, double end_seconds) override;

  // Reports a fatal error and waits up to `wait` for it to be uploaded, since the
  // process is about to end.
  void capture_panic(std::string_view message, std::chrono::milliseconds wait = std::chrono::seconds(2));

  // When enabled: reports an uncaught exception (through std::terminate) and a fatal
  // signal as a fatal event before the process ends. Disabled, it installs nothing.
  // The hooks are process-wide and installed once.
  void install_crash_hooks();

  // Waits until everything queued so far has been attempted. The program itself never
  // calls this at exit: events still queued then are lost.
  bool flush(std::chrono::milliseconds timeout);
  // Envelopes dropped because the upload queue was full.
  std::size_t dropped() const;

 private:
  struct Breadcrumb {
    double timestamp;
    std::string level;
    std::string category;
    std::string message;
  };

  Client(Options options, std::optional<Dsn> dsn, std::string dsn_text);
  bool sample(float rate);
  void send_event(const char* level, std::string_view logger, std::string_view message, bool fatal);

  Options options_;
  std::optional<Dsn> dsn_;
  std::string dsn_text_;
  std::unique_ptr<Transport> transport_;

  std::mutex mutex_;  // breadcrumbs and the random source
  std::deque<Breadcrumb> breadcrumbs_;
  std::mt19937_64 random_;
};

}  // namespace talvu::crash
