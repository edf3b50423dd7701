#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "platform/system/fd.hpp"
#include "platform/system/stop_signal.hpp"

namespace talvu::pty {

// Input on its way into a terminal. A write never waits for the child: what the
// terminal takes at once is written at once, and what it cannot take yet (a child
// that does not read while a large paste arrives) waits here, bounded, and is
// written by a thread of its own as the child reads. Order is kept: nothing is
// written directly while earlier input still waits.
class InputQueue : public std::enable_shared_from_this<InputQueue> {
 public:
  static constexpr std::size_t kDefaultLimit = 1 << 20;

  // `fd` is a descriptor of its own for the terminal's master side, non-blocking;
  // `stop` ends the writer's wait for good.
  static std::shared_ptr<InputQueue> create(sys::Fd fd, std::shared_ptr<sys::StopSignal> stop,
                                            std::size_t limit = kDefaultLimit);

  // Fails, writing nothing, when more than `limit` bytes would then be waiting.
  // Input for a terminal that is gone (closed, or its child side shut) is dropped.
  Status<> write(std::string_view data);
  // Drops what waits; later writes fail.
  void close();
  std::size_t waiting() const;

 private:
  InputQueue(sys::Fd fd, std::shared_ptr<sys::StopSignal> stop, std::size_t limit)
      : fd_(std::move(fd)), stop_(std::move(stop)), limit_(limit) {}
  void drain();

  sys::Fd fd_;
  std::shared_ptr<sys::StopSignal> stop_;
  const std::size_t limit_;
  mutable std::mutex mu_;
  std::string pending_;  // in order, not yet taken by the terminal
  bool writing_ = false;  // a writer thread owns pending_'s front
  bool closed_ = false;
};

}  // namespace talvu::pty
