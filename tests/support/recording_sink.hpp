/*
 * Records emitted events in order and lets a test block until the record satisfies a condition. An
 * emitting thread appends under the mutex and wakes the waiters, which test their condition again
 * over the whole record. The other readers return copies, so a test can inspect them while more
 * events arrive.
 */
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/event_sink.hpp"

namespace talvu::testing {

struct RecordedEvent {
  std::string name;
  Json payload;
};

// Keeps every event in order; tests wait for the one they expect instead of sleeping.
class RecordingSink final : public EventSink {
 public:
  void emit(std::string_view event, Json payload) override {
    {
      std::lock_guard lock(mu_);
      events_.push_back({std::string(event), std::move(payload)});
    }
    cv_.notify_all();
  }

  std::vector<RecordedEvent> events() const {
    std::lock_guard lock(mu_);
    return events_;
  }

  std::vector<RecordedEvent> named(std::string_view name) const {
    std::lock_guard lock(mu_);
    std::vector<RecordedEvent> out;
    for (const auto& e : events_)
      if (e.name == name) out.push_back(e);
    return out;
  }

  // Waits until `pred` holds over the recorded events or the time-out passes.
  bool wait_for(const std::function<bool(const std::vector<RecordedEvent>&)>& pred,
                std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
    std::unique_lock lock(mu_);
    // The condition is tested before the first wait, so an event already recorded counts. It runs
    // with mu_ held and must not call this sink's own methods, which would lock the same mutex
    // again.
    return cv_.wait_for(lock, timeout, [&] { return pred(events_); });
  }

  bool wait_for_event(std::string_view name, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
    return wait_for(
        [&](const auto& evs) {
          for (const auto& e : evs)
            if (e.name == name) return true;
          return false;
        },
        timeout);
  }

  void clear() {
    std::lock_guard lock(mu_);
    events_.clear();
  }

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::vector<RecordedEvent> events_;
};

}  // namespace talvu::testing
