/*
 * Drives the snippet commands end to end: each test opens its own DbCommands fixture, sends JSON
 * arguments by command name and compares the JSON answer or the exact error text. Direct SQL
 * through the same fixture sets up times and confirms what was really stored.
 */
#include <gtest/gtest.h>

#include "db_fixture.hpp"

using namespace talvu;
using namespace talvu::testing;

namespace {

// Sorted, so comparisons hold whatever order the list command answers in.
std::vector<std::string> titles(const Json& list) {
  std::vector<std::string> out;
  for (const auto& s : list) out.push_back(s["title"]);
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

TEST(DbSnippets, CreateAnswersTheNewSnippet) {
  DbCommands db;
  auto s = db.value("db_create_snippet", {{"snippet", {{"title", "Review"}, {"content", "Please review"}, {"tags", "a,b"}}}});
  const std::string id = s["id"];
  EXPECT_TRUE(is_uuid_v4(id));
  const auto t = s["created_at"].get<std::int64_t>();
  EXPECT_NEAR(t, unix_now(), 5);
  // Compared as text, which pins the key order and the nulls; both times must equal t.
  EXPECT_EQ(dump_json(s), R"({"id":")" + id +
                              R"(","title":"Review","content":"Please review","cli_name":null,"tags":"a,b","usage_count":0,"created_at":)" +
                              std::to_string(t) + R"(,"updated_at":)" + std::to_string(t) + "}");
  EXPECT_EQ(db.ok("db_list_snippets"), "[" + dump_json(s) + "]");

  // The array form fills fields by position: title, content, cli_name, tags.
  auto arr = db.value("db_create_snippet", {{"snippet", json::array({"T", "C", "codex", nullptr})}});
  EXPECT_EQ(arr["cli_name"], "codex");
  EXPECT_EQ(arr["tags"], nullptr);
}

TEST(DbSnippets, UsingCountsAndMovesTheUpdateTime) {
  DbCommands db;
  const std::string id = db.value("db_create_snippet", {{"snippet", {{"title", "T"}, {"content", "C"}}}})["id"];
  // Backdated, because a use within the same second as the creation would not show that updated_at
  // moved.
  db.exec("UPDATE snippets SET created_at = 100, updated_at = 100");
  for (int n = 1; n <= 3; ++n) {
    auto s = db.value("db_use_snippet", {{"id", id}});
    EXPECT_EQ(s["usage_count"], n);
    EXPECT_EQ(s["created_at"], 100);
    EXPECT_NEAR(s["updated_at"].get<std::int64_t>(), unix_now(), 5);
  }
  EXPECT_EQ(db.error("db_use_snippet", {{"id", "missing"}}), "Database error: Query returned no rows");
  // The refused call for an unknown id left the count at 3.
  EXPECT_EQ(db.scalar("SELECT usage_count FROM snippets"), 3);
}

TEST(DbSnippets, ListFiltersByToolAndOrdersByUse) {
  DbCommands db;
  auto make = [&](const char* title, json cli) {
    return db.value("db_create_snippet", {{"snippet", {{"title", title}, {"content", "c"}, {"cli_name", cli}}}})["id"]
        .get<std::string>();
  };
  make("any", nullptr);
  auto claude = make("claude", "claude");
  make("gemini", "gemini");
  make("empty", "");
  db.value("db_use_snippet", {{"id", claude}});

  auto all = db.value("db_list_snippets");
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0]["title"], "claude");  // the most used first
  // A tool filter also lets through snippets whose cli_name is null.
  EXPECT_EQ(titles(db.value("db_list_snippets", {{"cliName", "claude"}})), (std::vector<std::string>{"any", "claude"}));
  // An empty string is a filter value like any other: it matches the stored "" and the null one,
  // but not "claude" or "gemini".
  EXPECT_EQ(titles(db.value("db_list_snippets", {{"cliName", ""}})), (std::vector<std::string>{"any", "empty"}));
  // Null means no filter, so all four come back.
  EXPECT_EQ(titles(db.value("db_list_snippets", {{"cliName", nullptr}})).size(), 4u);
}

TEST(DbSnippets, BadRecordsAreRefused) {
  DbCommands db;
  const std::string prefix = "invalid args `snippet` for command `db_create_snippet`: ";
  EXPECT_EQ(db.error("db_create_snippet", {{"snippet", {{"content", "C"}}}}), prefix + "missing field `title`");
  EXPECT_EQ(db.error("db_create_snippet", {{"snippet", {{"title", "T"}, {"content", nullptr}}}}),
            prefix + "invalid type: null, expected a string");
  EXPECT_EQ(db.error("db_create_snippet", {{"snippet", json::array({"T", "C", nullptr})}}),
            prefix + "invalid length 3, expected struct NewSnippet with 4 elements");
  EXPECT_EQ(db.error("db_create_snippet", {{"snippet", 3}}), prefix + "invalid type: integer `3`, expected struct NewSnippet");
  // None of the four refusals above left a row.
  EXPECT_EQ(db.scalar("SELECT count(*) FROM snippets"), 0);
}
