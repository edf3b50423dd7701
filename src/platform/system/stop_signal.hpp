#pragma once

#include <atomic>
#include <memory>

#include "core/result.hpp"
#include "platform/system/fd.hpp"

namespace talvu::sys {

// An eventfd another thread can poll() on: signal() makes it readable until
// drain() reads the count back to zero. For a queue's "work is waiting" bell.
class EventFd {
 public:
  // Fails with the error number.
  static Result<EventFd, int> create();

  void signal() const;
  void drain() const;
  int fd() const { return fd_.get(); }

 private:
  explicit EventFd(Fd fd) : fd_(std::move(fd)) {}
  Fd fd_;
};

// A one-shot stop signal that a thread blocked in poll() can watch: once triggered
// it stays triggered (stays readable, and triggered() stays true). Shared between
// the owner of a worker thread and the thread itself.
class StopSignal {
 public:
  // Fails with the system's message and error number.
  static Result<std::shared_ptr<StopSignal>> create();

  void trigger();
  bool triggered() const { return triggered_.load(std::memory_order_acquire); }
  // Readable once triggered.
  int fd() const { return event_.fd(); }

 private:
  explicit StopSignal(EventFd event) : event_(std::move(event)) {}
  EventFd event_;
  std::atomic<bool> triggered_{false};
};

}  // namespace talvu::sys
