/*
 * Exercises the project commands: opening by path, creating, touching, listing and patching. The
 * path identifies a project, so opening a known one raises its counter instead of adding a row,
 * while a plain create refuses it. Stored times are rewritten by SQL where a test must tell old
 * from new. There is no fixture class; the tests own their DbCommands and count on a projects
 * table that starts empty.
 */
#include <gtest/gtest.h>

#include "db_fixture.hpp"

using namespace talvu;
using namespace talvu::testing;

namespace {

// Compared as a whole list, so a field added to or dropped from the project answer has to be
// changed here too.
const std::vector<std::string> kProjectKeys = {"id",          "name",       "path",        "created_at",
                                               "last_opened", "open_count", "default_cli", "settings"};

}  // namespace

TEST(DbProjects, FirstOpeningCreatesTheRecord) {
  DbCommands db;
  EXPECT_EQ(db.ok("db_list_projects"), "[]");
  auto p = db.value("db_get_or_create_project", {{"name", "Alpha"}, {"path", "/work/alpha"}});
  EXPECT_EQ(keys_of(p), kProjectKeys);
  const std::string id = p["id"];
  EXPECT_TRUE(is_uuid_v4(id)) << id;
  const auto t = p["created_at"].get<std::int64_t>();
  EXPECT_NEAR(t, unix_now(), 5);
  // Both times are equal after the first opening, which already counts as 1.
  EXPECT_EQ(dump_json(p), R"({"id":")" + id + R"(","name":"Alpha","path":"/work/alpha","created_at":)" +
                              std::to_string(t) + R"(,"last_opened":)" + std::to_string(t) +
                              R"(,"open_count":1,"default_cli":null,"settings":null})");
  EXPECT_EQ(db.ok("db_list_projects"), "[" + dump_json(p) + "]");
}

TEST(DbProjects, OpeningAgainCountsAndKeepsTheStoredName) {
  DbCommands db;
  auto first = db.value("db_get_or_create_project", {{"name", "Alpha"}, {"path", "/work/alpha"}});
  // Make the first opening lie in the past so the two times differ.
  db.exec("UPDATE projects SET last_opened = 1000");
  auto second = db.value("db_get_or_create_project", {{"name", "Other name"}, {"path", "/work/alpha"}});
  EXPECT_EQ(second["id"], first["id"]);
  EXPECT_EQ(second["name"], "Alpha");
  // The answer mixes two moments: the count already includes this opening, but the time is still
  // that of the one before. The listing below shows what was stored, where the time is now.
  EXPECT_EQ(second["open_count"], 2);
  EXPECT_EQ(second["last_opened"], 1000);  // the previous opening, as read
  auto listed = db.value("db_list_projects");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["open_count"], 2);
  EXPECT_NEAR(listed[0]["last_opened"].get<std::int64_t>(), unix_now(), 5);
  EXPECT_EQ(listed[0]["name"], "Alpha");

  // Touching adds an opening, from 2 to 3; for an unknown path it succeeds without creating a row.
  EXPECT_EQ(db.ok("db_touch_project", {{"path", "/work/alpha"}}), "null");
  EXPECT_EQ(db.scalar("SELECT open_count FROM projects"), 3);
  EXPECT_EQ(db.ok("db_touch_project", {{"path", "/nowhere"}}), "null");
  EXPECT_EQ(db.scalar("SELECT count(*) FROM projects"), 1);
}

TEST(DbProjects, CreateRefusesAKnownPathAndPathsAreTakenExactly) {
  DbCommands db;
  auto p = db.value("db_create_project", {{"name", "A"}, {"path", "/a"}});
  EXPECT_EQ(keys_of(p), kProjectKeys);
  EXPECT_EQ(p["open_count"], 1);
  EXPECT_EQ(db.error("db_create_project", {{"name", "B"}, {"path", "/a"}}),
            "Database error: UNIQUE constraint failed: projects.path");
  // A trailing slash makes another path, since paths are not normalised, so two rows remain.
  EXPECT_TRUE(db.call("db_create_project", {{"name", "A slash"}, {"path", "/a/"}}).ok());
  EXPECT_EQ(db.scalar("SELECT count(*) FROM projects"), 2);
}

