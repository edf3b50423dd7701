/*
 * Runs the git commands by name with JSON arguments and checks their JSON replies. The fixture
 * registers the commands in a table and provides the SSH state, and call() looks up a handler and
 * runs it directly. Without a connectionId the commands work on the local repository that
 * GitRepoTest sets up. With one they can only reach the checks made before the connection is
 * looked up, or the failed lookup itself.
 */
#include <gtest/gtest.h>

#include "core/app_handle.hpp"
#include "core/state.hpp"
#include "git/commands.hpp"
#include "ssh/manager.hpp"
#include "git_fixture.hpp"

using namespace talvu;
using talvu::testing::GitRepoTest;
using talvu::testing::ScopedEnv;

namespace {

// Drops whatever a command emits, so the tests see its reply and nothing else.
class NoApp final : public AppHandle {
 public:
  void emit(std::string_view, Json) override {}
  std::shared_ptr<EventSink> event_sink() override { return std::make_shared<NullEventSink>(); }
};

class GitCommands : public GitRepoTest {
 protected:
  GitCommands() {
    git::register_commands(table);
    // No connection is ever added to this state, so every connectionId used in these tests is
    // unknown.
    state.provide(ssh::new_ssh_state());
  }

  // Runs the handler on the calling thread, whatever its execution mode says. An unknown name
  // fails the test and returns an error reply instead of calling through a null spec.
  Reply call(const std::string& name, json args) {
    const CommandSpec* spec = table.find(name);
    EXPECT_NE(spec, nullptr) << name;
    if (!spec) return err("no such command");
    CommandContext ctx{state, app};
    return spec->handler(Invocation{name, std::move(args)}, ctx);
  }

  CommandTable table;
  AppState state;
  NoApp app;
};

}  // namespace

TEST_F(GitCommands, AllAreAsynchronous) {
  for (auto name : {"get_git_info", "git_stage", "git_stage_all", "git_unstage", "git_unstage_all", "git_diff",
                    "git_commit"})
    EXPECT_EQ(table.find(name)->execution, Execution::Async) << name;
}

TEST_F(GitCommands, ThePanelsRoundTrip) {
  init();
  write("a.txt", "a\n");
  auto info = call("get_git_info", {{"path", repo()}});
  ASSERT_TRUE(info.ok());
  EXPECT_EQ((*info)["isGit"], true);
  ASSERT_EQ((*info)["unstagedFiles"].size(), 1u);
  // The name is taken from the reply and sent back unchanged, as a caller of these commands would
  // do.
  std::string file = (*info)["unstagedFiles"][0]["file"];
  ASSERT_TRUE(call("git_stage", {{"path", repo()}, {"files", {file}}}).ok());
  auto diff = call("git_diff", {{"path", repo()}, {"file", file}, {"staged", true}});
  ASSERT_TRUE(diff.ok());
  EXPECT_NE(diff->get<std::string>().find("+a"), std::string::npos);
  auto commit = call("git_commit", {{"path", repo()}, {"message", "first"}});
  ASSERT_TRUE(commit.ok()) << commit.error();
  EXPECT_EQ((*commit)["message"], "first");
  EXPECT_EQ((*call("get_git_info", {{"path", repo()}}))["commitMessage"], "first");
}

TEST_F(GitCommands, ChecksBeforeTheBranchHoldWithAConnectionId) {
  // With an empty PATH git cannot be found, so a reply other than an error shows that none was
  // needed.
  ScopedEnv no_git("PATH", "");
  for (auto name : {"git_stage", "git_unstage"}) {
    auto r = call(name, {{"path", "/nowhere"}, {"files", json::array()}, {"connectionId", "c-1"}});
    ASSERT_TRUE(r.ok()) << name;
    EXPECT_TRUE(r->is_null());
    EXPECT_TRUE(call(name, {{"path", "/nowhere"}, {"files", json::array()}})->is_null());
  }
  // A blank message has to be refused before the connection is looked up, or the error would be
  // "Connection not found: c-1".
  auto empty = call("git_commit", {{"path", "/nowhere"}, {"message", "  \n"}, {"connectionId", "c-1"}});
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error(), "Commit message cannot be empty");
}

TEST_F(GitCommands, AnUnknownConnectionIsNotFoundAndHasNoRepository) {
  // Here an unknown connection is a successful reply without a repository; the commands below
  // report it as an error.
  auto info = call("get_git_info", {{"path", "/p"}, {"connectionId", "c-9"}});
  ASSERT_TRUE(info.ok());
  EXPECT_EQ(info->dump(), R"({"isGit":false})");
  std::vector<std::pair<std::string, json>> calls{
      {"git_stage", {{"path", "/p"}, {"files", {"a"}}, {"connectionId", "c-9"}}},
      {"git_stage_all", {{"path", "/p"}, {"connectionId", "c-9"}}},
      {"git_unstage", {{"path", "/p"}, {"files", {"a"}}, {"connectionId", "c-9"}}},
      {"git_unstage_all", {{"path", "/p"}, {"connectionId", "c-9"}}},
      {"git_diff", {{"path", "/p"}, {"file", "a"}, {"staged", false}, {"connectionId", "c-9"}}},
      {"git_commit", {{"path", "/p"}, {"message", "m"}, {"connectionId", "c-9"}}},
  };
  for (auto& [name, args] : calls) {
    auto r = call(name, args);
    ASSERT_FALSE(r.ok()) << name;
    EXPECT_EQ(r.error(), "Connection not found: c-9") << name;
  }
}

TEST_F(GitCommands, MissingArgumentsAreRejected) {
  auto r = call("git_diff", {{"path", "/p"}, {"file", "a"}});
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("staged"), std::string::npos) << r.error();
}
