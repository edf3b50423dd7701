#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/locked.hpp"

using namespace talvu;

TEST(Locked, AHolderLeftByAnExceptionPoisonsItForEveryLaterTaker) {
  Locked<int> value(1);
  EXPECT_THROW(
      {
        auto held = value.lock();
        ASSERT_TRUE(held.ok());
        **held = 2;
        throw std::runtime_error("stopped half-way");
      },
      std::runtime_error);
  EXPECT_TRUE(value.poisoned());
  for (int i = 0; i < 2; ++i) {
    auto again = value.lock();
    ASSERT_FALSE(again.ok());
    // The page's text, and the database's own error, from the same failure.
    EXPECT_EQ(std::string(again.error()), "poisoned lock: another task failed inside");
    EXPECT_EQ(TalvuError(again.error()).to_string(), "Lock poisoned");
  }
}

TEST(Locked, HoldersThatReturnNormallyDoNotPoisonIt) {
  Locked<int> value;
  ASSERT_TRUE(value.lock().ok());
  // Taken and released inside a destructor that runs while another exception
  // unwinds: that holder finished its work, so it must not count as failed.
  struct TakesTheLockWhileUnwinding {
    Locked<int>& value;
    ~TakesTheLockWhileUnwinding() { EXPECT_TRUE(value.lock().ok()); }
  };
  try {
    TakesTheLockWhileUnwinding taker{value};
    throw std::runtime_error("someone else's");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(value.poisoned());
  EXPECT_TRUE(value.lock().ok());
}

// TRY passes the failure up as the caller's own error type.
Result<int> read_text_error(Locked<int>& value) { return *TRY(value.lock()); }
TalvuResult<int> read_database_error(Locked<int>& value) { return *TRY(value.lock()); }

TEST(Locked, PassesPoisoningUpThroughTry) {
  Locked<int> value(7);
  EXPECT_EQ(read_text_error(value).value_or(0), 7);
  try {
    auto held = value.lock();
    throw 1;
  } catch (int) {
  }
  EXPECT_EQ(read_text_error(value).error(), "poisoned lock: another task failed inside");
  EXPECT_EQ(read_database_error(value).error().kind(), TalvuError::Kind::LockPoisoned);
}

TEST(Locked, KeepsTheStateWholeUnderConcurrentHolders) {
  Locked<std::map<int, int>> counts;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        auto held = counts.lock();
        ASSERT_TRUE(held.ok());
        ++(**held)[i % 10];
      }
    });
  for (auto& t : threads) t.join();
  auto held = counts.lock();
  ASSERT_TRUE(held.ok());
  for (const auto& [key, count] : **held) EXPECT_EQ(count, 800) << key;
}
