/*
 * Feeds the batcher made-up time points instead of a running clock, so due times are checked to
 * the millisecond. Changes enter through add and leave through take_if_due once the deadline is
 * reached. Change's path joining is checked separately.
 */
#include <gtest/gtest.h>

#include "platform/watch/batcher.hpp"

using namespace talvu::watch;
using namespace std::chrono_literals;

TEST(Batcher, ABurstSettlesIntoOneBatchAfterTheQuietPeriod) {
  Batcher b(500ms, 2000ms);
  auto t0 = Clock::time_point{} + 1h;
  EXPECT_FALSE(b.deadline());
  b.add({"/r", "a"}, t0);
  b.add({"/r", "b"}, t0 + 100ms);
  b.add({"/r", "a"}, t0 + 200ms);  // repeat merges
  // Even a repeated change restarts the quiet period: 200ms + 500ms = 700ms, still below the
  // 2000ms cap.
  EXPECT_EQ(*b.deadline(), t0 + 700ms);
  EXPECT_TRUE(b.take_if_due(t0 + 699ms).empty());
  auto batch = b.take_if_due(t0 + 700ms);
  EXPECT_EQ(batch, (std::vector<Change>{{"/r", "a"}, {"/r", "b"}}));
  EXPECT_TRUE(b.empty());
  EXPECT_FALSE(b.deadline());
}

TEST(Batcher, ChangesThatNeverStopStillGoOutAfterTheLongestWait) {
  Batcher b(500ms, 2000ms);
  auto t0 = Clock::time_point{} + 1h;
  for (int i = 0; i < 30; ++i) b.add({"/r", "log"}, t0 + i * 100ms);
  // The last add is at 2900ms, so quiet alone would give 3400ms; the cap, counted from the first
  // add, comes first.
  EXPECT_EQ(*b.deadline(), t0 + 2000ms);
  EXPECT_EQ(b.take_if_due(t0 + 2000ms).size(), 1u);
}

TEST(Batcher, ARescanMarkSurvivesMerging) {
  Batcher b(10ms, 100ms);
  auto t0 = Clock::time_point{} + 1h;
  b.add({"/r", ""}, t0);
  b.add({"/r", "", true}, t0);
  auto batch = b.take_if_due(t0 + 1s);
  ASSERT_EQ(batch.size(), 1u);
  EXPECT_TRUE(batch[0].rescan);
}

TEST(Change, FullPathJoinsRootAndRelative) {
  EXPECT_EQ((Change{"/r", ""}.full()), "/r");
  EXPECT_EQ((Change{"/r/", "a/b"}.full()), "/r/a/b");
  EXPECT_EQ((Change{"/r", "a"}.full()), "/r/a");
}
