#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "core/result.hpp"

namespace talvu {

// A mutex for state that a holder may leave half-changed. A holder left by an
// exception poisons it, and from then on every lock() fails instead of letting the
// next holder build on what the failed one left behind; only a new start clears it.
class PoisoningMutex {
 public:
  // Holds the mutex until destroyed; move-only, so a lock() result can carry it.
  class Guard {
   public:
    Guard(Guard&& other) noexcept
        : mutex_(std::exchange(other.mutex_, nullptr)), lock_(std::move(other.lock_)), exceptions_(other.exceptions_) {}
    Guard& operator=(Guard&&) = delete;
    Guard(const Guard&) = delete;
    ~Guard() {
      // More exceptions in flight than at lock() means the holder is being unwound
      // half-way; an exception already in flight then belongs to someone else.
      if (mutex_ && std::uncaught_exceptions() > exceptions_) mutex_->poisoned_.store(true);
    }

   private:
    friend class PoisoningMutex;
    Guard(PoisoningMutex& mutex, std::unique_lock<std::mutex> lock)
        : mutex_(&mutex), lock_(std::move(lock)), exceptions_(std::uncaught_exceptions()) {}
    PoisoningMutex* mutex_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
  };

  // The page sees this text as is; the database answers with its own
  // TalvuError::lock_poisoned() instead, which keeps its error type.
  static constexpr std::string_view kPoisoned = "poisoned lock: another task failed inside";

  // Waits for the mutex; fails with kPoisoned once it is poisoned.
  Result<Guard> lock() {
    std::unique_lock lock(mu_);
    if (poisoned_.load()) return err(std::string(kPoisoned));
    return Guard(*this, std::move(lock));
  }
  bool poisoned() const { return poisoned_.load(); }

 private:
  std::mutex mu_;
  std::atomic<bool> poisoned_{false};
};

}  // namespace talvu
