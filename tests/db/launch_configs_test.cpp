/*
 * Checks creating, listing, updating and deleting launch configurations through the JSON commands,
 * with SQL where the answer does not show a stored value. A record is either global, with a null
 * project_id, or tied to one project, and that scope decides which listings show it and which
 * names collide. Errors come from argument parsing, which names the faulty argument, or from the
 * database, whose constraint text follows a prefix.
 */
#include <gtest/gtest.h>

#include "db_fixture.hpp"

using namespace talvu;
using namespace talvu::testing;

namespace {

// Two projects let a test show that a row tied to one stays out of the other's listing and does
// not block the same name there.
class DbLaunchConfigs : public ::testing::Test {
 protected:
  DbLaunchConfigs() {
    p1 = db.value("db_create_project", {{"name", "P1"}, {"path", "/p1"}})["id"];
    p2 = db.value("db_create_project", {{"name", "P2"}, {"path", "/p2"}})["id"];
  }

  Json create(json config) { return db.value("db_create_launch_config", {{"config", std::move(config)}}); }

  // Keeps the order of the answer, since the ordering test compares it. Without an argument no
  // projectId is sent, and only global records come back.
  std::vector<std::string> names(json args = json::object()) {
    std::vector<std::string> out;
    for (const auto& c : db.value("db_list_launch_configs", std::move(args))) out.push_back(c["profile_name"]);
    return out;
  }

  DbCommands db;
  std::string p1, p2;
};

}  // namespace

TEST_F(DbLaunchConfigs, CreateAnswersTheNewConfiguration) {
  auto c = create({{"cli_name", "claude"}, {"profile_name", "Default"}, {"config", R"({"args":[]})"}});
  const std::string id = c["id"];
  EXPECT_TRUE(is_uuid_v4(id));
  const auto t = c["created_at"].get<std::int64_t>();
  EXPECT_NEAR(t, unix_now(), 5);
  // The config value is handled as plain text: it comes back as a string with escaped quotes, not
  // as nested JSON. A left-out is_default becomes false, and both times start equal.
  EXPECT_EQ(dump_json(c), R"({"id":")" + id +
                              R"(","cli_name":"claude","profile_name":"Default","config":"{\"args\":[]}","is_default":false,"project_id":null,"created_at":)" +
                              std::to_string(t) + R"(,"updated_at":)" + std::to_string(t) + "}");
  EXPECT_EQ(db.ok("db_list_launch_configs"), "[" + dump_json(c) + "]");

  // By position: cli_name, profile_name, config, is_default, project_id.
  auto arr = create(json::array({"codex", "Mine", "{}", true, p1}));
  EXPECT_EQ(arr["is_default"], true);
  EXPECT_EQ(arr["project_id"], p1);
  EXPECT_EQ(db.scalar("SELECT is_default FROM cli_profiles WHERE id = '" + arr["id"].get<std::string>() + "'"), 1);
}

TEST_F(DbLaunchConfigs, ListingShowsGlobalOnesPlusTheProjectsDefaultsFirstThenByteOrder) {
  create({{"cli_name", "claude"}, {"profile_name", "beta"}, {"config", "{}"}});
  create({{"cli_name", "claude"}, {"profile_name", "Zeta"}, {"config", "{}"}});
  create({{"cli_name", "claude"}, {"profile_name", "zz default"}, {"config", "{}"}, {"is_default", true}});
  create({{"cli_name", "gemini"}, {"profile_name", "alpha default"}, {"config", "{}"}, {"is_default", true}});
  create({{"cli_name", "claude"}, {"profile_name", "p1 only"}, {"config", "{}"}, {"project_id", p1}});

  // Defaults lead and names decide within each group, whatever the tool: alpha default of gemini
  // precedes zz default of claude. Byte order puts Zeta before beta because Z (0x5A) is lower than
  // b (0x62).
  EXPECT_EQ(names(), (std::vector<std::string>{"alpha default", "zz default", "Zeta", "beta"}));
  EXPECT_EQ(names({{"projectId", p1}}),
            (std::vector<std::string>{"alpha default", "zz default", "Zeta", "beta", "p1 only"}));
  EXPECT_EQ(names({{"projectId", p2}}), names());
}

