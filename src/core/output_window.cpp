#include "core/output_window.hpp"

#include <algorithm>

namespace talvu {

void OutputWindow::sent(std::size_t units) {
  std::lock_guard lock(mu_);
  outstanding_ += units;
}

bool OutputWindow::wait_for_room() {
  std::unique_lock lock(mu_);
  ++waiting_;
  room_.wait(lock, [this] { return !held(); });
  --waiting_;
  return !closed_;
}

bool OutputWindow::has_room(Clock::time_point) {
  std::lock_guard lock(mu_);
  return !held();
}

void OutputWindow::acknowledge(std::size_t units) {
  {
    std::lock_guard lock(mu_);
    // A page acknowledging more than is outstanding (one reloaded while events were
    // on their way) cannot buy credit for later output.
    outstanding_ -= std::min(units, outstanding_);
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

std::size_t OutputWindow::waiting() const {
  std::lock_guard lock(mu_);
  return waiting_;
}

std::size_t OutputWindow::outstanding() const {
  std::lock_guard lock(mu_);
  return outstanding_;
}

}  // namespace talvu
