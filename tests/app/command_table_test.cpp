#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "app/commands.hpp"
#include "core/app_handle.hpp"
#include "core/state.hpp"

namespace {

class NoWindows final : public talvu::AppHandle {
 public:
  void emit(std::string_view, talvu::Json) override {}
  std::shared_ptr<talvu::EventSink> event_sink() override { return std::make_shared<talvu::NullEventSink>(); }
};

// The page's commands: 88 names, 24 of them run on the runtime's workers.
TEST(CommandTable, HoldsEveryCommandWithItsExecution) {
  const std::set<std::string> async = {
      "ssh_connect", "ssh_test_connection", "ssh_disconnect", "ssh_connection_status", "ssh_list_connections",
      "ssh_spawn_terminal", "ssh_write", "ssh_resize", "ssh_acknowledge_output", "ssh_close_terminal", "ssh_start_forward",
      "ssh_stop_forward", "ssh_list_forwards", "read_dir", "read_file", "write_file", "get_git_info",
      "get_project_stats", "git_stage", "git_stage_all", "git_unstage", "git_unstage_all", "git_diff", "git_commit",
      // Its probes wait for child processes: never on the main thread.
      "detect_cli_tools"};
  auto table = talvu::app::build_command_table();
  auto names = table.names();
  EXPECT_EQ(names.size(), 88u);
  std::size_t async_count = 0;
  for (const auto& name : names) {
    const auto* spec = table.find(name);
    ASSERT_NE(spec, nullptr);
    bool expect_async = async.count(name) > 0;
    EXPECT_EQ(spec->execution == talvu::Execution::Async, expect_async) << name;
    async_count += expect_async;
  }
  EXPECT_EQ(async_count, 25u);
}

// No two subsystems register one name: the program refuses to start on such a
// table, so this is where a clash shows first.
TEST(CommandTable, EveryNameIsRegisteredOnce) {
  auto table = talvu::app::build_command_table();
  auto complete = table.complete();
  EXPECT_TRUE(complete.ok()) << complete.error();
}

// A second registration under a taken name used to replace the first and leave the
// table's key viewing the freed name (a use after free under AddressSanitizer). It is
// refused now: the first handler stays and the table reports the clash.
TEST(CommandTable, RefusesASecondRegistrationUnderATakenName) {
  talvu::CommandTable table;
  auto answer = [](std::string text) {
    return [text](const talvu::Invocation&, talvu::CommandContext&) -> talvu::Reply { return talvu::Json(text); };
  };
  table.add(std::string("first_command"), talvu::Execution::Sync, answer("first"));
  table.add(std::string("other_command"), talvu::Execution::Sync, answer("other"));
  table.add(std::string("first_command"), talvu::Execution::Async, answer("second"));
  table.add(std::string("first_command"), talvu::Execution::Sync, answer("third"));

  EXPECT_EQ(table.size(), 2u);
  const auto* spec = table.find("first_command");
  ASSERT_NE(spec, nullptr);
  EXPECT_EQ(spec->name, "first_command");
  EXPECT_EQ(spec->execution, talvu::Execution::Sync);
  talvu::AppState state;
  NoWindows app;
  talvu::CommandContext ctx{state, app};
  EXPECT_EQ(spec->handler({"first_command"}, ctx).value(), "first");
  auto names = table.names();
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), (std::set<std::string>{"first_command", "other_command"}));

  auto complete = table.complete();
  ASSERT_FALSE(complete.ok());
  EXPECT_EQ(complete.error(), "command registered more than once: first_command, first_command");
}

}  // namespace
