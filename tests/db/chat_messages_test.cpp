/*
 * Exercises saving, listing and clearing chat messages through the dispatcher, on a database file
 * that each test gets anew from DbCommands. Direct SQL only sets up rows and timestamps or checks
 * what was stored. Replies are compared as exact text where member order matters, and as id lists
 * where only the order of messages does.
 */
#include <gtest/gtest.h>

#include "db_fixture.hpp"

using namespace talvu;
using namespace talvu::testing;

namespace {

json message(const std::string& id, const std::string& project, const std::string& content = "hi") {
  return {{"id", id}, {"project_id", project}, {"role", "user"}, {"content", content}, {"provider", "claude"}};
}

std::vector<std::string> ids(const Json& list) {
  std::vector<std::string> out;
  for (const auto& m : list) out.push_back(m["id"]);
  return out;
}

}  // namespace

TEST(DbChatMessages, SavedMessagesComeBackAsStored) {
  DbCommands db;
  EXPECT_EQ(db.ok("db_list_chat_messages", {{"projectId", "p"}}), "[]");
  EXPECT_EQ(db.ok("db_clear_chat", {{"projectId", "p"}}), "0");

  // No project of that id is needed, and role and provider are free text.
  auto saved = db.value("db_save_chat_message",
                        {{"message", {{"id", "m1"}, {"project_id", "no-such-project"}, {"role", "assistant"},
                                      {"content", "Hello \"there\"\n"}, {"provider", "mentor"}}}});
  // created_at is filled in by the command, in seconds; it is read back because the exact text
  // below needs it.
  const auto t = saved["created_at"].get<std::int64_t>();
  EXPECT_NEAR(t, unix_now(), 5);
  EXPECT_EQ(dump_json(saved),
            R"({"id":"m1","project_id":"no-such-project","role":"assistant","content":"Hello \"there\"\n","provider":"mentor","created_at":)" +
                std::to_string(t) + "}");
  EXPECT_EQ(db.ok("db_list_chat_messages", {{"projectId", "no-such-project"}}), "[" + dump_json(saved) + "]");

  // An array gives the fields by position: id, project_id, role, content, provider.
  auto arr = db.value("db_save_chat_message", {{"message", json::array({"m2", "p", "user", "x", "gemini"})}});
  EXPECT_EQ(arr["provider"], "gemini");

  // Ids are unique across projects: m1 belongs to no-such-project, yet saving it under p fails and
  // leaves the first content in place.
  EXPECT_EQ(db.error("db_save_chat_message", {{"message", message("m1", "p", "other")}}),
            "Database error: UNIQUE constraint failed: chat_messages.id");
  EXPECT_EQ(db.texts("SELECT content FROM chat_messages WHERE id = 'm1'"), std::vector<std::string>{"Hello \"there\"\n"});
}

TEST(DbChatMessages, ListingGivesTheLatestMessagesOldestFirst) {
  DbCommands db;
  db.value("db_save_chat_message", {{"message", message("m0", "p")}});
  // Adds m1 to m249 in one statement; with m0 that makes 250 messages for p. Row ids follow
  // insertion, so m49 is row 50 and m50 row 51, and the update below gives both the time 1005.
  db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 249) "
          "INSERT INTO chat_messages (id, project_id, role, content, provider, created_at) "
          "SELECT 'm' || i, 'p', 'user', 'hi', 'claude', 0 FROM n");
  db.value("db_save_chat_message", {{"message", message("other", "q")}});
  // Spread them over time; the ones saved in one second keep their saving order.
  db.exec("UPDATE chat_messages SET created_at = 1000 + rowid / 10");
  auto listed = db.value("db_list_chat_messages", {{"projectId", "p"}});
  // Without a limit the latest 200 of 250 are returned, m50 to m249. The cut falls between m49 and
  // m50, which share a second, so the tie must be broken by saving order.
  ASSERT_EQ(listed.size(), 200u);
  EXPECT_EQ(listed[0]["id"], "m50");
  EXPECT_EQ(listed[199]["id"], "m249");
  for (std::size_t i = 1; i < listed.size(); ++i)
    EXPECT_EQ(listed[i]["id"], "m" + std::to_string(50 + i));

  EXPECT_EQ(ids(db.value("db_list_chat_messages", {{"projectId", "p"}, {"limit", 3}})),
            (std::vector<std::string>{"m247", "m248", "m249"}));
  EXPECT_EQ(db.ok("db_list_chat_messages", {{"projectId", "p"}, {"limit", 0}}), "[]");
  // A negative limit returns everything; null acts like an absent one, giving 200.
  EXPECT_EQ(db.value("db_list_chat_messages", {{"projectId", "p"}, {"limit", -1}}).size(), 250u);
  EXPECT_EQ(db.value("db_list_chat_messages", {{"projectId", "p"}, {"limit", nullptr}}).size(), 200u);
}

