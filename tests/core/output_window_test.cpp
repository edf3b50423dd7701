#include "core/output_window.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace talvu {
namespace {

using namespace std::chrono_literals;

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
  OutputWindow w(100, 10s);
  w.sent(500);
  EXPECT_TRUE(w.wait_for_room());  // nothing acknowledged yet: nobody to wait for
  w.acknowledge(450);
  EXPECT_EQ(w.outstanding(), 50u);
  EXPECT_TRUE(w.wait_for_room());
  w.sent(60);
  {
    Waiter waiter(w);
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(waiter.done);
    w.acknowledge(5);  // still 105 behind
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(waiter.done);
    w.acknowledge(10);
  }
  EXPECT_EQ(w.outstanding(), 95u);
  w.acknowledge(1000);  // more than outstanding, as after a stall
  EXPECT_EQ(w.outstanding(), 0u);
}

TEST(OutputWindow, GivesUpOnAConsumerThatStopsAcknowledgingAndClosesForGood) {
  OutputWindow w(100, 150ms);
  w.acknowledge(0);
  w.sent(200);
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(w.wait_for_room());
  EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms);
  EXPECT_EQ(w.outstanding(), 0u);
  // Given up on, it holds nothing back until it acknowledges again.
  w.sent(200);
  start = std::chrono::steady_clock::now();
  EXPECT_TRUE(w.wait_for_room());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 150ms);
  w.acknowledge(200);
  w.sent(200);
  {
    Waiter waiter(w);
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(waiter.done);
  }

  OutputWindow held(100, 10s);
  held.acknowledge(0);
  held.sent(200);
  Waiter waiter(held);
  std::this_thread::sleep_for(50ms);
  held.close();
  waiter.join();
  EXPECT_FALSE(waiter.result);
  EXPECT_FALSE(held.wait_for_room());
}

TEST(OutputWindow, AReaderThatMustNotWaitIsToldWhenToAskAgain) {
  using Clock = OutputWindow::Clock;
  OutputWindow w(100, 1s);
  const Clock::time_point t0 = Clock::now();
  w.sent(500);
  EXPECT_TRUE(w.has_room(t0));  // nothing acknowledged yet
  w.acknowledge(0);
  EXPECT_FALSE(w.has_room(t0));
  EXPECT_EQ(w.retry_at(), t0 + 1s);
  EXPECT_FALSE(w.has_room(t0 + 999ms));
  w.acknowledge(450);
  EXPECT_TRUE(w.has_room(t0 + 999ms));
  EXPECT_EQ(w.retry_at(), std::nullopt);
  // Progress restarts the stall: held again from the next look on.
  w.sent(100);
  EXPECT_FALSE(w.has_room(t0 + 2s));
  EXPECT_EQ(w.retry_at(), t0 + 3s);
  EXPECT_TRUE(w.has_room(t0 + 3s));  // given up on
  EXPECT_EQ(w.outstanding(), 0u);
  w.sent(500);
  EXPECT_TRUE(w.has_room(t0 + 3s));  // until it acknowledges again
}

}  // namespace
}  // namespace talvu
