#include "terminal/output_window.hpp"

#include <algorithm>

namespace talvu::terminal {

void OutputWindow::sent(std::size_t units) {
  std::lock_guard lock(mu_);
  outstanding_ += units;
}

bool OutputWindow::wait_for_room() {
  std::unique_lock lock(mu_);
  while (!closed_ && engaged_ && outstanding_ >= limit_) {
    // Every acknowledgement restarts the wait, so only a consumer that has made no
    // progress at all for `stall` is given up on.
    // It is not held back again until it acknowledges something (a reloaded page
    // that never takes this terminal up again would otherwise cost a stall per
    // window of output).
    if (room_.wait_for(lock, stall_) == std::cv_status::timeout) {
      outstanding_ = 0;
      engaged_ = false;
      break;
    }
  }
  return !closed_;
}

void OutputWindow::acknowledge(std::size_t units) {
  {
    std::lock_guard lock(mu_);
    engaged_ = true;
    // Late acknowledgements after a stall may cover more than is outstanding.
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

std::size_t OutputWindow::outstanding() const {
  std::lock_guard lock(mu_);
  return outstanding_;
}

}  // namespace talvu::terminal
