// Settings when the desktop's secret store cannot be reached: the session bus address
// points at a socket that does not exist, set before anything in this process talks
// to D-Bus.

#include <gtest/gtest.h>

#include "db_fixture.hpp"

using namespace talvu;
using namespace talvu::testing;

namespace {

class DbSettingsWithoutStore : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static TempDir nowhere;
    const std::string address = "unix:path=" + (nowhere / "no-bus").string();
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  }

  std::int64_t rows(const std::string& pattern) {
    return db.scalar("SELECT count(*) FROM settings WHERE key LIKE '" + pattern + "'");
  }

  DbCommands db;
};

}  // namespace

TEST_F(DbSettingsWithoutStore, ASignInValueIsNeverWrittenToTheTableInstead) {
  auto e = db.error("db_set_setting", {{"key", "supabase_auth_token"}, {"value", "secret-session"}});
  EXPECT_EQ(e.rfind("Secret store error: ", 0), 0u) << e;
  EXPECT_EQ(e.find("secret-session"), std::string::npos);
  EXPECT_EQ(rows("supabase%"), 0);
  EXPECT_EQ(db.scalar("SELECT count(*) FROM settings WHERE value = 'secret-session'"), 0);

  auto g = db.error("db_get_setting", {{"key", "supabase_auth_token"}});
  EXPECT_EQ(g.rfind("Secret store error: ", 0), 0u) << g;
}

TEST_F(DbSettingsWithoutStore, PlainSettingsKeepWorkingAndOldRowsAreKeptUntilTheStoreIsBack) {
  db.exec("INSERT INTO settings (key, value, updated_at) VALUES ('supabase_old', 'legacy', 1)");
  EXPECT_EQ(db.ok("db_set_setting", {{"key", "theme"}, {"value", "dark"}}), "null");
  EXPECT_EQ(db.ok("db_get_setting", {{"key", "theme"}}), "\"dark\"");
  EXPECT_EQ(db.ok("db_get_all_settings"), R"({"theme":"dark"})");
  // The value cannot move yet; dropping it would lose the session, so it stays put.
  EXPECT_EQ(db.ok("db_get_setting", {{"key", "supabase_old"}}), "\"legacy\"");
  EXPECT_EQ(rows("supabase_old"), 1);
}
