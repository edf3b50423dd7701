#pragma once

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <string>

#include "core/result.hpp"

namespace talvu::webview {
class ChildView;
}

namespace talvu::preview {

class DevToolsBridge;

// The preview web view inside the main window and its developer-tools bridge: both
// absent until the page first navigates the preview, set together by the first
// successful navigation and taken out together by destroy.
//
// Every preview command holds the lock for its whole run. A command that is left by
// an exception while holding it poisons the state, and from then on every preview
// command answers "poisoned lock: another task failed inside".
class PreviewState {
 public:
  class Guard {
   public:
    Guard(Guard&& other) noexcept
        : state_(other.state_), lock_(std::move(other.lock_)), exceptions_(other.exceptions_) {
      other.state_ = nullptr;
    }
    Guard& operator=(Guard&&) = delete;
    Guard(const Guard&) = delete;
    ~Guard() {
      // Unwinding through a held lock means a command stopped half-way.
      if (state_ && std::uncaught_exceptions() > exceptions_) state_->poisoned_.store(true);
    }

    std::shared_ptr<webview::ChildView>& view() { return state_->view_; }
    std::shared_ptr<DevToolsBridge>& bridge() { return state_->bridge_; }

   private:
    friend class PreviewState;
    Guard(PreviewState& state, std::unique_lock<std::mutex> lock)
        : state_(&state), lock_(std::move(lock)), exceptions_(std::uncaught_exceptions()) {}
    PreviewState* state_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
  };

  Result<Guard> lock() {
    std::unique_lock lock(mu_);
    if (poisoned_.load()) return err(std::string("poisoned lock: another task failed inside"));
    return Guard(*this, std::move(lock));
  }
  bool poisoned() const { return poisoned_.load(); }

 private:
  std::mutex mu_;
  std::atomic<bool> poisoned_{false};
  std::shared_ptr<webview::ChildView> view_;
  std::shared_ptr<DevToolsBridge> bridge_;
};

}  // namespace talvu::preview