TEST_F(DbLaunchConfigs, NamesAreUniquePerToolAndScope) {
  auto base = json{{"cli_name", "claude"}, {"profile_name", "Fast"}, {"config", "{}"}};
  create(base);
  auto in_p1 = base;
  in_p1["project_id"] = p1;
  create(in_p1);
  auto in_p2 = base;
  in_p2["project_id"] = p2;
  create(in_p2);
  auto other_tool = base;
  other_tool["cli_name"] = "codex";
  create(other_tool);
  // A repeated global name has to clash as well, although SQLite's plain UNIQUE columns treat
  // nulls as different from each other. Keep that in mind when changing the index.
  EXPECT_EQ(db.error("db_create_launch_config", {{"config", base}}),
            "Database error: UNIQUE constraint failed: index 'idx_cli_profiles_unique'");
  EXPECT_EQ(db.error("db_create_launch_config", {{"config", in_p1}}),
            "Database error: UNIQUE constraint failed: index 'idx_cli_profiles_unique'");
  auto unknown_project = base;
  unknown_project["project_id"] = "nope";
  EXPECT_EQ(db.error("db_create_launch_config", {{"config", unknown_project}}),
            "Database error: FOREIGN KEY constraint failed");
  EXPECT_EQ(db.scalar("SELECT count(*) FROM cli_profiles"), 4);
}

TEST_F(DbLaunchConfigs, UpdateChangesOnlyTheGivenFieldsAndAlwaysTheTime) {
  const std::string id = create({{"cli_name", "claude"}, {"profile_name", "A"}, {"config", "c0"}, {"is_default", true}})["id"];
  create({{"cli_name", "claude"}, {"profile_name", "Taken"}, {"config", "{}"}});
  // Reads the table directly, with is_default as the stored 0 or 1. It looks the row up by id, so
  // a rename does not lose it.
  auto row = [&] {
    return db.texts("SELECT profile_name || '|' || config || '|' || is_default FROM cli_profiles WHERE id = '" + id + "'")[0];
  };
  struct Case {
    json patch;
    std::string after;
  };
  // The patches build on one another, so their order matters. Starting at A|c0|1, the second
  // clears the flag to 0, the third sets c1 while its null name leaves A, and the array replaces
  // all three fields. An unknown key is ignored without an error.
  const std::vector<Case> cases = {
      {json::object(), "A|c0|1"},
      {{{"is_default", false}}, "A|c0|0"},
      {{{"profile_name", nullptr}, {"config", "c1"}}, "A|c1|0"},
      {{{"profileName", "camel case is not a field"}}, "A|c1|0"},
      {json::array({"B", "c2", true}), "B|c2|1"},
  };
  for (const auto& c : cases) {
    // Both times are pushed back to 100 in each round. Otherwise a row created moments ago would
    // pass the check on updated_at even if the update did not touch it.
    db.exec("UPDATE cli_profiles SET updated_at = 100, created_at = 100");
    EXPECT_EQ(db.ok("db_update_launch_config", {{"id", id}, {"patch", c.patch}}), "null") << c.patch.dump();
    EXPECT_EQ(row(), c.after) << c.patch.dump();
    EXPECT_NEAR(db.scalar("SELECT updated_at FROM cli_profiles WHERE id = '" + id + "'"), unix_now(), 5);
    EXPECT_EQ(db.scalar("SELECT created_at FROM cli_profiles WHERE id = '" + id + "'"), 100);
  }
  EXPECT_EQ(db.error("db_update_launch_config", {{"id", id}, {"patch", {{"profile_name", "Taken"}}}}),
            "Database error: UNIQUE constraint failed: index 'idx_cli_profiles_unique'");
  EXPECT_EQ(row(), "B|c2|1");
  // An id that matches nothing is no error, for an update as for the second delete below.
  EXPECT_EQ(db.ok("db_update_launch_config", {{"id", "unknown"}, {"patch", {{"config", "x"}}}}), "null");

  EXPECT_EQ(db.ok("db_delete_launch_config", {{"id", id}}), "null");
  EXPECT_EQ(db.ok("db_delete_launch_config", {{"id", id}}), "null");
  EXPECT_EQ(names(), std::vector<std::string>{"Taken"});
}

TEST_F(DbLaunchConfigs, BadRecordsAreRefused) {
  const std::string prefix = "invalid args `config` for command `db_create_launch_config`: ";
  EXPECT_EQ(db.error("db_create_launch_config", {{"config", {{"cli_name", "c"}, {"profile_name", "p"}}}}),
            prefix + "missing field `config`");
  // The flag must be a real JSON boolean, even though the table keeps it as a number.
  EXPECT_EQ(db.error("db_create_launch_config",
                     {{"config", {{"cli_name", "c"}, {"profile_name", "p"}, {"config", "{}"}, {"is_default", 1}}}}),
            prefix + "invalid type: integer `1`, expected a boolean");
  EXPECT_EQ(db.error("db_create_launch_config", {{"config", json::array({"c", "p", "{}", false})}}),
            prefix + "invalid length 4, expected struct NewLaunchConfig with 5 elements");
  EXPECT_EQ(db.error("db_update_launch_config", {{"id", "x"}, {"patch", json::array({nullptr, nullptr})}}),
            "invalid args `patch` for command `db_update_launch_config`: invalid length 2, expected struct "
            "UpdateLaunchConfig with 3 elements");
  EXPECT_EQ(db.scalar("SELECT count(*) FROM cli_profiles"), 0);
}
