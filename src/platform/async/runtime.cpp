#include "platform/async/runtime.hpp"

#include <boost/asio/post.hpp>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace talvu::async {

namespace {
// Workers block on local disk and git inside tasks, so keep a few even on 2 cores.
std::size_t worker_count() { return std::max<std::size_t>(4, std::thread::hardware_concurrency()); }

// Past this many threads waiting at once, further work queues for the next free one.
constexpr std::size_t kMaxWaitingThreads = 256;
// A thread with nothing to do for this long ends.
constexpr auto kIdleLife = std::chrono::seconds(30);
}  // namespace

// Threads made as work arrives and ended when idle: each task may spend most of its
// time waiting for a peer, so the count follows the number of waits, not the cores.
class WaitingLane {
 public:
  // False when no thread can take the task (none runs and none can be started); the
  // task is then handed back untouched.
  bool post(std::function<void()>& task) {
    std::lock_guard lock(mu_);
    tasks_.push_back(std::move(task));
    if (idle_ > 0) {
      cv_.notify_one();
      return true;
    }
    if (threads_ >= kMaxWaitingThreads) return true;
    try {
      std::thread([this] { run(); }).detach();
      ++threads_;
    } catch (const std::system_error&) {
      if (threads_ == 0) {
        task = std::move(tasks_.back());
        tasks_.pop_back();
        return false;
      }
    }
    return true;
  }

 private:
  void run() {
    std::unique_lock lock(mu_);
    for (;;) {
      if (tasks_.empty()) {
        ++idle_;
        bool got = cv_.wait_for(lock, kIdleLife, [&] { return !tasks_.empty(); });
        --idle_;
        if (!got) {
          --threads_;
          return;
        }
      }
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      task();
      task = nullptr;
      lock.lock();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> tasks_;
  std::size_t idle_ = 0;
  std::size_t threads_ = 0;
};

Runtime::Runtime() : pool_(worker_count()), waiting_(std::make_unique<WaitingLane>()) {}

Runtime& Runtime::instance() {
  // Never destroyed: tasks may still run while the process exits.
  static Runtime* runtime = new Runtime();
  return *runtime;
}

void Runtime::spawn(std::function<void()> task) { boost::asio::post(pool_, std::move(task)); }

void Runtime::spawn_waiting(std::function<void()> task) {
  if (!waiting_->post(task)) spawn(std::move(task));
}

}  // namespace talvu::async
