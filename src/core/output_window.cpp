#include "core/output_window.hpp"

#include <algorithm>

namespace talvu {

void OutputWindow::sent(std::size_t units) {
  std::lock_guard lock(mu_);
  outstanding_ += units;
}

void OutputWindow::give_up() {
  // A reloaded page that never takes this terminal up again would otherwise cost a
  // stall per window of output.
  outstanding_ = 0;
  engaged_ = false;
  held_since_.reset();
}

bool OutputWindow::wait_for_room() {
  std::unique_lock lock(mu_);
  while (held()) {
    // Every acknowledgement restarts the wait, so only a consumer that has made no
    // progress at all for `stall` is given up on.
    if (room_.wait_for(lock, stall_) == std::cv_status::timeout) {
      give_up();
      break;
    }
  }
  return !closed_;
}

bool OutputWindow::has_room(Clock::time_point now) {
  std::lock_guard lock(mu_);
  if (!held()) return true;
  if (!held_since_) held_since_ = now;
  if (now - *held_since_ < stall_) return false;
  give_up();
  return true;
}

std::optional<OutputWindow::Clock::time_point> OutputWindow::retry_at() const {
  std::lock_guard lock(mu_);
  if (!held() || !held_since_) return std::nullopt;
  return *held_since_ + stall_;
}

void OutputWindow::acknowledge(std::size_t units) {
  {
    std::lock_guard lock(mu_);
    engaged_ = true;
    // Late acknowledgements after a stall may cover more than is outstanding.
    outstanding_ -= std::min(units, outstanding_);
    held_since_.reset();
  }
  room_.notify_all();
}

void OutputWindow::close() {
  {
    std::lock_guard lock(mu_);
    closed_ = true;
  }
  room_.notify_all();
}

std::size_t OutputWindow::outstanding() const {
  std::lock_guard lock(mu_);
  return outstanding_;
}

}  // namespace talvu
