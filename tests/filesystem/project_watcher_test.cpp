/*
 * Checks which file changes lead to "fs-changed" and "git-changed". The JudgeBatch tests hand
 * lists of changes straight to judge_batch, with no watcher running. The ProjectWatcher tests
 * start a WatcherState on a real temporary folder, touch files in it and read what reaches the
 * RecordingSink. Events arrive some time after the write, so an expected event is waited for,
 * while silence is checked by sleeping for kQuiet and looking at the sink afterwards.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "filesystem/watcher_state.hpp"
#include "git/repository.hpp"
#include "git/runner.hpp"
#include "recording_sink.hpp"
#include "temp_dir.hpp"

using namespace talvu;
using namespace talvu::filesystem;
using namespace std::chrono_literals;
using talvu::testing::RecordingSink;
using talvu::testing::ScopedEnv;
using talvu::testing::TempDir;
namespace fs = std::filesystem;

namespace {

// kQuiet is five times this delay. Raising the debounce alone could let a late batch slip past the
// checks that expect silence.
constexpr auto kDebounce = 100ms;
// Long enough for a due batch to have gone out had there been one.
constexpr auto kQuiet = 500ms;

void touch(const fs::path& p, const std::string& content = "x") {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << content;
}

// Puts all the paths under one root and leaves the third member of Change at its default; a test
// that needs it set builds the Change itself.
BatchVerdict judge(std::vector<std::string> relatives, std::string root = "/work/project") {
  std::vector<watch::Change> changes;
  for (auto& r : relatives) changes.push_back(watch::Change{root, r});
  return judge_batch(changes);
}

std::vector<std::string> names(const RecordingSink& sink) {
  std::vector<std::string> out;
  for (const auto& e : sink.events()) out.push_back(e.name);
  return out;
}

}  // namespace

TEST(JudgeBatch, TreeAndGitFlags) {
  struct Case {
    std::vector<std::string> paths;
    BatchVerdict expected;
  };
  // The expected pair is the tree flag, then the git flag. Names match whole and by exact case:
  // ".gitignore" is not ".git", and "Build/x" is not in "build". A match counts at any depth, as
  // "pkg/.git/HEAD" shows, and for a last component such as "src/dist". The "caf\xe9" paths are
  // not valid UTF-8 and must still be judged.
  const std::vector<Case> cases{
      {{"node_modules/x/index.js", "target/debug/app", "dist/main.js"}, {false, false}},
      {{".git/index"}, {false, true}},
      {{"src/main.ts", ".git/index"}, {true, true}},
      {{".gitignore"}, {true, false}},
      {{".env"}, {true, false}},
      {{"vendor/lib.js"}, {true, false}},
      {{"build"}, {false, false}},
      {{"src/dist"}, {false, false}},
      {{"pkg/.git/HEAD"}, {false, true}},
      {{"Build/x"}, {true, false}},
      {{std::string("caf\xe9/dist")}, {false, false}},
      {{std::string("caf\xe9")}, {true, false}},
      {{""}, {true, false}},
      {{}, {false, false}},
  };
  for (const auto& c : cases) EXPECT_EQ(judge(c.paths), c.expected) << ::testing::PrintToString(c.paths);
}

TEST(JudgeBatch, OnlyThePartBelowTheRootCounts) {
  EXPECT_EQ(judge({"src/a.rs"}, "/home/me/build/project"), (BatchVerdict{true, false}));
  EXPECT_EQ(judge({"src/a.rs"}, "/home/me/.git/worktrees/x"), (BatchVerdict{true, false}));
  // With the third member set, an empty path raises both flags; the same empty path without it
  // raises the tree flag alone, as in the table above.
  std::vector<watch::Change> lost{watch::Change{"/p", "", true}};
  EXPECT_EQ(judge_batch(lost), (BatchVerdict{true, true}));
}

class ProjectWatcher : public ::testing::Test {
 protected:
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  WatcherState state{kDebounce};
};

TEST_F(ProjectWatcher, GitChangesAreGitChangedOnlyAndTreeChangesComeFirst) {
  TempDir t;
  // The .git folder exists before the watch starts, so its creation is not among the events.
  touch(t / ".git" / "HEAD", "ref: refs/heads/main\n");
  ASSERT_TRUE(state.start(t.path().string(), sink).ok());
  touch(t / ".git" / "index");
  ASSERT_TRUE(sink->wait_for_event("git-changed"));
  // The wait goes on after the first event so that a late "fs-changed" for the same write would be
  // seen.
  std::this_thread::sleep_for(kQuiet);
  EXPECT_EQ(names(*sink), std::vector<std::string>{"git-changed"});
  EXPECT_EQ(sink->events()[0].payload, Json(t.path().string()));

  sink->clear();
  touch(t / "node_modules" / "pkg" / "index.js");
  touch(t / "dist" / "bundle.js");
  std::this_thread::sleep_for(kQuiet);
  EXPECT_TRUE(sink->events().empty());

  touch(t / "src" / "main.ts");
  touch(t / ".git" / "index", "changed");
  // Two events end this wait; the sleep after it would reveal a third.
  ASSERT_TRUE(sink->wait_for([](const auto& evs) { return evs.size() >= 2; }));
  std::this_thread::sleep_for(kQuiet);
  EXPECT_EQ(names(*sink), (std::vector<std::string>{"fs-changed", "git-changed"}));
}

TEST_F(ProjectWatcher, ARootBelowAnIgnoredFolderIsWatchedLikeAnyOther) {
  TempDir t;
  fs::create_directories(t / "build" / "project");
  ASSERT_TRUE(state.start((t / "build" / "project").string(), sink).ok());
  touch(t / "build" / "project" / "main.c");
  EXPECT_TRUE(sink->wait_for_event("fs-changed"));
}

TEST_F(ProjectWatcher, RestartingOnANewRootSilencesTheOldOne) {
  TempDir first, second;
  ASSERT_TRUE(state.start(first.path().string(), sink).ok());
  // There is no stop() in between: the second start has to end the first watch by itself.
  ASSERT_TRUE(state.start(second.path().string(), sink).ok());
  touch(first / "a.txt");
  touch(second / "b.txt");
  ASSERT_TRUE(sink->wait_for_event("fs-changed"));
  std::this_thread::sleep_for(kQuiet);
  auto events = sink->events();
  // A write went to both roots, so a watch still running on the first would add a second event.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload, Json(second.path().string()));

  sink->clear();
  ASSERT_TRUE(state.stop().ok());
  touch(second / "c.txt");
  std::this_thread::sleep_for(kQuiet);
  EXPECT_TRUE(sink->events().empty());
}

TEST_F(ProjectWatcher, AMissingRootLeavesNoWorkingWatcher) {
  TempDir t;
  ASSERT_TRUE(state.start(t.path().string(), sink).ok());
  auto r = state.start((t / "missing").string(), sink);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().to_string().rfind("Watcher error: ", 0), 0u);
  // The failed start also ends the earlier watch on t. That folder still exists, yet the write to
  // it below raises nothing.
  EXPECT_FALSE(state.watching());
  touch(t / "a.txt");
  std::this_thread::sleep_for(kQuiet);
  EXPECT_TRUE(sink->events().empty());
}

// The page refreshes its git panel on "git-changed"; if that refresh itself raised
// "git-changed", the panel would refresh for ever.
TEST_F(ProjectWatcher, ItsOwnGitRefreshesRaiseNothing) {
  TempDir t;
  // Set before the first git call, so that neither the user's nor the system's git configuration
  // affects the repository.
  ScopedEnv home("HOME", t.path().c_str());
  ScopedEnv nosystem("GIT_CONFIG_NOSYSTEM", "1");
  std::string repo = (t / "repo").string();
  fs::create_directories(repo);
  auto g = [&](std::vector<std::string> args) { ASSERT_TRUE(git::git_run(repo, args).ok()) << args[0]; };
  g({"init", "-q", "-b", "main"});
  g({"config", "user.name", "T"});
  g({"config", "user.email", "t@example.com"});
  touch(fs::path(repo) / "a.txt");
  g({"add", "-A"});
  g({"commit", "-q", "-m", "base"});
  // Make the index stale, so that a plain status would want to rewrite it.
  fs::last_write_time(fs::path(repo) / "a.txt", fs::file_time_type::clock::now() + std::chrono::hours(1));

  // The watch starts after the set-up, whose own writes below .git would otherwise raise events.
  ASSERT_TRUE(state.start(repo, sink).ok());
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(git::get_git_info_local(repo).is_git);
  std::this_thread::sleep_for(kQuiet);
  EXPECT_TRUE(sink->events().empty()) << ::testing::PrintToString(names(*sink));

  // A real change to the repository is still seen.
  ASSERT_TRUE(git::git_stage_all_local(repo).ok());
  // Without this check, the silence above could also come from a watcher that sees nothing at all.
  EXPECT_TRUE(sink->wait_for_event("git-changed"));
}
