#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

namespace talvu::ssh {

// A bounded queue between command tasks (senders, which may wait for room) and a
// connection's thread (the one receiver, which never waits: it is told through
// `on_push` that something arrived and takes items when it is ready for them).
template <class T>
class BoundedQueue {
 public:
  BoundedQueue(std::size_t capacity, std::function<void()> on_push)
      : capacity_(capacity), on_push_(std::move(on_push)) {}
  BoundedQueue(const BoundedQueue&) = delete;
  BoundedQueue& operator=(const BoundedQueue&) = delete;

  // Waits for room. False when the receiver is gone, before or while waiting.
  bool send(T item) {
    {
      std::unique_lock lock(mu_);
      not_full_.wait(lock, [&] { return receiver_closed_ || items_.size() < capacity_; });
      if (receiver_closed_) return false;
      items_.push_back(std::move(item));
    }
    if (on_push_) on_push_();
    return true;
  }

  std::optional<T> try_receive() {
    std::optional<T> out;
    {
      std::lock_guard lock(mu_);
      if (items_.empty()) return out;
      out.emplace(std::move(items_.front()));
      items_.pop_front();
    }
    not_full_.notify_one();
    return out;
  }

  // The receiver is gone: waiting and later senders fail, queued items are dropped.
  void close_receiver() {
    {
      std::lock_guard lock(mu_);
      receiver_closed_ = true;
      items_.clear();
    }
    not_full_.notify_all();
  }

  bool receiver_closed() const {
    std::lock_guard lock(mu_);
    return receiver_closed_;
  }

 private:
  const std::size_t capacity_;
  std::function<void()> on_push_;
  mutable std::mutex mu_;
  std::condition_variable not_full_;
  std::deque<T> items_;
  bool receiver_closed_ = false;
};

}  // namespace talvu::ssh
