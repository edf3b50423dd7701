/*
 * Pins the exact text of the errors made here and how errors and results turn into page replies.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "core/command.hpp"
#include "core/error.hpp"

using namespace talvu;

TEST(TalvuError, DisplayTexts) {
  EXPECT_EQ(TalvuError::lock_poisoned().to_string(), "Lock poisoned");
  EXPECT_EQ(TalvuError::other("File too large (>1MB)").to_string(), "File too large (>1MB)");
  EXPECT_EQ(TalvuError::connection_not_found("abc").to_string(), "Connection not found: abc");
  // The prefix stays, with its trailing space, even when the detail is empty.
  EXPECT_EQ(TalvuError::ssh("").to_string(), "SSH error: ");
  EXPECT_EQ(TalvuError::io_message("disk full").to_string(), "IO error: disk full");
  EXPECT_EQ(TalvuError::database("UNIQUE constraint failed: projects.path").to_string(),
            "Database error: UNIQUE constraint failed: projects.path");
}

TEST(TalvuError, ReachesThePageAsAString) {
  Json j = TalvuError::not_found("x");
  EXPECT_TRUE(j.is_string());
  Reply r = to_reply(TalvuResult<int>(Err{TalvuError::sftp("gone")}));
  EXPECT_EQ(r.error(), "SFTP error: gone");
  // A success without a value replies null, not an empty object.
  EXPECT_EQ(to_reply(TalvuResult<Unit>{}).value(), Json(nullptr));
}
