/*
 * Checks how the database is opened, migrated, described by its schema and guarded by its lock.
 * The start-up tests run db::init in a temporary configuration directory and compare the log lines
 * caught by a process-wide recorder with the rows found in the file. The migration tests reopen
 * one file with differing migration lists, including a script that breaks and one that kills its
 * process half-way. The remaining tests go through the DbCommands fixture or the command table.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <mutex>
#include <vector>

#include "db/migrations.hpp"
#include "db/statement.hpp"
#include "db/store.hpp"
#include "db_fixture.hpp"
#include "platform/log/log.hpp"
#include "temp_dir.hpp"

using namespace talvu;
using namespace talvu::testing;

namespace {

// Keeps every log line this process writes, to check what start-up reports.
class LineRecorder final : public log::Forwarder {
 public:
  // The level is dropped; target and message are joined with a bar so that one string comparison
  // covers both.
  void forward(log::Level, std::string_view target, std::string_view message) override {
    std::lock_guard lock(mu_);
    lines_.push_back(std::string(target) + "|" + std::string(message));
  }
  void span_finished(std::string_view, const std::vector<std::pair<std::string, std::string>>&, double,
                     double) override {}
  // Hands over the lines and leaves the list empty, so each call returns only what was logged
  // since the previous one.
  std::vector<std::string> take() {
    std::lock_guard lock(mu_);
    return std::exchange(lines_, {});
  }

 private:
  std::mutex mu_;
  std::vector<std::string> lines_;
};

// The static is initialised on the first call, which is also when logging gets its configuration;
// lines written before that are not recorded. Later calls return the same recorder, so tests share
// its contents and must empty it first.
LineRecorder& recorder() {
  static auto rec = [] {
    auto r = std::make_shared<LineRecorder>();
    log::Config cfg;
    cfg.color = false;
    cfg.filter = "info";
    cfg.forwarder = r;
    log::init(cfg);
    return r;
  }();
  return *rec;
}

// Keeps the order of the input, which lets a caller compare a whole sequence of messages.
std::vector<std::string> matching(const std::vector<std::string>& lines, std::string_view needle) {
  std::vector<std::string> out;
  for (const auto& l : lines)
    if (l.find(needle) != std::string::npos) out.push_back(l);
  return out;
}

// Reads the first column through a connection of its own, so it sees only what has been committed
// to the file. A null value becomes "NULL", and a statement that cannot be prepared gives one
// "ERROR: " entry, which makes the caller's comparison fail with the reason in view.
std::vector<std::string> query_column(const std::filesystem::path& path, const std::string& sql) {
  sqlite3* conn = nullptr;
  // Without the create flag a missing file stays missing instead of turning into an empty
  // database.
  sqlite3_open_v2(path.c_str(), &conn, SQLITE_OPEN_READWRITE, nullptr);
  std::vector<std::string> out;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(conn, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      const unsigned char* t = sqlite3_column_text(stmt, 0);
      out.push_back(t ? reinterpret_cast<const char*>(t) : "NULL");
    }
  } else {
    out.push_back(std::string("ERROR: ") + sqlite3_errmsg(conn));
  }
  sqlite3_finalize(stmt);
  sqlite3_close_v2(conn);
  return out;
}

// Asks the store's own connection under its lock, because foreign_keys and busy_timeout belong to
// a connection and a second one would answer with its own settings.
std::string pragma(db::DbState& state, const std::string& name) {
  auto guard = state.lock();
  sqlite3_stmt* stmt = nullptr;
  std::string out;
  sqlite3_prepare_v2((*guard)->get(), ("PRAGMA " + name).c_str(), -1, &stmt, nullptr);
  if (sqlite3_step(stmt) == SQLITE_ROW) out = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
  sqlite3_finalize(stmt);
  return out;
}

const std::vector<std::string> kBuiltIn = {"1|initial_schema", "2|launch_configs_project_id", "3|ssh_connections",
                                           "4|chat_messages"};

// Copies the built-in list and puts the extra migration last, so its version must be above 4 to be
// applied.
std::vector<db::Migration> built_in_plus(db::Migration extra) {
  auto list = db::migrations();
  std::vector<db::Migration> out(list.begin(), list.end());
  out.push_back(extra);
  return out;
}

}  // namespace

TEST(DbInit, FreshStartCreatesTheFileAndRecordsEveryMigrationThenASecondStartAppliesNone) {
  // Empties what earlier tests logged and, if this is the first use, installs the recorder before
  // init writes anything.
  recorder().take();
  TempDir home;
  // The cfg directory does not exist yet, so init has to create it as well as the talvu directory
  // inside.
  ScopedEnv xdg("XDG_CONFIG_HOME", (home.path() / "cfg").c_str());

  auto first = db::init();
  ASSERT_TRUE(first.ok()) << first.error();
  const auto file = home.path() / "cfg" / "talvu" / "talvu.db";
  EXPECT_TRUE(std::filesystem::is_regular_file(file));

  EXPECT_EQ(query_column(file, "SELECT version || '|' || name FROM _migrations ORDER BY version"), kBuiltIn);
  auto times = query_column(file, "SELECT applied_at FROM _migrations ORDER BY version");
  ASSERT_EQ(times.size(), 4u);
  // Equal times are accepted, since several migrations can finish within one second.
  for (std::size_t i = 1; i < times.size(); ++i) EXPECT_LE(std::stoll(times[i - 1]), std::stoll(times[i]));
  EXPECT_NEAR(std::stoll(times[0]), unix_now(), 5);

  auto lines = recorder().take();
  auto applied = matching(lines, "Applied migration");
  EXPECT_EQ(applied, (std::vector<std::string>{
                         "talvu::db::migrations|Applied migration 1: initial_schema",
                         "talvu::db::migrations|Applied migration 2: launch_configs_project_id",
                         "talvu::db::migrations|Applied migration 3: ssh_connections",
                         "talvu::db::migrations|Applied migration 4: chat_messages",
                     }));
  auto ready = matching(lines, "Database initialized at ");
  ASSERT_EQ(ready.size(), 1u);
  EXPECT_EQ(ready[0], "talvu::db|Database initialized at " + log::quoted(file.string()));
  // Compares positions in the full log: the last migration must be reported before the ready
  // message.
  EXPECT_LT(std::find(lines.begin(), lines.end(), applied.back()), std::find(lines.begin(), lines.end(), ready[0]));

  EXPECT_EQ(pragma(*first.value(), "journal_mode"), "wal");
  EXPECT_EQ(pragma(*first.value(), "foreign_keys"), "1");
  EXPECT_EQ(pragma(*first.value(), "busy_timeout"), "5000");

  // The first store is still open here, so this also shows that a second one can open the same
  // file.
  auto second = db::init();
  ASSERT_TRUE(second.ok()) << second.error();
  // Only lines from the second start remain, because the earlier take emptied the recorder.
  lines = recorder().take();
  EXPECT_TRUE(matching(lines, "Applied migration").empty());
  EXPECT_EQ(matching(lines, "Database initialized at ").size(), 1u);
  EXPECT_EQ(query_column(file, "SELECT count(*) FROM _migrations"), std::vector<std::string>{"4"});
}

TEST(DbInit, ConfigurationDirectoryRules) {
  TempDir home;
  {
    // A relative XDG_CONFIG_HOME is ignored in favour of the home directory's .config.
    ScopedEnv xdg("XDG_CONFIG_HOME", "relative/cfg");
    ScopedEnv h("HOME", home.path().c_str());
    ASSERT_TRUE(db::init().ok());
    EXPECT_TRUE(std::filesystem::is_regular_file(home.path() / ".config" / "talvu" / "talvu.db"));
  }
  {
    // With neither variable to go by there is no place for the file, and init must answer an error
    // rather than choose one.
    ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
    ScopedEnv h("HOME", nullptr);
    auto r = db::init();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Cannot find config directory");
  }
  {
    // A regular file cannot hold a subdirectory, so creating talvu below it fails. Only the start
    // of the message is compared, as the rest gives the cause.
    std::ofstream(home.path() / "plain-file") << "x";
    ScopedEnv xdg("XDG_CONFIG_HOME", (home.path() / "plain-file").c_str());
    auto r = db::init();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().rfind("Cannot create config dir: ", 0), 0u) << r.error();
  }
}

TEST(DbMigrations, OnlyVersionsAboveTheRecordedMaximumAreApplied) {
  TempDir dir;
  {
    // A database from a build that knew the first two migrations only.
    auto first_two = db::migrations().first(2);
    // The variable may share the namespace's name because a name before :: is looked up among
    // namespaces and types only. It goes out of scope before the file is opened again with the
    // full list.
    auto db = db::open_database(dir / "a.db", first_two);
    ASSERT_TRUE(db.ok()) << db.error();
  }
  ASSERT_TRUE(db::open_database(dir / "a.db").ok());
  EXPECT_EQ(query_column(dir / "a.db", "SELECT version || '|' || name FROM _migrations ORDER BY version"), kBuiltIn);

  // A recorded version 7 puts every built-in migration behind it.
  {
    // Built by hand with plain SQLite, since opening through the store would apply the built-in
    // migrations first.
    sqlite3* conn = nullptr;
    sqlite3_open((dir / "b.db").c_str(), &conn);
    ASSERT_TRUE(db::exec_script(conn,
                                "CREATE TABLE _migrations (version INTEGER PRIMARY KEY, name TEXT NOT NULL, applied_at "
                                "INTEGER NOT NULL); INSERT INTO _migrations VALUES (7, 'future', 0);")
                    .ok());
    sqlite3_close(conn);
  }
  // The recorded maximum is 7, so versions 1 to 4 all count as done and the projects table is
  // never created.
  ASSERT_TRUE(db::open_database(dir / "b.db").ok());
  EXPECT_EQ(query_column(dir / "b.db", "SELECT name FROM sqlite_master WHERE name = 'projects'"),
            std::vector<std::string>{});
}

TEST(DbMigrations, AMigrationThatFailsPartWayLeavesNothingBehindAndRunsAgainNextStart) {
  TempDir dir;
  // SQLite compiles a script one statement at a time, so extra_a is really created before the
  // error in the second statement is found. That gives the rollback something to undo.
  auto broken = built_in_plus({5, "extras", "CREATE TABLE extra_a (x); CREATE TABLE extra_b (;"});
  auto r = db::open_database(dir / "talvu.db", broken);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Migration 5 (extras) failed: near \";\": syntax error");
  // The first statement of the failed script was rolled back with the rest.
  EXPECT_EQ(query_column(dir / "talvu.db", "SELECT name FROM sqlite_master WHERE name LIKE 'extra%'"),
            std::vector<std::string>{});
  // Versions 1 to 4 stay recorded: a failure undoes its own migration and not those before it.
  EXPECT_EQ(query_column(dir / "talvu.db", "SELECT MAX(version) FROM _migrations"), std::vector<std::string>{"4"});

  // Version 5 was never recorded, so the corrected script may use the same number. Had extra_a
  // survived the failure, creating it here would fail.
  auto fixed = built_in_plus({5, "extras", "CREATE TABLE extra_a (x); CREATE TABLE extra_b (y);"});
  auto again = db::open_database(dir / "talvu.db", fixed);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(query_column(dir / "talvu.db", "SELECT name FROM sqlite_master WHERE name LIKE 'extra%' ORDER BY name"),
            (std::vector<std::string>{"extra_a", "extra_b"}));
  EXPECT_EQ(query_column(dir / "talvu.db", "SELECT name FROM _migrations WHERE version = 5"),
            std::vector<std::string>{"extras"});
}

namespace {

// An SQL function that kills the process where it is called from a script.
void die_now(sqlite3_context*, int, sqlite3_value**) { raise(SIGKILL); }
// Has the signature of an SQLite extension entry point, so that SQLite can call it for each
// connection it opens and make die_now known there. The result code tells SQLite whether that
// worked.
int add_die(sqlite3* conn, char**, const sqlite3_api_routines*) {
  return sqlite3_create_function(conn, "die_now", 0, SQLITE_UTF8, nullptr, die_now, nullptr, nullptr);
}

}  // namespace

TEST(DbMigrations, AProcessKilledInTheMiddleOfAMigrationLeavesADatabaseThatOpensAndMigrates) {
  TempDir dir;
  const auto path = dir / "talvu.db";
  // The kill has to hit a child process, so that the parent lives on to inspect the file left
  // behind.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Registered in the child only, so connections in the parent never know die_now. The cast is
    // needed because SQLite takes the entry point as a function without parameters.
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(add_die));
    // The process dies after extra_a is created and before extra_b, with the migration's
    // transaction still open.
    auto list = built_in_plus({5, "extras", "CREATE TABLE extra_a (x); SELECT die_now(); CREATE TABLE extra_b (y);"});
    (void)db::open_database(path, list);
    // Leaves without running the exit handlers and test teardown copied from the parent. Status 3
    // would then appear in the parent's failure message.
    _exit(3);  // not reached when the kill works
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // A normal exit means the script ran past die_now or never reached it, and the checks below
  // would prove nothing.
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGKILL);

  // Opening recovers the file from the interrupted write, then version 5 runs from its start. It
  // creates extra_a again, which succeeds only if the child's table is gone.
  auto list = built_in_plus({5, "extras", "CREATE TABLE extra_a (x); CREATE TABLE extra_b (y);"});
  auto db = db::open_database(path, list);
  ASSERT_TRUE(db.ok()) << db.error();
  EXPECT_EQ(query_column(path, "SELECT version FROM _migrations ORDER BY version"),
            (std::vector<std::string>{"1", "2", "3", "4", "5"}));
  EXPECT_EQ(query_column(path, "SELECT count(*) FROM sqlite_master WHERE name IN ('extra_a', 'extra_b')"),
            std::vector<std::string>{"2"});
}

TEST(DbSchema, TablesColumnsAndTheLaunchConfigIndex) {
  DbCommands db;
  // Ordering by cid gives the columns in table order, so a column that moves fails the test as
  // well as one that is missing.
  EXPECT_EQ(db.texts("SELECT name FROM pragma_table_info('cli_profiles') ORDER BY cid"),
            (std::vector<std::string>{"id", "cli_name", "profile_name", "config", "is_default", "created_at",
                                      "updated_at", "project_id"}));
  // The name filter leaves out the tables SQLite keeps for itself.
  EXPECT_EQ(db.texts("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name"),
            (std::vector<std::string>{"_migrations", "ai_conversations", "ai_messages", "chat_messages",
                                      "cli_profiles", "command_history", "git_cache", "projects", "settings",
                                      "snippets", "ssh_connections", "ssh_port_forwards", "terminal_sessions"}));
  // Indexes that SQLite makes for primary keys and unique constraints have no SQL text, so this
  // condition leaves only those created by a statement.
  EXPECT_EQ(db.texts("SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL ORDER BY name"),
            (std::vector<std::string>{"idx_chat_messages_project", "idx_cli_profiles_unique",
                                      "idx_conversations_project", "idx_history_command", "idx_history_project",
                                      "idx_messages_conversation", "idx_projects_last_opened", "idx_sessions_project",
                                      "idx_snippets_usage"}));
  // A unique index treats nulls as different from each other, so two rows without a project would
  // never collide. Folding null into a fixed text makes them comparable.
  auto index_sql = db.texts("SELECT sql FROM sqlite_master WHERE name = 'idx_cli_profiles_unique'");
  ASSERT_EQ(index_sql.size(), 1u);
  EXPECT_NE(index_sql[0].find("COALESCE(project_id, '__global__')"), std::string::npos);
  for (const char* t : {"ai_conversations", "ai_messages", "git_cache"})
    EXPECT_EQ(db.scalar(std::string("SELECT count(*) FROM ") + t), 0);
  // Deleting a saved SSH connection takes its forwarding rules with it.
  db.exec(
      "INSERT INTO ssh_connections (id, name, host, username, created_at, updated_at) VALUES ('c', 'n', 'h', 'u', 0, 0);"
      "INSERT INTO ssh_port_forwards (id, connection_id, local_port, remote_port, created_at) VALUES ('f', 'c', 1, 2, 0);"
      "DELETE FROM ssh_connections WHERE id = 'c';");
  EXPECT_EQ(db.scalar("SELECT count(*) FROM ssh_port_forwards"), 0);
}

TEST(DbState, RowsThatDoNotFitTheRecordFailTheWholeCommand) {
  DbCommands db;
  // This row is valid throughout; the listing must still fail because of row b instead of
  // returning a alone.
  db.exec("INSERT INTO projects (id, name, path, created_at, last_opened, open_count) VALUES ('a', 'a', '/a', 0, 2, 1)");
  db.exec("INSERT INTO projects (id, name, path, created_at, last_opened, open_count) VALUES ('b', 'b', '/b', 0, 1, NULL)");
  EXPECT_EQ(db.error("db_list_projects"), "Database error: Invalid column type Null at index: 5, name: open_count");
  // 3000000000 fits SQLite's 64-bit integers but lies above 2147483647, the largest signed 32-bit
  // value.
  db.exec("UPDATE projects SET open_count = 3000000000 WHERE id = 'b'");
  EXPECT_EQ(db.error("db_list_projects"), "Database error: Integer 3000000000 out of range at index 5");
  // The count is repaired first, so only the text in created_at at index 3 can cause the error.
  db.exec("UPDATE projects SET open_count = 1, created_at = 'soon' WHERE id = 'b'");
  EXPECT_EQ(db.error("db_list_projects"), "Database error: Invalid column type Text at index: 3, name: created_at");
}

TEST(DbState, ACommandThatFailsAbnormallyWhileHoldingTheLockPoisonsIt) {
  DbCommands db;
  // A command made for this test: it throws while the guard is alive, and the guard's destruction
  // during unwinding poisons the lock. The exception's text becomes the error reply.
  db.table().add("db_test_abort", Execution::Sync, [](const Invocation&, CommandContext& ctx) -> Reply {
    auto guard = ctx.state.get<db::DbState>().lock();
    if (guard.ok()) throw std::runtime_error("stopped half-way");
    return Json(nullptr);
  });
  EXPECT_EQ(db.ok("db_list_projects"), "[]");
  EXPECT_EQ(db.error("db_test_abort"), "stopped half-way");
  EXPECT_TRUE(db.state().get<db::DbState>().poisoned());
  // The poison is permanent for this state: reads and writes alike are refused, including commands
  // that had nothing to do with the failure.
  for (const char* name : {"db_list_projects", "db_get_all_settings", "db_recent_history"})
    EXPECT_EQ(db.error(name), "Lock poisoned") << name;
  EXPECT_EQ(db.error("db_get_or_create_project", {{"name", "p"}, {"path", "/p"}}), "Lock poisoned");
  db.reopen();  // a new start of the program begins unpoisoned
  EXPECT_EQ(db.value("db_list_projects").size(), 0u);
}

TEST(DbCommandTable, AllTwentyFiveCommandsAreSynchronous) {
  CommandTable table;
  db::register_commands(table);
  const std::vector<std::string> names = {
      "db_create_project", "db_get_or_create_project", "db_list_projects", "db_touch_project", "db_update_project",
      "db_save_session", "db_list_sessions", "db_close_session", "db_close_all_sessions", "db_add_history",
      "db_recent_history", "db_search_history", "db_create_snippet", "db_list_snippets", "db_use_snippet",
      "db_create_launch_config", "db_list_launch_configs", "db_update_launch_config", "db_delete_launch_config",
      "db_get_setting", "db_set_setting", "db_get_all_settings", "db_save_chat_message", "db_list_chat_messages",
      "db_clear_chat"};
  // Equal size together with every distinct name being found means there is no further command in
  // the table.
  EXPECT_EQ(table.size(), names.size());
  for (const auto& n : names) {
    const auto* spec = table.find(n);
    // Must stop the test on null, because the next line reads through the pointer.
    ASSERT_NE(spec, nullptr) << n;
    EXPECT_EQ(spec->execution, Execution::Sync) << n;
  }
}
