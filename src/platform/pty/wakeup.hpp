#pragma once

#include <atomic>
#include <memory>

#include "core/result.hpp"
#include "platform/pty/fd.hpp"

namespace talvu::pty {

// A one-shot stop signal that a thread blocked in poll() can watch: once triggered
// it stays triggered. Shared between the owner of a session and its reader thread.
class Wakeup {
 public:
  static Result<std::shared_ptr<Wakeup>> create();

  void trigger();
  bool triggered() const { return triggered_.load(std::memory_order_acquire); }
  // Readable once triggered.
  int fd() const { return fd_.get(); }

 private:
  explicit Wakeup(Fd fd) : fd_(std::move(fd)) {}
  Fd fd_;
  std::atomic<bool> triggered_{false};
};

}  // namespace talvu::pty
