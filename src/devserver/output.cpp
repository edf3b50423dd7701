#include "platform/text/text.hpp"
#include "devserver/output.hpp"

#include <re2/re2.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/log/log.hpp"
#include "platform/pty/utf8_decoder.hpp"
#include "terminal/output_scan.hpp"

namespace talvu::devserver {

namespace {

constexpr std::size_t kReadBuffer = 8192;

std::uint64_t unix_seconds() {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(now).count();
  return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

std::string decode_lossy(std::string_view bytes) {
  if (text::is_valid_utf8(bytes)) return std::string(bytes);
  pty::Utf8Decoder decoder;
  std::string text;
  decoder.decode(bytes, text);
  text += decoder.finish();
  return text;
}

}  // namespace

std::string_view detect_level(std::string_view line) {
  // ASCII lower-casing is enough here: no character outside ASCII lower-cases to one
  // of the letters of "error", "fatal" or "warn".
  std::string lower(line);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (contains(lower, "error") || contains(lower, "fatal")) return "error";
  if (contains(lower, "warn")) return "warn";
  return "info";
}

// The dev-server readers use the same compiled patterns as the terminals' port scan.
std::string strip_escapes(std::string_view line) { return terminal::strip_escapes(line); }

std::optional<std::uint16_t> find_local_port(std::string_view message) {
  if (message.find(':') == std::string_view::npos) return std::nullopt;
  re2::StringPiece input(message.data(), message.size());
  re2::StringPiece digits;
  while (re2::RE2::FindAndConsume(&input, terminal::local_address_pattern(), &digits)) {
    std::uint16_t port = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    if (ec != std::errc() || end != digits.data() + digits.size()) continue;  // above 65535
    if (port < 1024) continue;
    return port;
  }
  return std::nullopt;
}

void LineSplitter::feed(std::string_view bytes) {
  // What was taken is dropped now and then, not per line: a flood of short lines
  // would otherwise move the rest of the buffer once per line.
  if (start_ > 0 && start_ >= pending_.size() / 2) {
    pending_.erase(0, start_);
    start_ = 0;
  }
  pending_.append(bytes);
}

std::optional<std::string> LineSplitter::next() {
  std::string_view rest = std::string_view(pending_).substr(start_);
  std::size_t lf = rest.find('\n', scanned_);
  if (lf == std::string_view::npos || lf > max_line_) {
    if (rest.size() <= max_line_) {
      scanned_ = rest.size();
      return std::nullopt;
    }
    // Cut before a character that would straddle the limit (UTF-8 continuation
    // bytes are 10xxxxxx); a run of them longer than a character is cut anywhere.
    std::size_t cut = max_line_;
    for (std::size_t back = 0; back < 3 && (static_cast<unsigned char>(rest[cut]) & 0xC0) == 0x80; ++back) --cut;
    if ((static_cast<unsigned char>(rest[cut]) & 0xC0) == 0x80) cut = max_line_;
    std::string piece(rest.substr(0, cut));
    start_ += cut;
    scanned_ = 0;
    return piece;
  }
  std::size_t end = lf;
  if (end > 0 && rest[end - 1] == '\r') --end;
  std::string line(rest.substr(0, end));
  start_ += lf + 1;
  scanned_ = 0;
  return line;
}

std::optional<std::string> LineSplitter::rest() {
  if (start_ >= pending_.size()) {
    pending_.clear();
    start_ = scanned_ = 0;
    return std::nullopt;
  }
  std::string line = pending_.substr(start_);
  pending_.clear();
  start_ = scanned_ = 0;
  return line;
}

namespace {

struct PreparedLine {
  LogEntry entry;
  json event;
};

// Everything but the bookkeeping happens before the lock is taken.
PreparedLine prepare_line(std::string_view raw_line) {
  PreparedLine line;
  line.entry.message = strip_escapes(decode_lossy(raw_line));
  line.entry.level = std::string(detect_level(line.entry.message));
  line.entry.timestamp = unix_seconds();
  line.event = {{"level", line.entry.level}, {"message", line.entry.message}, {"timestamp", line.entry.timestamp}};
  return line;
}

// Stores and emits lines in order. While the server has no port each line is
// scanned under a lock of its own, so the line that reveals the port has its
// "preview://server-ready" go out before its own line; after that, the lines of
// one read share one lock: a flood of short lines would otherwise take the lock
// the page's commands need once per line.
void record_prepared(ServerManager& manager, EventSink& sink, const std::string& id, std::vector<PreparedLine>& lines) {
  std::size_t done = 0;
  while (done < lines.size()) {
    std::size_t upto = lines.size();
    if (auto guard = manager.lock(); guard.ok()) {
      if (ServerProcess* server = (*guard)->find(id)) {
        if (!server->port) {
          upto = done + 1;
          if (auto port = find_local_port(lines[done].entry.message)) {
            server->port = port;
            server->status = "running";
            emit_object(sink, "preview://server-ready",
                        {{"id", id}, {"port", *port}, {"url", "http://localhost:" + std::to_string(*port)}});
          }
        }
        for (std::size_t i = done; i < upto; ++i) {
          server->logs.push_back(std::move(lines[i].entry));
          if (server->logs.size() > kMaxLogEntries)
            server->logs.erase(server->logs.begin(), server->logs.begin() + kLogEntriesDropped);
        }
      }
    }
    for (std::size_t i = done; i < upto; ++i)
      emit_object(sink, "preview://server-log", {{"entry", std::move(lines[i].event)}, {"id", id}});
    done = upto;
  }
}

}  // namespace

void record_line(ServerManager& manager, EventSink& sink, const std::string& id, std::string_view raw_line) {
  std::vector<PreparedLine> lines;
  lines.push_back(prepare_line(raw_line));
  record_prepared(manager, sink, id, lines);
}

void record_stream_end(ServerManager& manager, EventSink& sink, const std::string& id) {
  auto guard = manager.lock();
  if (!guard.ok()) return;
  ServerProcess* server = (*guard)->find(id);
  if (server == nullptr || server->status == "stopped") return;
  server->status = "stopped";
  emit_object(sink, "preview://server-exit", {{"id", id}});
}

namespace {

void read_stream(sys::Fd stream, const std::string& id, ServerManager& manager, EventSink& sink) {
  LineSplitter lines;
  char buffer[kReadBuffer];
  std::vector<PreparedLine> batch;
  auto take = [&](const std::string& line) {
    if (!line.empty()) batch.push_back(prepare_line(line));
  };
  while (true) {
    // The page has no way to say it has taken a server's lines in: a reader waits
    // while the queue of events to the pages is full instead, so a child printing
    // without pause is held by its pipe, not kept in memory.
    sink.wait_for_room();
    ssize_t n = ::read(stream.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the end of the stream; a read error counts as one
    lines.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
    while (auto line = lines.next()) take(*line);
    record_prepared(manager, sink, id, batch);
    batch.clear();
  }
  if (auto last = lines.rest()) take(*last);
  record_prepared(manager, sink, id, batch);
  stream.reset();
  record_stream_end(manager, sink, id);
}

}  // namespace

void spawn_reader_thread(sys::Fd stream, std::string id, std::shared_ptr<ServerManager> manager,
                         std::shared_ptr<EventSink> sink) {
  try {
    std::thread([stream = std::move(stream), id = std::move(id), manager = std::move(manager),
                 sink = std::move(sink)]() mutable { read_stream(std::move(stream), id, *manager, *sink); })
        .detach();
  } catch (const std::system_error& e) {
    // Without a reader the stream is closed; the server runs on uncaptured.
    log::warn("talvu::preview", std::string("Cannot start a dev-server output reader: ") + e.what());
  }
}

}  // namespace talvu::devserver
