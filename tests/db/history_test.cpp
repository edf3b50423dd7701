/*
 * Runs the command-history commands through DbCommands with JSON arguments and compares the
 * answers, the error texts and the rows left in the table. A history row refers to a project and
 * may refer to a session, so the fixture creates two projects before a test body starts. Ranking
 * tests add a row by command and then overwrite its time by SQL, because rows written within one
 * second could not be told apart by time.
 */
#include <gtest/gtest.h>

#include "db_fixture.hpp"

using namespace talvu;
using namespace talvu::testing;

namespace {

// The tests count on a history table that starts empty: the round-trip test expects ids 1 and 2,
// and the refusal test expects no rows at its end.
class DbHistory : public ::testing::Test {
 protected:
  DbHistory() {
    p1 = db.value("db_create_project", {{"name", "P1"}, {"path", "/p1"}})["id"];
    p2 = db.value("db_create_project", {{"name", "P2"}, {"path", "/p2"}})["id"];
  }

  // Adds an entry and sets its time stamp, so tests control the order.
  void add(const std::string& project, const std::string& command, std::int64_t timestamp) {
    ASSERT_EQ(db.ok("db_add_history", {{"entry", {{"project_id", project}, {"command", command}}}}), "null");
    // The highest id belongs to the row just added, so this must run before another insert. On
    // failure the ASSERT_EQ above ends only this helper, not the test that called it.
    db.exec("UPDATE command_history SET timestamp = " + std::to_string(timestamp) +
            " WHERE id = (SELECT MAX(id) FROM command_history)");
  }

  std::vector<std::string> commands(const Json& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e["command"]);
    return out;
  }

  DbCommands db;
  std::string p1, p2;
};

}  // namespace

TEST_F(DbHistory, EntriesRoundTripWithTheirOptionalFields) {
  ASSERT_EQ(db.ok("db_save_session", {{"session", {{"id", "s1"}, {"project_id", p1}, {"label", "L"}, {"sort_order", 0}}}}),
            "null");
  ASSERT_EQ(db.ok("db_add_history", {{"entry", {{"project_id", p1},
                                                {"session_id", "s1"},
                                                {"command", "cargo test"},
                                                {"cli_name", "claude"},
                                                {"exit_code", -1},
                                                {"duration_ms", 1234}}}}),
            "null");
  // The array form gives the fields by position: project_id, session_id, command, cli_name,
  // exit_code, duration_ms. Unset ones are passed as null, not left off.
  ASSERT_EQ(db.ok("db_add_history", {{"entry", json::array({p1, nullptr, "ls", nullptr, nullptr, nullptr})}}), "null");
  auto found = db.value("db_search_history", {{"query", ""}, {"projectId", p1}});
  ASSERT_EQ(found.size(), 2u);
  const auto t = found[0]["timestamp"].get<std::int64_t>();
  EXPECT_NEAR(t, unix_now(), 5);
  std::string full, bare;
  // Picks the target string by command, so it does not matter which of the two rows is listed
  // first.
  for (const auto& e : found) (e["command"] == "ls" ? bare : full) = dump_json(e);
  EXPECT_EQ(full, R"({"id":1,"project_id":")" + p1 +
                      R"(","session_id":"s1","command":"cargo test","cli_name":"claude","exit_code":-1,"duration_ms":1234,"timestamp":)" +
                      std::to_string(t) + "}");
  EXPECT_EQ(bare, R"({"id":2,"project_id":")" + p1 +
                      R"(","session_id":null,"command":"ls","cli_name":null,"exit_code":null,"duration_ms":null,"timestamp":)" +
                      std::to_string(t) + "}");
}

TEST_F(DbHistory, RecentListsEachCommandOnceByItsLatestUse) {
  add(p1, "A", 100);
  add(p1, "B", 200);
  add(p1, "A", 300);
  auto recent = db.value("db_recent_history", {{"projectId", p1}});
  // A was used at 100 and 300 and B at 200, so three rows give two: A at 300, then B. Id 3 shows
  // that the whole row comes from the latest use, not just its time.
  ASSERT_EQ(recent.size(), 2u);
  EXPECT_EQ(recent[0]["command"], "A");
  EXPECT_EQ(recent[0]["timestamp"], 300);
  EXPECT_EQ(recent[0]["id"], 3);
  EXPECT_EQ(recent[1]["command"], "B");
  // A limit of 0 means no rows; it does not fall back to the default of twenty.
  EXPECT_EQ(db.ok("db_recent_history", {{"projectId", p1}, {"limit", 0}}), "[]");
  EXPECT_EQ(db.value("db_recent_history", {{"projectId", p1}, {"limit", 1}}).size(), 1u);

  // Without a project every project takes part; the row comes from the newest use.
  add(p2, "A", 400);
  add(p2, "a", 50);  // another text: letter case counts
  auto all = db.value("db_recent_history", {{"projectId", nullptr}});
  EXPECT_EQ(commands(all), (std::vector<std::string>{"A", "B", "a"}));
  EXPECT_EQ(all[0]["project_id"], p2);
}

