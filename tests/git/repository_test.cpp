/*
 * Runs the repository functions against real git repositories and checks the information, diffs
 * and errors they return. A test usually brings the repository into some state with the fixture's
 * git() and write(), calls one of the local functions, then reads the result back through
 * get_git_info_local. files_of and status_line_of pick the interesting part out of its lists.
 * Status codes are git's two columns, the index first and the work tree second, so "M " is staged
 * and " M" is not.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "git/repository.hpp"
#include "git_fixture.hpp"

using namespace talvu;
using namespace talvu::git;
using talvu::testing::GitRepoTest;
using talvu::testing::ScopedEnv;
namespace fs = std::filesystem;

namespace {

// Keeps the order of the list, so comparing the result checks the order as well.
std::vector<std::string> files_of(const std::vector<StagedFile>& list) {
  std::vector<std::string> out;
  for (const auto& f : list) out.push_back(f.file);
  return out;
}

// The fallback text matches no status code, so a missing file fails the comparison and shows why.
// A staged rename is listed under its combined "old -> new" text and is found only by that.
std::string status_line_of(const GitInfo& info, const std::string& file) {
  for (const auto& c : info.lists.changed)
    if (c.file == file) return c.status;
  return "(not listed)";
}

}  // namespace

using Repository = GitRepoTest;

TEST_F(Repository, OutsideAWorkTreeTheReplyIsOneKey) {
  EXPECT_EQ(Json(get_git_info_local(repo())).dump(), R"({"isGit":false})");
  EXPECT_EQ(Json(get_git_info_local((root() / "missing").string())).dump(), R"({"isGit":false})");
  init();
  // The .git folder lies inside the repository but is not a work tree.
  EXPECT_EQ(Json(get_git_info_local(repo() + "/.git")).dump(), R"({"isGit":false})");
  // The repository is a good one by now; with no git to be found it is still reported as none, not
  // as an error.
  ScopedEnv no_path("PATH", "");
  EXPECT_EQ(Json(get_git_info_local(repo())).dump(), R"({"isGit":false})");
}

TEST_F(Repository, NoCommitsYet) {
  init();
  write("a.txt", "a");
  write("b.txt", "b");
  git({"add", "b.txt"});
  auto info = get_git_info_local(repo());
  ASSERT_TRUE(info.is_git);
  EXPECT_EQ(info.branch, "main");
  // With no commit to describe, the commit fields are empty while is_git and the branch are still
  // filled in.
  EXPECT_EQ(info.commit_hash, "");
  EXPECT_EQ(info.commit_message, "");
  EXPECT_EQ(info.commit_time, "");
  EXPECT_EQ(info.ahead, 0u);
  EXPECT_EQ(info.behind, 0u);
  EXPECT_EQ(files_of(info.lists.staged), std::vector<std::string>{"b.txt"});
  EXPECT_EQ(files_of(info.lists.unstaged), std::vector<std::string>{"a.txt"});

  // Unstaging works before the first commit too.
  ASSERT_TRUE(git_unstage_local(repo(), {"b.txt"}).ok());
  // The file was never committed, so taking it out of the index makes it untracked again.
  EXPECT_EQ(status_line_of(get_git_info_local(repo()), "b.txt"), "??");
  ASSERT_TRUE(git_stage_all_local(repo()).ok());
  ASSERT_TRUE(git_unstage_all_local(repo()).ok());
  EXPECT_TRUE(get_git_info_local(repo()).lists.staged.empty());
}

TEST_F(Repository, ASubjectThatIsNotUtf8IsLeftEmpty) {
  init();
  write("a.txt", "a");
  // The byte 0xE9 opens a three-byte UTF-8 sequence that never follows, so the subject is not
  // valid text. Only the subject is given up; the hash stays.
  commit_raw_message("caf\xe9");
  auto info = get_git_info_local(repo());
  EXPECT_EQ(info.commit_message, "");
  EXPECT_FALSE(info.commit_hash.empty());
}

TEST_F(Repository, CleanTreeWithCommitDetails) {
  init();
  write("a.txt", "a");
  commit_all("Add a\n\nbody text");
  auto info = get_git_info_local(repo());
  EXPECT_EQ(info.commit_message, "Add a");
  // git chooses the length of a short hash, so the expected value is asked from git as well.
  EXPECT_EQ(info.commit_hash, git_run(repo(), {"rev-parse", "--short", "HEAD"}).value());
  EXPECT_FALSE(info.commit_time.empty());
  // The time is relative to now, so only the word that does not depend on the moment of the run is
  // checked. The fixture's LC_ALL=C keeps it in English.
  EXPECT_NE(info.commit_time.find("ago"), std::string::npos) << info.commit_time;
  EXPECT_TRUE(info.lists.changed.empty());
  Json j = info;
  EXPECT_EQ(j["changedCount"], 0);
  EXPECT_EQ(j["stagedCount"], 0);
  EXPECT_EQ(j["unstagedCount"], 0);
}

TEST_F(Repository, AheadAndBehindItsUpstreamAndDetachedHead) {
  init_with_upstream();
  EXPECT_EQ(get_git_info_local(repo()).ahead, 0u);

  // Someone else pushes one commit; we make two.
  std::string other = (root() / "other").string();
  git({"clone", "-q", upstream(), other}, root().string());
  git({"config", "user.name", "Other"}, other);
  git({"config", "user.email", "other@example.com"}, other);
  write("theirs.txt", "t", other);
  commit_all("theirs", other);
  git({"push", "-q"}, other);
  // Ahead and behind are counted against the local copy of the upstream branch. Without this fetch
  // the other clone's commit would be unknown here and behind would be 0.
  git({"fetch", "-q"});
  write("ours1.txt", "1");
  commit_all("ours 1");
  write("ours2.txt", "2");
  commit_all("ours 2");

  auto info = get_git_info_local(repo());
  EXPECT_EQ(info.branch, "main");
  EXPECT_EQ(info.ahead, 2u);
  EXPECT_EQ(info.behind, 1u);

  // HEAD~1 is "ours 1". A detached HEAD has no branch and therefore no upstream, so ahead falls
  // back to 0.
  git({"checkout", "-q", "--detach", "HEAD~1"});
  auto detached = get_git_info_local(repo());
  EXPECT_TRUE(detached.is_git);
  EXPECT_EQ(detached.branch, "");
  EXPECT_EQ(detached.ahead, 0u);
  EXPECT_EQ(detached.commit_message, "ours 1");
}

TEST_F(Repository, StagedAndUnstagedChangesOfOneFileAndTheirDiffs) {
  init();
  write("a.txt", "one\n");
  write("only-staged.txt", "s1\n");
  commit_all("base");
  // From here a.txt has three versions: "one" in the last commit, "two" in the index and "three"
  // in the work tree. The staged diff must go from one to two, the unstaged diff from two to
  // three.
  write("a.txt", "two\n");
  git({"add", "a.txt"});
  write("a.txt", "three\n");
  write("only-staged.txt", "s2\n");
  git({"add", "only-staged.txt"});

  auto info = get_git_info_local(repo());
  EXPECT_EQ(status_line_of(info, "a.txt"), "MM");
  EXPECT_EQ(files_of(info.lists.staged), (std::vector<std::string>{"a.txt", "only-staged.txt"}));
  EXPECT_EQ(files_of(info.lists.unstaged), (std::vector<std::string>{"a.txt"}));

  auto staged = git_diff_local(repo(), "a.txt", true);
  ASSERT_TRUE(staged.ok());
  EXPECT_NE(staged->find("-one\n+two"), std::string::npos) << *staged;
  // The newline that ends git's output is not part of the returned diff.
  EXPECT_NE(staged->back(), '\n');
  auto unstaged = git_diff_local(repo(), "a.txt", false);
  EXPECT_NE(unstaged->find("-two\n+three"), std::string::npos) << *unstaged;
  // A file without changes on the side asked for gives an empty diff, not an error.
  EXPECT_EQ(git_diff_local(repo(), "only-staged.txt", false).value(), "");
  EXPECT_NE(git_diff_local(repo(), "only-staged.txt", true)->find("+s2"), std::string::npos);
}

// Every name the status lists comes back to git as exactly that one path: no
// quoting to undo, no glob, no option, no pathspec magic.
TEST_F(Repository, AwkwardNamesCanBeStagedDiffedAndUnstaged) {
  init();
  write("base.txt", "base\n");
  write("b.txt", "keep\n");
  commit_all("base");
  // Read as patterns, "*.txt" would also match base.txt and "[ab].txt" would match b.txt. "-n" and
  // "--all" look like options, ":(glob)x" like pathspec magic, and the quote, backslash, tab and
  // non-ASCII names are ones git may quote when it prints them.
  const std::vector<std::string> names{
      "with space.txt", "q\"uote'.txt", "\xC3\xA9t\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC.txt", "-n", "--all",
      "*.txt",          "[ab].txt",     ":(glob)x",                                          "back\\slash", "tab\there",
  };
  for (const auto& n : names) write(n, "content of " + n + "\n");

  auto info = get_git_info_local(repo());
  for (const auto& n : names) EXPECT_EQ(status_line_of(info, n), "??") << n;

  for (const auto& n : names) {
    SCOPED_TRACE(n);
    ASSERT_TRUE(git_stage_local(repo(), {n}).ok());
    auto after = get_git_info_local(repo());
    EXPECT_EQ(status_line_of(after, n), "A ");
    EXPECT_EQ(after.lists.staged.size(), 1u) << "a glob or option staged more than the one file";
    auto diff = git_diff_local(repo(), n, true);
    ASSERT_TRUE(diff.ok()) << diff.error().to_string();
    EXPECT_NE(diff->find("+content of " + n), std::string::npos);
    // Unstaging at the end of each round is what lets the next round expect exactly one staged
    // file.
    ASSERT_TRUE(git_unstage_local(repo(), {n}).ok());
    EXPECT_EQ(status_line_of(get_git_info_local(repo()), n), "??");
  }
  // Modified tracked files next to glob-like names stay untouched.
  write("b.txt", "changed\n");
  ASSERT_TRUE(git_stage_local(repo(), {"[ab].txt"}).ok());
  // Taken as a glob, "[ab].txt" would have staged this file too and its status would be "M ".
  EXPECT_EQ(status_line_of(get_git_info_local(repo()), "b.txt"), " M");
}

TEST_F(Repository, RenamesAreHandledAsTheirTwoPaths) {
  init();
  write("old name.txt", "same content\n");
  commit_all("base");
  git({"mv", "old name.txt", "new \"name\".txt"});
  auto info = get_git_info_local(repo());
  ASSERT_EQ(info.lists.changed.size(), 1u);
  // A rename is listed as one entry with both names unquoted. The same text is accepted back by
  // the diff and by unstaging, which must split it into the two paths.
  const std::string shown = "old name.txt -> new \"name\".txt";
  EXPECT_EQ(info.lists.changed[0], (ChangedFile{shown, "renamed", "R "}));

  auto diff = git_diff_local(repo(), shown, true);
  ASSERT_TRUE(diff.ok()) << diff.error().to_string();
  // git reports a rename only when it is given both paths; with the new one alone it would show an
  // added file.
  EXPECT_NE(diff->find("rename from old name.txt"), std::string::npos) << *diff;

  ASSERT_TRUE(git_unstage_local(repo(), {shown}).ok());
  auto after = get_git_info_local(repo());
  // Unstaging restores the old path in the index. Its file is gone from the work tree, so it shows
  // as deleted, and the new name becomes untracked.
  EXPECT_EQ(status_line_of(after, "old name.txt"), " D");
  EXPECT_EQ(status_line_of(after, "new \"name\".txt"), "??");

  ASSERT_TRUE(git_stage_local(repo(), {"old name.txt", "new \"name\".txt"}).ok());
  EXPECT_EQ(status_line_of(get_git_info_local(repo()), shown), "R ");
}

TEST_F(Repository, DeletedFilesAndFilesBelowASubfolderProject) {
  init();
  write("gone.txt", "g");
  write("sub/inner.txt", "i");
  commit_all("base");
  fs::remove(fs::path(repo()) / "gone.txt");
  write("sub/inner.txt", "changed");
  // The project may be opened at a subfolder: the status lists paths from the top.
  std::string sub = repo() + "/sub";
  auto info = get_git_info_local(sub);
  EXPECT_EQ(status_line_of(info, "gone.txt"), " D");
  EXPECT_EQ(status_line_of(info, "sub/inner.txt"), " M");
  // The paths still count from the top of the repository. Read relative to the subfolder,
  // "sub/inner.txt" would mean sub/sub/inner.txt. Staging gone.txt records its deletion.
  ASSERT_TRUE(git_stage_local(sub, {"gone.txt", "sub/inner.txt"}).ok());
  auto after = get_git_info_local(sub);
  EXPECT_EQ(status_line_of(after, "gone.txt"), "D ");
  EXPECT_EQ(status_line_of(after, "sub/inner.txt"), "M ");
}

TEST_F(Repository, StagingAnUnknownPathIsGitsError) {
  init();
  auto r = git_stage_local(repo(), {"nope.txt"});
  ASSERT_FALSE(r.ok());
  // rfind with position 0 tests for a prefix. The text after "git error: " is git's own, kept in
  // English by the fixture's LC_ALL=C.
  EXPECT_EQ(r.error().to_string().rfind("git error: fatal: pathspec", 0), 0u) << r.error().to_string();
  EXPECT_NE(r.error().to_string().find("nope.txt"), std::string::npos);
}

TEST_F(Repository, Commits) {
  init();
  write("a.txt", "a");
  git({"add", "a.txt"});
  const std::string message = " keep my spaces \n";
  auto c = git_commit_local(repo(), message);
  ASSERT_TRUE(c.ok()) << c.error().to_string();
  // The reply repeats the message exactly as passed, including the outer spaces and the newline.
  EXPECT_EQ(c->message, message);
  EXPECT_EQ(c->hash, git_run(repo(), {"rev-parse", "--short", "HEAD"}).value());
  EXPECT_EQ(Json(*c).dump(), R"({"hash":")" + c->hash + R"(","message":" keep my spaces \n"})");

  auto nothing = git_commit_local(repo(), "again");
  ASSERT_FALSE(nothing.ok());
  // git prints its "nothing to commit" notice on standard output, not on the error stream, so no
  // text follows the prefix.
  EXPECT_EQ(nothing.error().to_string(), "git error: ");

  // The last one is U+3000, the ideographic space: blank means Unicode white space, not just
  // ASCII.
  for (std::string empty : {"", "   ", " \n\t\n", "\xE3\x80\x80"}) {
    ScopedEnv no_git("PATH", "");  // the check comes before any git
    auto r = git_commit_local(repo(), empty);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().to_string(), "Commit message cannot be empty");
  }
}

// Reading the status must not write the index: the watcher would see its own
// refresh as a change and the page would ask again, for ever.
TEST_F(Repository, ReadingTheStatusLeavesTheIndexAlone) {
  init();
  write("a.txt", "a");
  commit_all("base");
  // A new timestamp with the same content makes a plain `git status` refresh the index.
  fs::last_write_time(fs::path(repo()) / "a.txt", fs::file_time_type::clock::now() + std::chrono::hours(1));
  auto index = fs::path(repo()) / ".git" / "index";
  struct stat before {};
  ASSERT_EQ(stat(index.c_str(), &before), 0);
  auto info = get_git_info_local(repo());
  // Only the timestamp differs, so the file must not be listed as changed.
  EXPECT_TRUE(info.lists.changed.empty());
  struct stat after {};
  ASSERT_EQ(stat(index.c_str(), &after), 0);
  // git replaces the index by renaming a new file over it. The inode would therefore give away a
  // rewrite even if the timestamps happened to match.
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
  EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
  EXPECT_FALSE(fs::exists(fs::path(repo()) / ".git" / "index.lock"));
}

// A work tree whose status git cannot read (here a damaged index) is still a
// repository: the panel shows its branch and last commit, with no changes listed.
TEST_F(Repository, AWorkTreeWhoseStatusFailsStillShowsItsBranch) {
  init();
  write("a.txt", "a");
  commit_all("base");
  write("a.txt", "changed");
  std::ofstream(fs::path(repo()) / ".git" / "index", std::ios::trunc) << "not an index";
  auto info = get_git_info_local(repo());
  ASSERT_TRUE(info.is_git);
  EXPECT_EQ(info.branch, "main");
  EXPECT_EQ(info.commit_message, "base");
  // a.txt was modified before the index was damaged, so a status that worked would have listed it.
  EXPECT_TRUE(info.lists.changed.empty());
}
