/*
 * Filters log lines, writes them to standard output through spdlog and passes them on to an
 * optional forwarder. One process-wide logger is installed by init and read through an atomic
 * pointer; until then lines are dropped. Spans live on a stack per thread: write puts the open
 * ones in front of each line, and a span that ends is reported to the forwarder with its start and
 * end times.
 */
#include "platform/log/log.hpp"

#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <mutex>

namespace talvu::log {

namespace {

// Borrows the name and fields from a live Span, which cannot be copied or moved, so the pointers
// hold until its destructor removes the frame.
struct SpanFrame {
  const std::string* name;
  const std::vector<std::pair<std::string, std::string>>* fields;
};
thread_local std::vector<SpanFrame> t_spans;

struct Logger {
  Filter filter;
  std::shared_ptr<spdlog::logger> out;
  std::shared_ptr<Forwarder> forwarder;
  bool color = true;
};

// Set once and not replaced or freed afterwards, so readers may use the pointer without a lock.
// The logger must be complete before it is stored here.
std::atomic<Logger*> g_logger{nullptr};

double now_seconds() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

// Ignores case. For an unknown word the result is empty and the caller decides: alone it may be a
// target name, after '=' it makes the filter invalid.
std::optional<Level> parse_level(std::string_view s) {
  std::string l;
  for (char c : s) l.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  if (l == "trace") return Level::Trace;
  if (l == "debug") return Level::Debug;
  if (l == "info") return Level::Info;
  if (l == "warn" || l == "warning") return Level::Warn;
  if (l == "error") return Level::Error;
  return std::nullopt;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Padded to five characters so that the text after the level lines up.
const char* level_text(Level level) {
  switch (level) {
    case Level::Trace: return "TRACE";
    case Level::Debug: return "DEBUG";
    case Level::Info: return " INFO";
    case Level::Warn: return " WARN";
    case Level::Error: return "ERROR";
  }
  return "";
}

const char* level_colour(Level level) {
  switch (level) {
    case Level::Trace: return "\x1b[35m";
    case Level::Debug: return "\x1b[34m";
    case Level::Info: return "\x1b[32m";
    case Level::Warn: return "\x1b[33m";
    case Level::Error: return "\x1b[31m";
  }
  return "";
}

std::string timestamp() {
  using namespace std::chrono;
  // The clock is read once, so the seconds and the fraction belong to the same instant: 12345678
  // microseconds give second 12 and the fraction 345678.
  auto now = system_clock::now();
  auto secs = system_clock::to_time_t(now);
  auto micros = duration_cast<microseconds>(now.time_since_epoch()).count() % 1000000;
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%06lldZ", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<long long>(micros));
  return buf;
}

spdlog::level::level_enum to_spdlog(Level level) {
  switch (level) {
    case Level::Trace: return spdlog::level::trace;
    case Level::Debug: return spdlog::level::debug;
    case Level::Info: return spdlog::level::info;
    case Level::Warn: return spdlog::level::warn;
    case Level::Error: return spdlog::level::err;
  }
  return spdlog::level::info;
}

}  // namespace

// Reads comma-separated directives: a level sets the default, "target=level" sets one target.
// "warn,talvu::db=debug" gives the default Warn and Debug for talvu::db. Empty directives are
// skipped, while one invalid directive discards the whole text in favour of the "info" filter. If
// several plain levels are given, the last one counts.
Filter Filter::parse(std::string_view text) {
  Filter f;
  bool any_default = false;
  std::string_view rest = text;
  if (trim(text).empty()) return Filter{};
  while (true) {
    auto comma = rest.find(',');
    std::string_view d = trim(rest.substr(0, comma));
    if (!d.empty()) {
      auto eq = d.find('=');
      if (eq == std::string_view::npos) {
        auto lvl = parse_level(d);
        if (lvl) {
          f.default_level = *lvl;
          any_default = true;
        } else {
          // A bare target enables everything for it.
          bool valid = !d.empty();
          for (char c : d)
            if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ':' || c == '-')) valid = false;
          if (!valid) return Filter{};
          f.targets.emplace_back(std::string(d), Level::Trace);
        }
      } else {
        auto lvl = parse_level(trim(d.substr(eq + 1)));
        std::string_view target = trim(d.substr(0, eq));
        if (!lvl || target.empty()) return Filter{};
        f.targets.emplace_back(std::string(target), *lvl);
      }
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  if (!any_default && f.targets.empty()) return Filter{};
  // With targets alone, everything else is cut to errors: "talvu::db=debug" still lets an error
  // from another target through, but not its warnings.
  if (!any_default) f.default_level = Level::Error;
  return f;
}

bool Filter::enabled(Level level, std::string_view target) const {
  std::size_t best = 0;
  bool found = false;
  Level chosen = default_level;
  for (const auto& [t, l] : targets) {
    // A target covers itself and its submodules, by whole segments: "talvu::db" matches
    // "talvu::db::pool" but not "talvu::dbx".
    bool match = target == t || (target.size() > t.size() && target.starts_with(t) && target.substr(t.size()).starts_with("::"));
    // The longest match wins whatever the order of the directives. On equal length the later one
    // wins, so a repeated target overrides the earlier entry.
    if (match && (!found || t.size() >= best)) {
      best = t.size();
      chosen = l;
      found = true;
    }
  }
  return level >= chosen;
}

bool init(Config config) {
  auto* logger = new Logger;
  logger->filter = Filter::parse(config.filter);
  auto sink = std::make_shared<spdlog::sinks::stdout_sink_mt>();
  logger->out = std::make_shared<spdlog::logger>("talvu", sink);
  // The time, the coloured level and the target are written by us, so colour covers
  // the level alone and NO_COLOR needs no terminal detection.
  logger->out->set_pattern("%v");
  logger->color = config.color;
  // The filter has already decided what is logged, so spdlog must let everything through. Flushing
  // from trace up sends each line out at once.
  logger->out->set_level(spdlog::level::trace);
  logger->out->flush_on(spdlog::level::trace);
  logger->forwarder = std::move(config.forwarder);
  Logger* expected = nullptr;
  // Only the first caller can replace the null pointer. A later one deletes its own logger, and
  // with it that logger's hold on the forwarder, and leaves the installed one untouched.
  if (!g_logger.compare_exchange_strong(expected, logger)) {
    delete logger;
    return false;
  }
  return true;
}

Config config_from_env(std::shared_ptr<Forwarder> forwarder) {
  Config c;
  const char* no_color = std::getenv("NO_COLOR");
  // An empty NO_COLOR counts as unset.
  c.color = !(no_color && *no_color);
  const char* filter = std::getenv("SPDLOG_LEVEL");
  c.filter = filter ? filter : "";
  c.forwarder = std::move(forwarder);
  return c;
}

// False before init. Lets a caller skip building a costly message; write checks again by itself.
bool enabled(Level level, std::string_view target) {
  Logger* l = g_logger.load(std::memory_order_acquire);
  return l && l->filter.enabled(level, target);
}

void write(Level level, std::string_view target, std::string_view message) {
  Logger* l = g_logger.load(std::memory_order_acquire);
  if (!l || !l->filter.enabled(level, target)) return;
  std::string line = timestamp();
  line += ' ';
  if (l->color) line += level_colour(level);
  line += level_text(level);
  if (l->color) line += "\x1b[0m";
  line += ' ';
  // Outermost span first: an open read_dir with the field path=src puts "read_dir{path=src}: "
  // before the target.
  for (const auto& frame : t_spans) {
    line += *frame.name;
    line += '{';
    bool first = true;
    for (const auto& [k, v] : *frame.fields) {
      if (!first) line += ' ';
      first = false;
      line += k + "=" + v;
    }
    line += "}: ";
  }
  line.append(target);
  line += ": ";
  line.append(message);
  l->out->log(to_spdlog(level), line);
  // The forwarder gets the bare message, without time, colour or spans, and runs on the logging
  // thread. If it logs through write itself, the call comes back here.
  if (l->forwarder) l->forwarder->forward(level, target, message);
}

Span::Span(std::string name, std::vector<std::pair<std::string, std::string>> fields)
    : name_(std::move(name)), fields_(std::move(fields)), start_(now_seconds()) {
  // Points at the members, not at the parameters, which have been moved from by now.
  t_spans.push_back({&name_, &fields_});
}

Span::~Span() {
  // Removes the newest frame without checking whose it is, so spans must end on the thread that
  // opened them and in reverse order. It goes before the forwarder is called, so lines logged from
  // there no longer carry this span.
  if (!t_spans.empty()) t_spans.pop_back();
  Logger* l = g_logger.load(std::memory_order_acquire);
  // The span's name stands in as the target, so a directive for that name applies to it. With the
  // filter "warn" and no such directive, spans are not reported.
  if (l && l->forwarder && l->filter.enabled(Level::Info, name_)) l->forwarder->span_finished(name_, fields_, start_, now_seconds());
}

// Escapes quotes, backslashes and control characters below 0x20, so a line break in the text
// cannot start a new log line. Bytes from 0x80 up pass unchanged, which keeps UTF-8 whole.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

}  // namespace talvu::log
