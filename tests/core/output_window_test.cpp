#include "core/output_window.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace talvu {
namespace {

using namespace std::chrono_literals;

// Until `w` has a reader parked in wait_for_room(), polling; false after 10 s.
bool parked(const OutputWindow& w) {
  for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
    if (w.waiting() > 0) return true;
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

// Runs wait_for_room() on a thread of its own; `done` once it returned.
struct Waiter {
  explicit Waiter(OutputWindow& w) : thread([this, &w] {
    result = w.wait_for_room();
    done = true;
  }) {}
  ~Waiter() { join(); }
  void join() {
    if (thread.joinable()) thread.join();
  }
  std::atomic<bool> done{false};
  std::atomic<bool> result{false};
  std::thread thread;
};

TEST(OutputWindow, HoldsTheReaderWhileTheConsumerIsALimitBehind) {
  OutputWindow w(100);
  w.sent(50);
  EXPECT_TRUE(w.wait_for_room());
  w.sent(450);
  {
    // Held from the first window on, before anything was acknowledged.
    Waiter waiter(w);
    ASSERT_TRUE(parked(w));
    EXPECT_FALSE(waiter.done);
    w.acknowledge(450);
    waiter.join();
    EXPECT_TRUE(waiter.result);
  }
  EXPECT_EQ(w.outstanding(), 50u);
  EXPECT_TRUE(w.wait_for_room());
  w.sent(60);
  {
    Waiter waiter(w);
    ASSERT_TRUE(parked(w));
    EXPECT_FALSE(waiter.done);
    w.acknowledge(5);  // still 105 behind: the reader wakes, if at all, only to wait again
    EXPECT_FALSE(w.has_room());
    ASSERT_TRUE(parked(w));
    w.acknowledge(10);
    waiter.join();
    EXPECT_TRUE(waiter.result);
  }
  EXPECT_EQ(w.outstanding(), 95u);
  w.acknowledge(1000);  // more than outstanding: no credit for later output
  EXPECT_EQ(w.outstanding(), 0u);
  w.sent(100);
  EXPECT_FALSE(w.has_room());
}

TEST(OutputWindow, AStalledConsumerHoldsTheReaderUntilItAcknowledgesOrIsClosed) {
  OutputWindow w(100);
  w.sent(200);
  Waiter waiter(w);
  // A consumer that never answers is never given up on: the wait has no deadline
  // (and time alone never makes room, below).
  ASSERT_TRUE(parked(w));
  EXPECT_FALSE(waiter.done);
  w.close();
  waiter.join();
  EXPECT_FALSE(waiter.result);
  EXPECT_FALSE(w.wait_for_room());
  EXPECT_TRUE(w.has_room());  // a closed window holds nothing back
}

TEST(OutputWindow, AReaderThatMustNotWaitLooksAgainOnlyWhenAcknowledged) {
  using Clock = OutputWindow::Clock;
  OutputWindow w(100);
  const Clock::time_point t0 = Clock::now();
  EXPECT_TRUE(w.has_room(t0));
  w.sent(500);
  EXPECT_FALSE(w.has_room(t0));
  EXPECT_EQ(w.retry_at(), std::nullopt);
  EXPECT_FALSE(w.has_room(t0 + 1h));  // time alone never makes room
  w.acknowledge(450);
  EXPECT_TRUE(w.has_room(t0 + 1h));
}

}  // namespace
}  // namespace talvu
