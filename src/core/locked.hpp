#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "core/error.hpp"
#include "core/result.hpp"

namespace talvu {

// What Locked<T>::lock() fails with once the lock is poisoned. It turns into the
// error type of the command that meets it, so TRY passes it up as it is: the page
// sees kText, and the database's commands their own "Lock poisoned".
struct LockPoisoned {
  static constexpr std::string_view kText = "poisoned lock: another task failed inside";
  operator std::string() const { return std::string(kText); }          // NOLINT: converts by design
  operator TalvuError() const { return TalvuError::lock_poisoned(); }  // NOLINT
};

// Shared state and the mutex that guards it, in one: the state is reached only
// through lock(), so no one can touch it without holding the mutex.
//
// A holder may leave the state half-changed. A holder left by an exception poisons
// the lock, and from then on every lock() fails instead of letting the next holder
// build on what the failed one left behind; only a new start clears it.
template <class T>
class Locked {
 public:
  // Holds the mutex until destroyed and reaches the state through -> and *;
  // move-only, so a lock() result can carry it.
  class Guard {
   public:
    Guard(Guard&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)), lock_(std::move(other.lock_)), exceptions_(other.exceptions_) {}
    Guard& operator=(Guard&&) = delete;
    Guard(const Guard&) = delete;
    ~Guard() {
      // More exceptions in flight than at lock() means the holder is being unwound
      // half-way; an exception already in flight then belongs to someone else.
      if (owner_ && std::uncaught_exceptions() > exceptions_) owner_->poisoned_.store(true);
    }

    T* operator->() const { return &owner_->value_; }
    T& operator*() const { return owner_->value_; }

   private:
    friend class Locked;
    Guard(Locked& owner, std::unique_lock<std::mutex> lock)
        : owner_(&owner), lock_(std::move(lock)), exceptions_(std::uncaught_exceptions()) {}
    Locked* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
  };

  template <class... Args>
  explicit Locked(Args&&... args) : value_(std::forward<Args>(args)...) {}
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

  // Waits for the mutex; fails once the lock is poisoned.
  Result<Guard, LockPoisoned> lock() {
    std::unique_lock lock(mu_);
    if (poisoned_.load()) return Err{LockPoisoned{}};
    return Guard(*this, std::move(lock));
  }
  bool poisoned() const { return poisoned_.load(); }

 private:
  std::mutex mu_;
  std::atomic<bool> poisoned_{false};
  T value_;
};

}  // namespace talvu