TEST(DbChatMessages, MessagesOfOneSecondKeepTheirSavingOrder) {
  DbCommands db;
  for (const char* id : {"zeta", "alpha", "mid"}) db.value("db_save_chat_message", {{"message", message(id, "p")}});
  // With one time for all, only saving order is left to sort by. The ids are not saved
  // alphabetically, so sorting by id would show.
  db.exec("UPDATE chat_messages SET created_at = 5");
  EXPECT_EQ(ids(db.value("db_list_chat_messages", {{"projectId", "p"}})),
            (std::vector<std::string>{"zeta", "alpha", "mid"}));
  EXPECT_EQ(ids(db.value("db_list_chat_messages", {{"projectId", "p"}, {"limit", 2}})),
            (std::vector<std::string>{"alpha", "mid"}));
}

TEST(DbChatMessages, ClearDeletesOnlyTheProjectsMessages) {
  DbCommands db;
  for (const char* id : {"a1", "a2", "a3"}) db.value("db_save_chat_message", {{"message", message(id, "A")}});
  db.value("db_save_chat_message", {{"message", message("b1", "B")}});
  EXPECT_EQ(db.ok("db_clear_chat", {{"projectId", "A"}}), "3");
  // The reply is the number of rows deleted, so a second clear gives 0.
  EXPECT_EQ(db.ok("db_clear_chat", {{"projectId", "A"}}), "0");
  EXPECT_EQ(ids(db.value("db_list_chat_messages", {{"projectId", "B"}})), std::vector<std::string>{"b1"});
}

TEST(DbChatMessages, BadArgumentsAreRefused) {
  DbCommands db;
  const std::string prefix = "invalid args `message` for command `db_save_chat_message`: ";
  auto no_provider = message("x", "p");
  no_provider.erase("provider");
  EXPECT_EQ(db.error("db_save_chat_message", {{"message", no_provider}}), prefix + "missing field `provider`");
  // Four elements leave out provider too, but by position this is a length error, not a missing
  // field.
  EXPECT_EQ(db.error("db_save_chat_message", {{"message", json::array({"x", "p", "user", "c"})}}),
            prefix + "invalid length 4, expected struct NewChatMessage with 5 elements");
  EXPECT_EQ(db.error("db_save_chat_message", {{"message", true}}),
            prefix + "invalid type: boolean `true`, expected struct NewChatMessage");
  EXPECT_EQ(db.error("db_list_chat_messages", {{"projectId", "p"}, {"limit", "10"}}),
            R"(invalid args `limit` for command `db_list_chat_messages`: invalid type: string "10", expected i64)");
  EXPECT_EQ(db.error("db_list_chat_messages", {{"projectId", "p"}, {"limit", 2.5}}),
            "invalid args `limit` for command `db_list_chat_messages`: invalid type: floating point `2.5`, expected i64");
  // None of the refused saves left a row.
  EXPECT_EQ(db.scalar("SELECT count(*) FROM chat_messages"), 0);
}