TEST(DbProjects, ListsMostRecentlyOpenedFirst) {
  DbCommands db;
  for (const char* path : {"/one", "/two", "/three"}) db.value("db_create_project", {{"name", path}, {"path", path}});
  // Fixed times keep the three creations, which may fall in the same second, from tying. The
  // expected order is 30, 20, 10, which neither insertion order nor its reverse would give.
  db.exec("UPDATE projects SET last_opened = 10 WHERE path = '/one';"
          "UPDATE projects SET last_opened = 30 WHERE path = '/two';"
          "UPDATE projects SET last_opened = 20 WHERE path = '/three';");
  auto listed = db.value("db_list_projects");
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0]["path"], "/two");
  EXPECT_EQ(listed[1]["path"], "/three");
  EXPECT_EQ(listed[2]["path"], "/one");
}

TEST(DbProjects, UpdateAppliesOnlyThePresentFields) {
  DbCommands db;
  const std::string id = db.value("db_create_project", {{"name", "A"}, {"path", "/a"}})["id"];
  // In SQL, joining text with a NULL gives NULL, so coalesce makes unset columns visible. The
  // query has no WHERE because this test stores a single project.
  auto row = [&] {
    return db.texts("SELECT name || '|' || coalesce(default_cli, 'NULL') || '|' || coalesce(settings, 'NULL') FROM "
                    "projects")[0];
  };
  struct Case {
    json patch;
    std::string after;
  };
  // Each patch applies to the result of the one before. The array is name, default_cli, settings,
  // so its null keeps claude while Arr and s2 replace the other two. Unknown keys are skipped, yet
  // the known ones beside them still apply.
  const std::vector<Case> cases = {
      {{{"name", "Renamed"}}, "Renamed|NULL|NULL"},
      {{{"default_cli", "claude"}, {"settings", R"({"x":1})"}}, R"(Renamed|claude|{"x":1})"},
      {{{"default_cli", nullptr}}, R"(Renamed|claude|{"x":1})"},  // null cannot clear a column
      {json::object(), R"(Renamed|claude|{"x":1})"},
      {json::array({"Arr", nullptr, "s2"}), "Arr|claude|s2"},
      {{{"name", "Ignored"}, {"unknown", 5}, {"settings", "s3"}}, "Ignored|claude|s3"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(db.ok("db_update_project", {{"id", id}, {"patch", c.patch}}), "null") << c.patch.dump();
    EXPECT_EQ(row(), c.after) << c.patch.dump();
  }
  EXPECT_EQ(db.ok("db_update_project", {{"id", "no-such-id"}, {"patch", {{"name", "X"}}}}), "null");
  EXPECT_EQ(row(), "Ignored|claude|s3");
}

TEST(DbProjects, MalformedArgumentsAreRejectedBeforeTheCommandRuns) {
  DbCommands db;
  struct Case {
    std::string command;
    json args;
    std::string error;
  };
  // The id x need not exist: an unknown id would answer null, so an error here can only come from
  // checking the arguments. An object patch may omit fields, while an array must give all three.
  const std::vector<Case> cases = {
      {"db_update_project", {{"id", "x"}, {"patch", "name"}},
       R"(invalid args `patch` for command `db_update_project`: invalid type: string "name", expected struct ProjectPatch)"},
      {"db_update_project", {{"id", "x"}, {"patch", json::array({"a", nullptr})}},
       "invalid args `patch` for command `db_update_project`: invalid length 2, expected struct ProjectPatch with 3 "
       "elements"},
      {"db_update_project", {{"id", "x"}, {"patch", {{"name", 5}}}},
       "invalid args `patch` for command `db_update_project`: invalid type: integer `5`, expected a string"},
      {"db_update_project", {{"patch", json::object()}},
       "invalid args `id` for command `db_update_project`: command db_update_project missing required key id"},
      {"db_get_or_create_project", {{"name", "n"}},
       "invalid args `path` for command `db_get_or_create_project`: command db_get_or_create_project missing required "
       "key path"},
  };
  for (const auto& c : cases) EXPECT_EQ(db.error(c.command, c.args), c.error);
  EXPECT_EQ(db.scalar("SELECT count(*) FROM projects"), 0);
}
