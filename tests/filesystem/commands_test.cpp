/*
 * Runs the file, statistics and watching commands by name through a command table, with JSON
 * arguments as a dispatcher would pass them. A fixture registers the handlers and provides the
 * watcher and SSH state first, since handlers reach shared state only through the context of each
 * call. The tests then compare replies and error texts, look at the disk, and read the events
 * recorded by the app's sink.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/app_handle.hpp"
#include "core/state.hpp"
#include "filesystem/commands.hpp"
#include "filesystem/watcher_state.hpp"
#include "recording_sink.hpp"
#include "ssh/manager.hpp"
#include "temp_dir.hpp"

using namespace talvu;
using talvu::testing::RecordingSink;
using talvu::testing::TempDir;
namespace fs = std::filesystem;

namespace {

class TestApp final : public AppHandle {
 public:
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  void emit(std::string_view name, Json payload) override { sink->emit(name, std::move(payload)); }
  std::shared_ptr<EventSink> event_sink() override { return sink; }
};

class FileCommands : public ::testing::Test {
 protected:
  FileCommands() {
    filesystem::register_commands(table);
    state.provide(std::make_shared<filesystem::WatcherState>(std::chrono::milliseconds(50)));
    // No test adds a connection, so whatever connectionId a test sends is unknown.
    state.provide(ssh::new_ssh_state());
  }

  // Runs one command and hands back its reply. An unregistered name is recorded as a failure and
  // answered with an error, so the null spec is not dereferenced. The context is new for each call
  // but refers to the fixture's state, which lets a watcher started by one call be stopped by a
  // later one.
  Reply call(const std::string& name, json args) {
    const CommandSpec* spec = table.find(name);
    EXPECT_NE(spec, nullptr) << name;
    if (!spec) return err("no such command");
    CommandContext ctx{state, app};
    return spec->handler(Invocation{name, std::move(args)}, ctx);
  }

  CommandTable table;
  AppState state;
  TestApp app;
};

}  // namespace

TEST_F(FileCommands, RunWhereTheDispatcherExpects) {
  for (auto name : {"read_dir", "read_file", "write_file", "get_project_stats"})
    EXPECT_EQ(table.find(name)->execution, Execution::Async) << name;
  for (auto name : {"start_watching", "stop_watching"}) EXPECT_EQ(table.find(name)->execution, Execution::Sync) << name;
}

TEST_F(FileCommands, LocalRoundTrip) {
  TempDir t;
  auto p = (t / "note.md").string();
  // A null connectionId means the local disk, the same as leaving the key out in the calls below.
  auto wrote = call("write_file", {{"path", p}, {"content", "# hi\n"}, {"connectionId", nullptr}});
  ASSERT_TRUE(wrote.ok()) << wrote.error();
  EXPECT_TRUE(wrote->is_null());
  auto read = call("read_file", {{"path", p}});
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(*read, Json("# hi\n"));
  auto listed = call("read_dir", {{"path", t.path().string()}});
  ASSERT_TRUE(listed.ok());
  EXPECT_EQ((*listed)[0]["name"], "note.md");
  auto stats = call("get_project_stats", {{"path", t.path().string()}});
  ASSERT_TRUE(stats.ok());
  EXPECT_EQ((*stats)["totalFiles"], 1);
}

TEST_F(FileCommands, AConnectionIdIsAClearErrorUntilRemoteAccessExists) {
  TempDir t;
  for (auto name : {"read_dir", "read_file"}) {
    auto r = call(name, {{"path", t.path().string()}, {"connectionId", "c-1"}});
    ASSERT_FALSE(r.ok()) << name;
    EXPECT_EQ(r.error(), "Connection not found: c-1");
  }
  // An empty string still counts as a connection id and does not fall back to the local disk, so
  // the file must not appear.
  auto w = call("write_file", {{"path", (t / "x").string()}, {"content", "x"}, {"connectionId", ""}});
  ASSERT_FALSE(w.ok());
  EXPECT_EQ(w.error(), "Connection not found: ");
  EXPECT_FALSE(fs::exists(t / "x"));
}

TEST_F(FileCommands, RemoteStatisticsAreThoseOfAnEmptyTree) {
  // Unlike the file commands, statistics with an unknown connection succeed with zeros and empty
  // lists.
  auto r = call("get_project_stats", {{"path", "/nowhere"}, {"connectionId", "c-1"}});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->dump(), R"({"extensions":[],"stack":[],"totalDirs":0,"totalFiles":0,"totalSizeBytes":0})");
}

TEST_F(FileCommands, ArgumentsOfTheWrongShapeAreRejected) {
  auto r = call("read_file", {{"path", 5}});
  ASSERT_FALSE(r.ok());
  // The error has to name the argument at fault.
  EXPECT_NE(r.error().find("path"), std::string::npos);
  auto missing = call("write_file", {{"path", "/tmp/x"}});
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("content"), std::string::npos);
}

TEST_F(FileCommands, WatchingStartsAndStops) {
  TempDir t;
  auto started = call("start_watching", {{"path", t.path().string()}});
  ASSERT_TRUE(started.ok()) << started.error();
  EXPECT_TRUE(state.get<filesystem::WatcherState>().watching());
  std::ofstream(t / "new.txt") << "x";
  EXPECT_TRUE(app.sink->wait_for_event("fs-changed"));
  // The payload is the watched folder, not the file that changed. Only the first event is checked,
  // as one write may cause several.
  EXPECT_EQ(app.sink->named("fs-changed").front().payload, Json(t.path().string()));
  EXPECT_TRUE(call("stop_watching", json::object()).ok());
  EXPECT_FALSE(state.get<filesystem::WatcherState>().watching());
  // Stopping when nothing is being watched is no error.
  EXPECT_TRUE(call("stop_watching", json::object()).ok());

  auto missing = call("start_watching", {{"path", (t / "missing").string()}});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().rfind("Watcher error: ", 0), 0u) << missing.error();
  // A failed start must not leave the state marked as watching.
  EXPECT_FALSE(state.get<filesystem::WatcherState>().watching());
}
