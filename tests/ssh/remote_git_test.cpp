/*
 * Runs the git commands against a repository reached over ssh and checks that they behave as they
 * do locally. The repository lies on this machine, so its status can be asked for twice, once
 * through c1 and once with a null connection, and the two replies compared whole. Tests call
 * init() first, change files with repo.put() or a shell line on the host, then stage, commit and
 * read the status back. The last two tests cover git's own failures, folders that are no
 * repository and connections that cannot be used.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "git/runner.hpp"
#include "remote_fixture.hpp"
#include "ssh/manager.hpp"
#include "ssh/remote_command.hpp"

using namespace talvu;
using namespace talvu::testing;
namespace fs = std::filesystem;

namespace {

// Names that break naive quoting, globbing or option parsing.
const std::vector<std::string> kAwkward = {
    "a b.txt", "it's.txt", "say \"hi\".txt", "cost$HOME.txt", "back\\slash.txt", "new\nline.txt",
    "-n",      "--help",   "star*.txt",      "ünï cödé.txt",  "tab\there.txt",   "$(touch pwned).txt",
};

// The five variables last as long as the test and reach the git processes started from here. They
// shut out system and user settings and mark every folder as safe; otherwise git would refuse a
// repository owned by another user.
class RemoteGit : public RemoteTest {
 protected:
  // The local git of the comparisons reads the test user's repository as root.
  RemoteGit()
      : nosystem_("GIT_CONFIG_NOSYSTEM", "1"),
        global_("GIT_CONFIG_GLOBAL", "/dev/null"),
        count_("GIT_CONFIG_COUNT", "1"),
        key_("GIT_CONFIG_KEY_0", "safe.directory"),
        value_("GIT_CONFIG_VALUE_0", "*") {}

  // Runs a set-up command on the host as the test user; a failure fails the test.
  std::string remote(const std::string& line) {
    // The output comes back trimmed. A failure is recorded without stopping the test, and the
    // caller gets an empty string.
    auto r = ssh::ssh_run_command(manager(), "c1", line);
    EXPECT_TRUE(r.ok()) << line << ": " << (r.ok() ? "" : r.error().to_string());
    return r.ok() ? *r : "";
  }
  // Must run before any commit: it fixes the branch name, sets an identity the test user may not
  // have and turns signing off, so that results do not depend on the host's settings.
  void init() {
    remote("cd " + ssh::shell_quote(repo.str()) +
           " && git init -q -b main && git config user.name 'Test User' && git config user.email t@example.com"
           " && git config commit.gpgsign false");
  }
  // extra is merged last and wins, so a test can replace the path or pass its own connectionId,
  // which call() then leaves alone.
  json args(json extra = json::object()) {
    json a = {{"path", repo.str()}};
    a.update(extra);
    return a;
  }
  Json info() {
    auto r = call("get_git_info", args());
    EXPECT_TRUE(r.ok());
    return r.ok() ? *r : Json();
  }
  Json local_info() {
    auto r = call("get_git_info", args({{"connectionId", nullptr}}));
    EXPECT_TRUE(r.ok());
    return r.ok() ? *r : Json();
  }
  // The two replies agree on everything; the relative commit time may have moved on
  // by a second between them.
  static void expect_same_status(Json remote, Json local) {
    // Both replies were passed by value, so the callers' copies keep their commit time.
    remote.erase("commitTime");
    local.erase("commitTime");
    EXPECT_EQ(remote.dump(), local.dump());
  }
  static std::vector<std::string> files_of(const Json& list) {
    std::vector<std::string> out;
    for (const auto& f : list) out.push_back(f["file"]);
    return out;
  }

  // The count of 1 makes git read exactly one setting from the environment, the pair with suffix
  // 0.
  ScopedEnv nosystem_, global_, count_, key_, value_;
  RemoteDir repo;
};

}  // namespace

TEST_F(RemoteGit, AwkwardNamesAreListedStagedDiffedUnstagedAndCommitted) {
  init();
  for (const auto& name : kAwkward) repo.put(name, "content of " + name + "\n");
  // If "star*.txt" reached git as a pattern, this file would be staged along with it; it has to
  // stay unstaged until the end.
  repo.put("starX.txt", "must not be caught by star*.txt\n");

  Json status = info();
  expect_same_status(status, local_info());
  auto listed = files_of(status["unstagedFiles"]);
  ASSERT_EQ(listed.size(), kAwkward.size() + 1);

  // Each name exactly as the listing gave it.
  for (const auto& name : kAwkward) {
    auto staged = call("git_stage", args({{"files", {name}}}));
    ASSERT_TRUE(staged.ok()) << name << ": " << staged.error();
    // Asks for one file's staged diff, so finding its content proves that this very name was
    // staged.
    auto diff = call("git_diff", args({{"file", name}, {"staged", true}}));
    ASSERT_TRUE(diff.ok()) << name << ": " << diff.error();
    // A line break in the name breaks the added line too.
    EXPECT_NE(diff->get<std::string>().find("+content of " + name.substr(0, name.find('\n'))), std::string::npos)
        << name;
  }
  status = info();
  EXPECT_EQ(files_of(status["stagedFiles"]), files_of(local_info()["stagedFiles"]));
  EXPECT_EQ(status["stagedCount"], kAwkward.size());
  EXPECT_EQ(files_of(status["unstagedFiles"]), std::vector<std::string>{"starX.txt"});

  for (const auto& name : kAwkward) ASSERT_TRUE(call("git_unstage", args({{"files", {name}}})).ok()) << name;
  EXPECT_EQ(info()["stagedCount"], 0);

  // The same names again, now all in one command line, where a badly quoted one would disturb its
  // neighbours.
  ASSERT_TRUE(call("git_stage", args({{"files", kAwkward}})).ok());
  EXPECT_EQ(info()["stagedCount"], kAwkward.size());
  // If a shell expanded either form of substitution, a file "ran" would appear in the repository.
  // The quotes, the blank line and the final backslash with "n" must reach git as they are.
  std::string message = "Don't $(touch " + repo.str() + "/ran) `touch " + repo.str() + "/ran` \"quoted\"\n\nbody\\n";
  auto commit = call("git_commit", args({{"message", message}}));
  ASSERT_TRUE(commit.ok()) << commit.error();
  EXPECT_EQ((*commit)["message"], message);
  EXPECT_EQ((*commit)["hash"].get<std::string>().size(), 7u);
  EXPECT_FALSE(fs::exists(repo / "ran"));
  EXPECT_FALSE(fs::exists(repo / "pwned).txt"));
  auto body = git::run_git(repo.str(), {"log", "-1", "--pretty=%B"});
  ASSERT_TRUE(body.ok());
  // Only the message's length is compared, because git's output adds line ends after it.
  EXPECT_EQ(body->out.substr(0, message.size()), message);
  status = info();
  // The status shows the first line alone, without the body.
  EXPECT_EQ(status["commitMessage"], "Don't $(touch " + repo.str() + "/ran) `touch " + repo.str() + "/ran` \"quoted\"");
  EXPECT_EQ(status["commitHash"], (*commit)["hash"]);
  EXPECT_NE(status["commitTime"], "");
  EXPECT_EQ(files_of(status["changedFiles"]), std::vector<std::string>{"starX.txt"});
}

TEST_F(RemoteGit, WorkTreeChangesRenamesAndUnstagingAll) {
  init();
  repo.put("keep.txt", "one\n");
  repo.put("old name.txt", "moving\n");
  ASSERT_TRUE(call("git_stage_all", args()).ok());
  // Before the first commit too.
  ASSERT_TRUE(call("git_unstage_all", args()).ok());
  EXPECT_EQ(info()["stagedCount"], 0);
  ASSERT_TRUE(call("git_stage_all", args()).ok());
  ASSERT_TRUE(call("git_commit", args({{"message", "first"}})).ok());

  repo.put("keep.txt", "one\ntwo\n");
  // git mv stages the rename on its own, while the edit to keep.txt stays in the work tree, which
  // gives one change of each kind.
  remote("cd " + ssh::shell_quote(repo.str()) + " && git mv 'old name.txt' \"it's new.txt\"");
  Json status = info();
  expect_same_status(status, local_info());
  ASSERT_EQ(status["changedFiles"].size(), 2u);
  // The first character is the index and the second the work tree: "R " is a staged rename, " M"
  // an edit not yet staged.
  EXPECT_EQ(status["changedFiles"][0]["status"], "R ");
  EXPECT_EQ(status["changedFiles"][1]["status"], " M");
  std::string rename = status["changedFiles"][0]["file"];
  EXPECT_EQ(rename, "old name.txt -> it's new.txt");

  auto diff = call("git_diff", args({{"file", "keep.txt"}, {"staged", false}}));
  ASSERT_TRUE(diff.ok());
  EXPECT_NE(diff->get<std::string>().find("+two"), std::string::npos);
  // Nothing of keep.txt is staged, and an empty diff is a success, not an error.
  EXPECT_EQ(*call("git_diff", args({{"file", "keep.txt"}, {"staged", true}})), Json(""));

  // Passes the listing's "old -> new" text back unchanged. It has to be taken as two names, as
  // unstaging only one would leave half of the rename staged.
  ASSERT_TRUE(call("git_unstage", args({{"files", {rename}}})).ok());
  status = info();
  EXPECT_EQ(status["stagedCount"], 0);
  // With the rename undone, the old and the new name are listed separately; staging both lets git
  // recognise the rename again.
  ASSERT_TRUE(call("git_stage", args({{"files", files_of(status["unstagedFiles"])}})).ok());
  EXPECT_EQ(files_of(info()["stagedFiles"]), (std::vector<std::string>{"old name.txt -> it's new.txt", "keep.txt"}));
  ASSERT_TRUE(call("git_unstage_all", args()).ok());
  EXPECT_EQ(info()["stagedCount"], 0);
}

TEST_F(RemoteGit, BranchUpstreamAndDetachedHead) {
  init();
  repo.put("README.md", "hello\n");
  ASSERT_TRUE(call("git_stage_all", args()).ok());
  ASSERT_TRUE(call("git_commit", args({{"message", "first"}})).ok());
  // The push with -u sets the upstream branch, without which there would be nothing to count ahead
  // or behind. The bare repository sits inside the work tree.
  remote("cd " + ssh::shell_quote(repo.str()) + " && git init -q --bare -b main up.git && git remote add origin " +
         ssh::shell_quote(repo.str() + "/up.git") + " && git push -q -u origin main 2>/dev/null");
  repo.put("more.txt", "x\n");
  // Staged by name, because staging everything would take in the up.git folder as well.
  ASSERT_TRUE(call("git_stage", args({{"files", {"more.txt"}}})).ok());
  ASSERT_TRUE(call("git_commit", args({{"message", "second"}})).ok());
  Json status = info();
  EXPECT_EQ(status["branch"], "main");
  // The first commit was pushed and the second was not, so the branch is one ahead.
  EXPECT_EQ(status["ahead"], 1);
  EXPECT_EQ(status["behind"], 0);
  expect_same_status(status, local_info());
  remote("cd " + ssh::shell_quote(repo.str()) + " && git checkout -q --detach");
  // A detached HEAD is on no branch, and the name comes back empty.
  EXPECT_EQ(info()["branch"], "");
}

TEST_F(RemoteGit, GitsFailuresAreErrorsWithGitsWords) {
  init();
  repo.put("a.txt", "a\n");
  // a.txt is still untracked, so git has nothing to commit and fails.
  auto nothing = call("git_commit", args({{"message", "empty"}}));
  ASSERT_FALSE(nothing.ok());
  // As locally: git explains this on standard output only, which is no part of the error.
  EXPECT_EQ(nothing.error(), "git error: ");

  auto missing = call("git_stage", args({{"files", {"no such.txt"}}}));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().rfind("git error: fatal: ", 0), 0u) << missing.error();
  EXPECT_NE(missing.error().find("no such.txt"), std::string::npos) << missing.error();

  // A message of white space alone is refused with the program's own wording, not git's.
  EXPECT_EQ(error_of("git_commit", args({{"message", " \n\t"}})), "Commit message cannot be empty");
  EXPECT_EQ(info()["stagedCount"], 0);
}

TEST_F(RemoteGit, OutsideARepositoryAndWithoutAConnection) {
  RemoteDir plain;
  // For get_git_info a plain folder, a missing one and an unknown connection all give the same
  // quiet answer, while the commands that change something report an error.
  EXPECT_EQ(call("get_git_info", {{"path", plain.str()}})->dump(), R"({"isGit":false})");
  EXPECT_EQ(call("get_git_info", {{"path", plain.str() + "/missing"}})->dump(), R"({"isGit":false})");
  EXPECT_EQ(call("get_git_info", args({{"connectionId", "nope"}}))->dump(), R"({"isGit":false})");
  EXPECT_EQ(error_of("git_stage_all", args({{"connectionId", "nope"}})), "Connection not found: nope");
  // An empty list is done before the connection is looked up, so even an unknown id succeeds with
  // null.
  EXPECT_TRUE(call("git_stage", args({{"files", json::array()}, {"connectionId", "nope"}}))->is_null());
  EXPECT_EQ(error_of("git_diff", {{"path", plain.str()}, {"file", "x"}, {"staged", false}}).rfind("git error: ", 0), 0u);
  // A folder that cannot be entered is reported as that, not as git's failure.
  std::string gone = plain.str() + "/missing";
  auto entered = error_of("git_stage_all", {{"path", gone}});
  EXPECT_EQ(entered.rfind("SSH error: Cannot enter the remote folder " + gone + ": ", 0), 0u) << entered;
  { (*manager().lock())->connections.at("c1").status = ssh::SshConnectionStatus::Connecting; }
  EXPECT_EQ(error_of("git_commit", args({{"message", "m"}})), "SSH error: Connection is not active");
  // An inactive connection, too, reads as "not a repository" here, although git_commit has just
  // reported it as an error.
  EXPECT_EQ(info().dump(), R"({"isGit":false})");
  // Statistics over the inactive connection come back as a complete reply with empty lists and
  // zero totals, so the caller finds every field present.
  auto stats = call("get_project_stats", args());
  ASSERT_TRUE(stats.ok());
  EXPECT_EQ(stats->dump(), R"({"extensions":[],"stack":[],"totalDirs":0,"totalFiles":0,"totalSizeBytes":0})");
}
