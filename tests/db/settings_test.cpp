// Settings against a real gnome-keyring in a private D-Bus session (see
// run_with_keyring.sh, which ctest runs every test under, each with a fresh HOME).

#include <gtest/gtest.h>

#include "db/secret_store.hpp"
#include "db_fixture.hpp"
#include "secret_store_env.hpp"

using namespace talvu;
using namespace talvu::testing;

namespace {

class DbSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!in_private_keyring()) GTEST_SKIP() << private_keyring_hint();
  }

  std::string get(const std::string& key) { return db.ok("db_get_setting", {{"key", key}}); }
  void set(const std::string& key, const std::string& value) {
    EXPECT_EQ(db.ok("db_set_setting", {{"key", key}, {"value", value}}), "null") << key;
  }
  std::int64_t rows(const std::string& key) {
    return db.scalar("SELECT count(*) FROM settings WHERE key = '" + key + "'");
  }
  std::optional<std::string> in_store(const std::string& key) {
    auto r = db::secret_store::lookup(key);
    EXPECT_TRUE(r.ok()) << r.error().to_string();
    return r.ok() ? r.value() : std::nullopt;
  }
  // A row as an earlier version of the program left it, in the clear.
  void legacy_row(const std::string& key, const std::string& value) {
    db.exec("INSERT OR REPLACE INTO settings (key, value, updated_at) VALUES ('" + key + "', '" + value + "', 1)");
  }

  DbCommands db;
};

}  // namespace

TEST_F(DbSettings, PlainKeysLiveInTheTable) {
  EXPECT_EQ(get("theme"), "null");
  EXPECT_EQ(db.ok("db_get_all_settings"), "{}");
  set("theme", "\"dark\"");
  EXPECT_EQ(get("theme"), R"("\"dark\"")");
  db.exec("UPDATE settings SET updated_at = 1");
  set("theme", "light");
  EXPECT_EQ(rows("theme"), 1);
  EXPECT_EQ(get("theme"), "\"light\"");
  EXPECT_NEAR(db.scalar("SELECT updated_at FROM settings WHERE key = 'theme'"), unix_now(), 5);
  set("empty", "");
  EXPECT_EQ(get("empty"), "\"\"");

  // Only the exact lower-case prefix at the start marks a sign-in key.
  set("my_supabase_token", "a");
  set("Supabase_token", "b");
  set("SUPABASE_x", "c");
  auto all = db.value("db_get_all_settings");
  EXPECT_EQ(all.size(), 5u);
  EXPECT_EQ(all["theme"], "light");
  EXPECT_EQ(all["empty"], "");
  EXPECT_EQ(all["my_supabase_token"], "a");
  EXPECT_EQ(all["Supabase_token"], "b");
  EXPECT_EQ(all["SUPABASE_x"], "c");
  EXPECT_EQ(in_store("Supabase_token"), std::nullopt);
}

TEST_F(DbSettings, SignInKeysLiveOnlyInTheSecretStore) {
  const std::string session = R"({"access_token":"eyJ.secret","refresh_token":"r1"})";
  for (const std::string key : {"supabase_auth_token", "supabase_"}) {
    set(key, session);
    EXPECT_EQ(rows(key), 0) << key;
    EXPECT_EQ(in_store(key), session);
    EXPECT_EQ(db.value("db_get_setting", {{"key", key}}), session);
  }
  set("supabase_auth_token", "__removed__");
  EXPECT_EQ(get("supabase_auth_token"), "\"__removed__\"");
  EXPECT_EQ(get("supabase_never_written"), "null");
  set("plain", "1");
  EXPECT_EQ(db.ok("db_get_all_settings"), R"({"plain":"1"})");
  EXPECT_EQ(db.scalar("SELECT count(*) FROM settings WHERE key LIKE 'supabase%'"), 0);

  // The value survives into the next start of the program.
  db.reopen();
  EXPECT_EQ(db.value("db_get_setting", {{"key", "supabase_auth_token"}}), "__removed__");
}

TEST_F(DbSettings, RowsLeftByEarlierVersionsMoveIntoTheStoreOnFirstContact) {
  legacy_row("supabase_old", "legacy-session");
  legacy_row("theme", "dark");
  EXPECT_EQ(db.ok("db_get_all_settings"), R"({"theme":"dark"})");
  EXPECT_EQ(rows("supabase_old"), 0);
  EXPECT_EQ(in_store("supabase_old"), "legacy-session");
  EXPECT_EQ(get("supabase_old"), "\"legacy-session\"");

  // A row beside an item: the row is the newer value and replaces the item.
  set("supabase_both", "from-store");
  legacy_row("supabase_both", "from-row");
  EXPECT_EQ(get("supabase_both"), "\"from-row\"");
  EXPECT_EQ(in_store("supabase_both"), "from-row");
  EXPECT_EQ(rows("supabase_both"), 0);
}

TEST_F(DbSettings, ASignInRowMovesWhenItsOwnKeyIsHandled) {
  legacy_row("supabase_a", "va");
  legacy_row("supabase_b", "vb");
  // Commands about other keys leave those rows alone: they never wait on the store
  // for a key they were not asked about.
  for (const auto& [command, args] : std::vector<std::pair<std::string, json>>{
           {"db_get_setting", {{"key", "theme"}}},
           {"db_set_setting", {{"key", "theme"}, {"value", "x"}}},
           {"db_get_setting", {{"key", "supabase_other"}}},
           {"db_set_setting", {{"key", "supabase_other"}, {"value", "y"}}},
       }) {
    EXPECT_TRUE(db.call(command, args).ok()) << command;
    EXPECT_EQ(rows("supabase_a") + rows("supabase_b"), 2) << command;
  }
  // Reading its key moves it.
  EXPECT_EQ(get("supabase_a"), "\"va\"");
  EXPECT_EQ(rows("supabase_a"), 0);
  EXPECT_EQ(in_store("supabase_a"), "va");
  EXPECT_EQ(rows("supabase_b"), 1);
  // Writing its key replaces it.
  legacy_row("supabase_c", "old");
  set("supabase_c", "new");
  EXPECT_EQ(rows("supabase_c"), 0);
  EXPECT_EQ(in_store("supabase_c"), "new");
  // Listing the table handles every row.
  EXPECT_TRUE(db.call("db_get_all_settings", json::object()).ok());
  EXPECT_EQ(db.scalar("SELECT count(*) FROM settings WHERE key LIKE 'supabase%'"), 0);
  EXPECT_EQ(in_store("supabase_b"), "vb");
}

TEST_F(DbSettings, BadArgumentsAreRefused) {
  EXPECT_EQ(db.error("db_set_setting", {{"key", "k"}, {"value", 5}}),
            "invalid args `value` for command `db_set_setting`: invalid type: integer `5`, expected a string");
  EXPECT_EQ(db.error("db_set_setting", {{"key", "supabase_k"}, {"value", nullptr}}),
            "invalid args `value` for command `db_set_setting`: invalid type: null, expected a string");
  EXPECT_EQ(db.scalar("SELECT count(*) FROM settings"), 0);
  EXPECT_EQ(in_store("supabase_k"), std::nullopt);
}
