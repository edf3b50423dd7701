#include <gtest/gtest.h>

#include <stdexcept>

#include "core/poisoning_mutex.hpp"

using namespace talvu;

TEST(PoisoningMutex, AHolderLeftByAnExceptionPoisonsItForEveryLaterTaker) {
  PoisoningMutex mu;
  EXPECT_THROW(
      {
        auto held = mu.lock();
        ASSERT_TRUE(held.ok());
        throw std::runtime_error("stopped half-way");
      },
      std::runtime_error);
  EXPECT_TRUE(mu.poisoned());
  for (int i = 0; i < 2; ++i) EXPECT_EQ(mu.lock().error(), "poisoned lock: another task failed inside");
}

TEST(PoisoningMutex, HoldersThatReturnNormallyDoNotPoisonIt) {
  PoisoningMutex mu;
  ASSERT_TRUE(mu.lock().ok());
  // Taken and released inside a destructor that runs while another exception
  // unwinds: that holder finished its work, so it must not count as failed.
  struct TakesTheLockWhileUnwinding {
    PoisoningMutex& mu;
    ~TakesTheLockWhileUnwinding() { EXPECT_TRUE(mu.lock().ok()); }
  };
  try {
    TakesTheLockWhileUnwinding taker{mu};
    throw std::runtime_error("someone else's");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(mu.poisoned());
  EXPECT_TRUE(mu.lock().ok());
}