TEST_F(DbHistory, RecentDefaultsToTwentyCommands) {
  // Times run from 1000 to 1024, so the twenty newest are cmd24 down to cmd5, and cmd4 is the
  // first left out.
  for (int i = 0; i < 25; ++i) add(p1, "cmd" + std::to_string(i), 1000 + i);
  auto recent = db.value("db_recent_history");
  ASSERT_EQ(recent.size(), 20u);
  EXPECT_EQ(recent[0]["command"], "cmd24");
  EXPECT_EQ(recent[19]["command"], "cmd5");
}

TEST_F(DbHistory, SearchMatchesPlainTextIgnoringAsciiCase) {
  add(p1, "git status", 10);
  add(p1, "npm run build_all", 20);
  add(p1, "echo 100%", 30);
  // Differs from build_all only where the underscore stands, so a search that took _ as a LIKE
  // wildcard would return this row too.
  add(p1, "buildXall", 40);
  add(p2, "GIT log", 50);
  add(p1, "c:\\path", 60);
  struct Case {
    std::string query;
    json project;
    std::vector<std::string> found;
  };
  const std::vector<Case> cases = {
      {"GIT", nullptr, {"GIT log", "git status"}},
      {"git", p1, {"git status"}},
      {"_", nullptr, {"npm run build_all"}},  // "_" is a character, not "any character"
      {"build_all", nullptr, {"npm run build_all"}},
      {"%", nullptr, {"echo 100%"}},
      {"0%", p1, {"echo 100%"}},
      {"\\", nullptr, {"c:\\path"}},
      {"", p2, {"GIT log"}},
      {"nothing", nullptr, {}},
  };
  for (const auto& c : cases) {
    json args = {{"query", c.query}};
    if (!c.project.is_null()) args["projectId"] = c.project;
    EXPECT_EQ(commands(db.value("db_search_history", args)), c.found) << c.query;
  }
}

TEST_F(DbHistory, SearchReturnsTheNewestHundred) {
  // Writes 105 rows with times 1 to 105 in one statement. They share one command, so getting 100
  // back also shows that search keeps repeats, unlike the recent list. The newest hundred are
  // times 105 down to 6.
  db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 105) "
          "INSERT INTO command_history (project_id, command, timestamp) SELECT '" + p1 + "', 'same', i FROM n");
  auto found = db.value("db_search_history", {{"query", ""}});
  ASSERT_EQ(found.size(), 100u);
  EXPECT_EQ(found[0]["timestamp"], 105);
  EXPECT_EQ(found[99]["timestamp"], 6);
}

TEST_F(DbHistory, BadEntriesAndLimitsAreRefused) {
  EXPECT_EQ(db.error("db_add_history", {{"entry", {{"project_id", "nope"}, {"command", "ls"}}}}),
            "Database error: FOREIGN KEY constraint failed");
  EXPECT_EQ(db.error("db_add_history", {{"entry", {{"project_id", p1}, {"session_id", "nope"}, {"command", "ls"}}}}),
            "Database error: FOREIGN KEY constraint failed");
  const std::string add_prefix = "invalid args `entry` for command `db_add_history`: ";
  EXPECT_EQ(db.error("db_add_history", {{"entry", {{"project_id", p1}}}}), add_prefix + "missing field `command`");
  EXPECT_EQ(db.error("db_add_history", {{"entry", {{"project_id", p1}, {"command", "x"}, {"duration_ms", 1.5}}}}),
            add_prefix + "invalid type: floating point `1.5`, expected i64");
  // Trailing optional fields may not be dropped in array form: three values are refused although
  // the others could be null.
  EXPECT_EQ(db.error("db_add_history", {{"entry", json::array({p1, nullptr, "ls"})}}),
            add_prefix + "invalid length 3, expected struct NewHistoryEntry with 6 elements");
  EXPECT_EQ(db.error("db_recent_history", {{"limit", -1}}),
            "invalid args `limit` for command `db_recent_history`: invalid value: integer `-1`, expected u32");
  // 4294967296 is 2^32, one above the largest u32.
  EXPECT_EQ(db.error("db_recent_history", json::parse(R"({"limit":4294967296})")),
            "invalid args `limit` for command `db_recent_history`: invalid value: integer `4294967296`, expected u32");
  // Neither kind of failure, bad arguments or a broken foreign key, may leave a row behind.
  EXPECT_EQ(db.scalar("SELECT count(*) FROM command_history"), 0);
}
