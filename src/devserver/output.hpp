#pragma once

// Dev-server output capture: each output stream of a dev server is read on a thread
// of its own, cut into lines, cleaned of escape sequences, given a level, appended to
// the server's log and pushed to the page. The first local address with a port marks
// the server running.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/event_sink.hpp"
#include "devserver/state.hpp"
#include "platform/system/fd.hpp"

namespace talvu::devserver {

// "error" when the line mentions an error or something fatal, else "warn" when it
// mentions a warning, else "info"; case does not matter.
std::string_view detect_level(std::string_view line);

// The line without terminal escape sequences (control sequences such as colours, and
// operating-system commands ended by BEL).
std::string strip_escapes(std::string_view line);

// The first local address in `message` (localhost or 127.0.0.1) whose port lies
// between 1024 and 65535.
std::optional<std::uint16_t> find_local_port(std::string_view message);

// Cuts a byte stream into lines: a line ends at a line feed, which is dropped with
// one carriage return right before it. A line longer than `max_line` bytes (a child
// printing without line feeds) is handed on in pieces of at most that size, cut
// between characters, so what is held stays bounded whatever the child prints.
class LineSplitter {
 public:
  // A server's log keeps thousands of lines; at this size it stays a few tens of
  // megabytes even when every line is a piece of one endless line.
  static constexpr std::size_t kMaxLine = 8 * 1024;

  explicit LineSplitter(std::size_t max_line = kMaxLine) : max_line_(max_line < 4 ? 4 : max_line) {}
  // Appends `bytes`; complete lines are then taken with next().
  void feed(std::string_view bytes);
  // The next complete line (or piece of a long one), if any.
  std::optional<std::string> next();
  // At the end of the stream: the bytes after the last line feed, if any.
  std::optional<std::string> rest();

 private:
  const std::size_t max_line_;
  std::string pending_;
  std::size_t start_ = 0;    // pending_ before this was taken already
  std::size_t scanned_ = 0;  // bytes from start_ known to hold no line feed
};

// Handles one non-empty raw line of server `id`: stores it (bounded), looks for the
// first port, and emits "preview://server-ready" (under the lock) and then
// "preview://server-log".
void record_line(ServerManager& manager, EventSink& sink, const std::string& id, std::string_view raw_line);
// The end of one of the server's streams: marks it stopped and emits
// "preview://server-exit" unless it already was stopped.
void record_stream_end(ServerManager& manager, EventSink& sink, const std::string& id);

// Starts a thread that reads `stream` to its end as described above and returns at
// once; nobody keeps or joins the thread.
void spawn_reader_thread(sys::Fd stream, std::string id, std::shared_ptr<ServerManager> manager,
                         std::shared_ptr<EventSink> sink);

}  // namespace talvu::devserver
