#include "platform/pty/input.hpp"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <thread>

namespace talvu::pty {

namespace {

constexpr std::size_t kWriteSize = 64 * 1024;

// Writes what the terminal takes without waiting: the bytes written, or -1 with
// errno set for an error other than a full terminal.
ssize_t write_now(int fd, std::string_view data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, std::min(data.size() - done, kWriteSize));
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n == 0) errno = EIO;
    return -1;
  }
  return static_cast<ssize_t>(done);
}

}  // namespace

std::shared_ptr<InputQueue> InputQueue::create(sys::Fd fd, std::shared_ptr<sys::StopSignal> stop, std::size_t limit) {
  return std::shared_ptr<InputQueue>(new InputQueue(std::move(fd), std::move(stop), limit));
}

Status<> InputQueue::write(std::string_view data) {
  std::lock_guard lock(mu_);
  // Input for a terminal that is gone goes nowhere, quietly: the child cannot read it.
  if (closed_ || !fd_ || data.empty()) return {};
  if (pending_.size() + data.size() > limit_)
    return err("Terminal input is full: the program is not reading its input (" +
               std::to_string(pending_.size()) + " bytes still waiting)");
  if (pending_.empty() && !writing_) {
    ssize_t n = write_now(fd_.get(), data);
    if (n < 0) {
      closed_ = true;
      fd_.reset();
      return {};
    }
    data.remove_prefix(static_cast<std::size_t>(n));
    if (data.empty()) return {};
  }
  pending_.append(data);
  if (!writing_) {
    try {
      std::thread([self = shared_from_this()] { self->drain(); }).detach();
      writing_ = true;
    } catch (const std::system_error& e) {
      pending_.clear();
      return err(std::string("cannot start the terminal's input writer: ") + e.what());
    }
  }
  return {};
}

void InputQueue::drain() {
  std::string chunk;
  while (true) {
    {
      std::lock_guard lock(mu_);
      if (closed_ || pending_.empty()) break;
      chunk.assign(pending_, 0, std::min(pending_.size(), kWriteSize));
    }
    ssize_t n = write_now(fd_.get(), chunk);
    std::size_t written = n < 0 ? 0 : static_cast<std::size_t>(n);
    {
      std::lock_guard lock(mu_);
      if (closed_) break;
      if (n < 0) {
        // The terminal is gone: what waits can never be delivered.
        closed_ = true;
        break;
      }
      pending_.erase(0, written);
    }
    if (written < chunk.size()) {
      pollfd p[2] = {{fd_.get(), POLLOUT, 0}, {stop_->fd(), POLLIN, 0}};
      if ((::poll(p, 2, -1) < 0 && errno != EINTR) || stop_->triggered()) {
        std::lock_guard lock(mu_);
        closed_ = true;
        break;
      }
    }
  }
  std::lock_guard lock(mu_);
  writing_ = false;
  if (closed_) {
    pending_.clear();
    fd_.reset();
  }
}

void InputQueue::close() {
  std::lock_guard lock(mu_);
  closed_ = true;
  pending_.clear();
  pending_.shrink_to_fit();
  // A running writer still uses the descriptor; it lets go of it as it ends.
  if (!writing_) fd_.reset();
}

std::size_t InputQueue::waiting() const {
  std::lock_guard lock(mu_);
  return pending_.size();
}

}  // namespace talvu::pty
