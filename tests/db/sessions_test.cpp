/*
 * Tests saving, listing and closing terminal sessions. Saving inserts a record or overwrites the
 * one with the same id. Closing marks it inactive instead of removing it, so listings show only
 * active rows. Checks that need hidden rows or exact times read and rewrite the table by SQL.
 */
#include <gtest/gtest.h>

#include "db_fixture.hpp"

using namespace talvu;
using namespace talvu::testing;

namespace {

// Sessions refer to a project by foreign key, so one is created up front and the session helper
// fills in its id.
class DbSessions : public ::testing::Test {
 protected:
  DbSessions() { project = db.value("db_create_project", {{"name", "P"}, {"path", "/p"}})["id"]; }

  // Builds a minimal record; extra is merged last, so it can add command and cwd or replace a
  // default such as label.
  json session(const std::string& id, int sort_order, json extra = json::object()) {
    json s = {{"id", id}, {"project_id", project}, {"label", "Tab " + id}, {"sort_order", sort_order}};
    s.update(extra);
    return s;
  }
  void save(const json& s) { EXPECT_EQ(db.ok("db_save_session", {{"session", s}}), "null") << s.dump(); }
  Json list() { return db.value("db_list_sessions", {{"projectId", project}}); }

  DbCommands db;
  std::string project;
};

}  // namespace

TEST_F(DbSessions, SavedRecordsListActiveInTabOrder) {
  save(session("t2", 2, {{"command", "claude"}, {"cwd", "/p/src"}}));
  save(session("t0", 0));
  // Array order is id, project_id, label, command, cwd, sort_order. The three records are saved as
  // 2, 0, 1, so tab order cannot come from insertion order.
  save(json::array({"t1", project, "Tab t1", "zsh", nullptr, 1}));
  auto listed = list();
  ASSERT_EQ(listed.size(), 3u);
  const auto t = listed[0]["created_at"].get<std::int64_t>();
  EXPECT_NEAR(t, unix_now(), 5);
  EXPECT_EQ(dump_json(listed[0]), R"({"id":"t0","project_id":")" + project +
                                      R"(","label":"Tab t0","command":null,"cwd":null,"sort_order":0,"created_at":)" +
                                      std::to_string(t) + R"(,"closed_at":null,"is_active":true})");
  EXPECT_EQ(listed[1]["id"], "t1");
  EXPECT_EQ(listed[1]["command"], "zsh");
  EXPECT_EQ(listed[2]["id"], "t2");
  EXPECT_EQ(listed[2]["cwd"], "/p/src");
  EXPECT_EQ(db.ok("db_list_sessions", {{"projectId", "unknown"}}), "[]");
}

TEST_F(DbSessions, ClosingHidesARecordWithoutDeletingItAndSavingAgainReopensIt) {
  save(session("a", 0));
  save(session("b", 1));
  EXPECT_EQ(db.ok("db_close_session", {{"id", "a"}}), "null");
  auto listed = list();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["id"], "b");
  // The listing no longer shows the row, so SQL confirms it is still there, inactive and with a
  // closing time.
  EXPECT_EQ(db.texts("SELECT is_active || '|' || (closed_at IS NOT NULL) FROM terminal_sessions WHERE id = 'a'"),
            std::vector<std::string>{"0|1"});

  // Closing a closed record moves its time; an unknown id changes nothing.
  db.exec("UPDATE terminal_sessions SET closed_at = 5, created_at = 5 WHERE id = 'a'");
  EXPECT_EQ(db.ok("db_close_session", {{"id", "a"}}), "null");
  EXPECT_NEAR(db.scalar("SELECT closed_at FROM terminal_sessions WHERE id = 'a'"), unix_now(), 5);
  EXPECT_EQ(db.ok("db_close_session", {{"id", "zzz"}}), "null");

  // Saving a closed id makes it active again: closed_at is cleared and created_at moves from the 5
  // set above to now. Its order 3 places it after b, and the count stays at 2 because no second
  // row is added.
  save(session("a", 3, {{"label", "Again"}}));
  listed = list();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[1]["id"], "a");
  EXPECT_EQ(listed[1]["label"], "Again");
  EXPECT_EQ(listed[1]["closed_at"], nullptr);
  EXPECT_NEAR(listed[1]["created_at"].get<std::int64_t>(), unix_now(), 5);
  EXPECT_EQ(db.scalar("SELECT count(*) FROM terminal_sessions"), 2);
}

