#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace talvu::terminal {

// How far a terminal's output may run ahead of the page drawing it. The page
// acknowledges what its emulator has taken in; once `limit` units are sent but not
// acknowledged, the reader stops reading, the kernel's buffer fills and the child
// blocks on its writes, as it would on a slow hardware terminal. Without this a
// flood of output queues up in the page and a keystroke's echo waits behind all of
// it.
//
// Units are UTF-16 code units, the length the page sees. A consumer that never
// acknowledges anything is not held back, and one that stops acknowledging (a page
// being reloaded, or gone) holds the reader only until `stall` passes without
// progress.
class OutputWindow {
 public:
  static constexpr std::size_t kDefaultLimit = 96 * 1024;
  static constexpr std::chrono::milliseconds kDefaultStall{2000};

  explicit OutputWindow(std::size_t limit = kDefaultLimit, std::chrono::milliseconds stall = kDefaultStall)
      : limit_(limit), stall_(stall) {}

  // Reader side: `units` more were sent.
  void sent(std::size_t units);
  // Reader side: waits while the page is `limit` or more behind. False once closed.
  bool wait_for_room();
  // Page side: `units` were taken in.
  void acknowledge(std::size_t units);
  // Wakes a waiting reader for good.
  void close();

  std::size_t outstanding() const;

 private:
  const std::size_t limit_;
  const std::chrono::milliseconds stall_;
  mutable std::mutex mu_;
  std::condition_variable room_;
  std::size_t outstanding_ = 0;
  bool engaged_ = false;  // the consumer has acknowledged at least once
  bool closed_ = false;
};

}  // namespace talvu::terminal
