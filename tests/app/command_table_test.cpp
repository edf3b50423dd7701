#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "app/commands.hpp"

namespace {

// The page's commands: 88 names, 24 of them run on the runtime's workers.
TEST(CommandTable, HoldsEveryCommandWithItsExecution) {
  const std::set<std::string> async = {
      "ssh_connect", "ssh_test_connection", "ssh_disconnect", "ssh_connection_status", "ssh_list_connections",
      "ssh_spawn_terminal", "ssh_write", "ssh_resize", "ssh_acknowledge_output", "ssh_close_terminal", "ssh_start_forward",
      "ssh_stop_forward", "ssh_list_forwards", "read_dir", "read_file", "write_file", "get_git_info",
      "get_project_stats", "git_stage", "git_stage_all", "git_unstage", "git_unstage_all", "git_diff", "git_commit"};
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
    EXPECT_GE(name.size(), 8u) << name;
    EXPECT_LE(name.size(), 26u) << name;
    EXPECT_NE(name.size(), 25u) << name;
  }
  EXPECT_EQ(async_count, 24u);
}

}  // namespace