TEST_F(DbSessions, SavingAgainKeepsTheHistoryLinksOfTheSession) {
  save(session("s", 0));
  ASSERT_EQ(db.ok("db_add_history", {{"entry", {{"project_id", project}, {"session_id", "s"}, {"command", "ls"}}}}),
            "null");
  // The save has to update the row in place. Deleting and reinserting it could trigger the foreign
  // key's delete handling, and the history entry might lose its session.
  save(session("s", 4, {{"label", "Renamed"}}));
  EXPECT_EQ(db.texts("SELECT session_id FROM command_history"), std::vector<std::string>{"s"});
  EXPECT_EQ(db.scalar("SELECT sort_order FROM terminal_sessions WHERE id = 's'"), 4);
}

TEST_F(DbSessions, CloseAllStampsOnlyTheProjectsActiveRecords) {
  std::string other = db.value("db_create_project", {{"name", "Q"}, {"path", "/q"}})["id"];
  save(session("a", 0));
  save(session("b", 1));
  save({{"id", "q1"}, {"project_id", other}, {"label", "Q"}, {"sort_order", 0}});
  EXPECT_EQ(db.ok("db_close_all_sessions", {{"projectId", project}}), "null");
  EXPECT_EQ(list().size(), 0u);
  EXPECT_EQ(db.value("db_list_sessions", {{"projectId", other}}).size(), 1u);

  // The 7 marks the earlier closing time. A second close-all must leave it alone, unlike
  // db_close_session, which stamps a closed record again.
  db.exec("UPDATE terminal_sessions SET closed_at = 7 WHERE project_id = '" + project + "'");
  EXPECT_EQ(db.ok("db_close_all_sessions", {{"projectId", project}}), "null");
  EXPECT_EQ(db.texts("SELECT DISTINCT closed_at FROM terminal_sessions WHERE project_id = '" + project + "'"),
            std::vector<std::string>{"7"});
  EXPECT_EQ(db.ok("db_close_all_sessions", {{"projectId", "nobody"}}), "null");
}

TEST_F(DbSessions, BadRecordsAreRefused) {
  // Well formed, so it passes argument parsing and fails only at the database; the cases below
  // fail before that.
  EXPECT_EQ(db.error("db_save_session", {{"session", {{"id", "x"}, {"project_id", "missing"}, {"label", "L"}, {"sort_order", 0}}}}),
            "Database error: FOREIGN KEY constraint failed");
  struct Case {
    json session;
    std::string error;
  };
  const std::string prefix = "invalid args `session` for command `db_save_session`: ";
  // sort_order is a required i32, and 2147483648 is 2^31, one above its largest value. The array
  // form needs all six elements even when command and cwd are null.
  const std::vector<Case> cases = {
      {{{"id", "x"}, {"project_id", project}, {"label", "L"}}, "missing field `sort_order`"},
      {{{"id", "x"}, {"project_id", project}, {"label", "L"}, {"sort_order", 1.5}},
       "invalid type: floating point `1.5`, expected i32"},
      {{{"id", "x"}, {"project_id", project}, {"label", "L"}, {"sort_order", 2147483648LL}},
       "invalid value: integer `2147483648`, expected i32"},
      {json::array({"x", project, "L", nullptr, nullptr}), "invalid length 5, expected struct NewSession with 6 elements"},
      {"x", R"(invalid type: string "x", expected struct NewSession)"},
  };
  for (const auto& c : cases) EXPECT_EQ(db.error("db_save_session", {{"session", c.session}}), prefix + c.error);
  EXPECT_EQ(db.scalar("SELECT count(*) FROM terminal_sessions"), 0);
}
