#pragma once

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "core/result.hpp"

namespace talvu::webview {
class ChildView;
}

namespace talvu::academy {

// The academy web view inside the main window; absent until the page opens it.
//
// Every academy command holds the lock to its reply. A command that is left by an
// exception while holding it poisons the state, and from then on every academy
// command answers "poisoned lock: another task failed inside".
class AcademyState {
 public:
  class Guard {
   public:
    Guard(Guard&& other) noexcept
        : state_(std::exchange(other.state_, nullptr)), lock_(std::move(other.lock_)), exceptions_(other.exceptions_) {}
    Guard& operator=(Guard&&) = delete;
    Guard(const Guard&) = delete;
    ~Guard() {
      if (state_ && std::uncaught_exceptions() > exceptions_) state_->poisoned_.store(true);
    }

    std::shared_ptr<webview::ChildView>& view() { return state_->view_; }

   private:
    friend class AcademyState;
    Guard(AcademyState& s, std::unique_lock<std::mutex> lock)
        : state_(&s), lock_(std::move(lock)), exceptions_(std::uncaught_exceptions()) {}
    AcademyState* state_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
  };

  Result<Guard> lock() {
    std::unique_lock lock(mu_);
    if (poisoned_.load()) return err(std::string(kPoisoned));
    return Guard(*this, std::move(lock));
  }
  bool poisoned() const { return poisoned_.load(); }

  static constexpr std::string_view kPoisoned = "poisoned lock: another task failed inside";

 private:
  std::mutex mu_;
  std::atomic<bool> poisoned_{false};
  std::shared_ptr<webview::ChildView> view_;
};

}  // namespace talvu::academy
