#include "core/page_events.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace talvu {
namespace {

using namespace std::chrono_literals;

std::string event(char c, std::size_t size) { return std::string(size, c); }

TEST(PageEventQueue, APageGetsOneBatchAtATimeOfBoundedSize) {
  PageEventQueue q({.batch = 25, .room = 1000, .max = 1000});
  q.add_page(1);
  EXPECT_TRUE(q.push(event('a', 10)));
  EXPECT_FALSE(q.push(event('b', 10)));  // a delivery is already scheduled
  q.push(event('c', 10));
  q.delivering();
  EXPECT_EQ(q.take(1), "[aaaaaaaaaa,bbbbbbbbbb]");
  // Nothing more until the page has run that batch.
  EXPECT_EQ(q.take(1), std::nullopt);
  EXPECT_EQ(q.backlog(1), 10u);
  q.delivered(1);
  EXPECT_EQ(q.take(1), "[cccccccccc]");
  q.delivered(1);
  EXPECT_EQ(q.take(1), std::nullopt);
  // One event larger than a batch still goes, alone.
  EXPECT_TRUE(q.push(event('d', 40)));
  EXPECT_EQ(q.take(1), "[" + event('d', 40) + "]");
  EXPECT_EQ(q.take(2), std::nullopt);  // no such page
}

TEST(PageEventQueue, EveryPageHasItsOwnQueueAndAPageTooFarBehindLosesOnlyItsOwn) {
  PageEventQueue q({.batch = 100, .room = 30, .max = 45});
  q.add_page(1);
  q.add_page(2);
  q.push(event('a', 20));
  EXPECT_EQ(q.take(1), "[" + event('a', 20) + "]");
  q.push(event('b', 20));
  q.push(event('c', 20));  // page 2 is full: dropped for it, kept for page 1
  EXPECT_EQ(q.backlog(2), 40u);
  EXPECT_EQ(q.dropped(), 1u);
  q.delivered(1);
  EXPECT_EQ(q.take(1), "[" + event('b', 20) + "," + event('c', 20) + "]");
  EXPECT_EQ(q.take(2), "[" + event('a', 20) + "," + event('b', 20) + "]");
  q.remove_page(2);
  EXPECT_EQ(q.backlog(2), 0u);
}

TEST(PageEventQueue, AProducerThatCanWaitIsHeldWhileAPageIsBehind) {
  PageEventQueue q({.batch = 25, .room = 20, .max = 1000});
  q.add_page(1);
  for (int i = 0; i < 3; ++i) q.push(event('x', 10));
  std::atomic<bool> done{false};
  std::thread waiter([&] {
    q.wait_for_room();
    done = true;
  });
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(done);
  // The page taking a batch brings the backlog under the bound.
  ASSERT_TRUE(q.take(1));
  waiter.join();
  EXPECT_TRUE(done);

  // A page that goes away holds nobody.
  for (int i = 0; i < 3; ++i) q.push(event('x', 10));
  std::thread waiter2([&] { q.wait_for_room(); });
  std::this_thread::sleep_for(50ms);
  q.remove_page(1);
  waiter2.join();
}

}  // namespace
}  // namespace talvu
