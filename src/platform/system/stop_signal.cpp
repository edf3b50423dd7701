#include "platform/system/stop_signal.hpp"

#include <sys/eventfd.h>

#include <cerrno>
#include <cstdint>

#include "platform/system/error.hpp"

namespace talvu::sys {

Result<EventFd, int> EventFd::create() {
  int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (fd < 0) return Err{errno};
  return EventFd(Fd(fd));
}

void EventFd::signal() const {
  std::uint64_t one = 1;
  // Only a counter at its maximum refuses a write, and it is readable then anyway.
  [[maybe_unused]] auto n = ::write(fd_.get(), &one, sizeof one);
}

void EventFd::drain() const {
  std::uint64_t count = 0;
  // Non-blocking: one read takes the whole count, the next fails with EAGAIN.
  while (::read(fd_.get(), &count, sizeof count) > 0) {
  }
}

Result<std::shared_ptr<StopSignal>> StopSignal::create() {
  auto event = EventFd::create();
  if (!event) return err(os_error_text(event.error()));
  return std::shared_ptr<StopSignal>(new StopSignal(std::move(event).value()));
}

void StopSignal::trigger() {
  if (triggered_.exchange(true, std::memory_order_acq_rel)) return;
  // A failed write leaves the flag, which readers also check before every read.
  event_.signal();
}

}  // namespace talvu::sys
