#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>

namespace talvu {

// How far a terminal's output may run ahead of the page drawing it. The page
// acknowledges what its emulator has taken in; once `limit` units are sent but not
// acknowledged, the reader stops reading and the writer is held back by the
// transport (a full pseudo-terminal buffer, or a shut SSH channel window), as on a
// slow hardware terminal. Without this a flood of output queues up in the page and
// a keystroke's echo waits behind all of it.
//
// Units are UTF-16 code units, the length the page sees. The window holds from the
// first byte: a consumer that never acknowledges gets one window of output and then
// nothing more until it does, and one that stops (a page being reloaded, or gone)
// holds the reader, never memory. The page acknowledges output from the start, even
// output it keeps before a view of the terminal exists, so a page that keeps up is
// never held for long.
class OutputWindow {
 public:
  using Clock = std::chrono::steady_clock;
  // The page takes output in between drawing frames, and the window has to carry
  // it across one: at 96 KiB the page sat waiting for output for about a seventh of
  // a flood, and at 128 KiB the flood ran about a tenth faster. A keystroke's echo
  // comes behind the window; at 192 KiB it went over 100 ms.
  static constexpr std::size_t kDefaultLimit = 128 * 1024;

  explicit OutputWindow(std::size_t limit = kDefaultLimit) : limit_(limit) {}

  // Reader side: `units` more were sent.
  void sent(std::size_t units);
  // Reader side, for a thread of its own: waits while the page is `limit` or more
  // behind. False once closed.
  bool wait_for_room();
  // Reader side, for a thread that serves others too and must not wait: whether
  // it may read now. Only an acknowledgement (or close()) makes room again.
  bool has_room(Clock::time_point now = Clock::now());
  // While has_room() says no: when to look again without being told. Never: the
  // consumer's acknowledgement is what makes room, and its owner hears of that.
  std::optional<Clock::time_point> retry_at() const { return std::nullopt; }
  // Page side: `units` were taken in.
  void acknowledge(std::size_t units);
  // Wakes a waiting reader for good.
  void close();

  std::size_t outstanding() const;
  // How many readers are parked in wait_for_room(): a parked reader has handed on
  // everything it read, and reads no more until the page acknowledges. Tests wait
  // for it instead of guessing how long a held reader takes to stop.
  std::size_t waiting() const;

 private:
  bool held() const { return !closed_ && outstanding_ >= limit_; }

  const std::size_t limit_;
  mutable std::mutex mu_;
  std::condition_variable room_;
  std::size_t outstanding_ = 0;
  std::size_t waiting_ = 0;
  bool closed_ = false;
};

}  // namespace talvu
