#pragma once

// Levelled logging with a target (the source module, "talvu::db"). Lines go to
// standard output and, when enabled, to the crash-report client. Never log command
// arguments: passwords and session tokens travel in them.

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talvu::log {

enum class Level { Trace = 0, Debug = 1, Info = 2, Warn = 3, Error = 4 };

// Receives every line that passes the filter besides standard output.
class Forwarder {
 public:
  virtual ~Forwarder() = default;
  virtual void forward(Level level, std::string_view target, std::string_view message) = 0;
  virtual void span_finished(std::string_view name, const std::vector<std::pair<std::string, std::string>>& fields,
                             double start_seconds, double end_seconds) = 0;
};

struct Config {
  bool color = true;
  std::string filter;  // directives: "info", "warn,talvu::db=debug"; invalid gives "info"
  std::shared_ptr<Forwarder> forwarder;
};

// Parsed filter: a default level and per-target levels. Exposed for tests.
struct Filter {
  Level default_level = Level::Info;
  std::vector<std::pair<std::string, Level>> targets;
  static Filter parse(std::string_view text);  // invalid text gives the "info" filter
  bool enabled(Level level, std::string_view target) const;
};

// Installs the process-wide logger. Returns false when one is installed already.
bool init(Config config);
// Config from the environment: NO_COLOR (non-empty turns colour off) and SPDLOG_LEVEL.
Config config_from_env(std::shared_ptr<Forwarder> forwarder);

bool enabled(Level level, std::string_view target);
void write(Level level, std::string_view target, std::string_view message);

inline void error(std::string_view target, std::string_view msg) { write(Level::Error, target, msg); }
inline void warn(std::string_view target, std::string_view msg) { write(Level::Warn, target, msg); }
inline void info(std::string_view target, std::string_view msg) { write(Level::Info, target, msg); }
inline void debug(std::string_view target, std::string_view msg) { write(Level::Debug, target, msg); }
inline void trace(std::string_view target, std::string_view msg) { write(Level::Trace, target, msg); }

// An info-level span around a unit of work ("read_dir" with its path): lines logged
// on this thread meanwhile carry it, and the crash-report client may record it as a
// performance trace.
class Span {
 public:
  Span(std::string name, std::vector<std::pair<std::string, std::string>> fields);
  ~Span();
  Span(const Span&) = delete;
  Span& operator=(const Span&) = delete;

 private:
  std::string name_;
  std::vector<std::pair<std::string, std::string>> fields_;
  double start_;
};

// Quotes a text the way log fields show it: "path with \"quotes\"".
std::string quoted(std::string_view text);

}  // namespace talvu::log
