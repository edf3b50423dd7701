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
// Units are UTF-16 code units, the length the page sees. A consumer that never
// acknowledges anything is not held back, and one that stops acknowledging (a page
// being reloaded, or gone) holds the reader only until `stall` passes without
// progress; it is then not held back again until it acknowledges something.
class OutputWindow {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t kDefaultLimit = 96 * 1024;
  static constexpr std::chrono::milliseconds kDefaultStall{2000};

  explicit OutputWindow(std::size_t limit = kDefaultLimit, std::chrono::milliseconds stall = kDefaultStall)
      : limit_(limit), stall_(stall) {}

  // Reader side: `units` more were sent.
  void sent(std::size_t units);
  // Reader side, for a thread of its own: waits while the page is `limit` or more
  // behind. False once closed.
  bool wait_for_room();
  // Reader side, for a thread that serves others too and must not wait: whether
  // it may read now.
  bool has_room(Clock::time_point now = Clock::now());
  // While has_room() says no: when it will give up on the consumer.
  std::optional<Clock::time_point> retry_at() const;
  // Page side: `units` were taken in.
  void acknowledge(std::size_t units);
  // Wakes a waiting reader for good.
  void close();

  std::size_t outstanding() const;

 private:
  bool held() const { return !closed_ && engaged_ && outstanding_ >= limit_; }
  void give_up();

  const std::size_t limit_;
  const std::chrono::milliseconds stall_;
  mutable std::mutex mu_;
  std::condition_variable room_;
  std::size_t outstanding_ = 0;
  bool engaged_ = false;  // the consumer has acknowledged since it was last given up on
  bool closed_ = false;
  std::optional<Clock::time_point> held_since_;  // for has_room(): no progress since
};

}  // namespace talvu
