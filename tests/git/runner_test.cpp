#include <gtest/gtest.h>
#include <signal.h>

#include "git_fixture.hpp"

using namespace talvu;
using namespace talvu::git;
using talvu::testing::GitRepoTest;
using talvu::testing::ScopedEnv;

using Runner = GitRepoTest;

TEST_F(Runner, StartFailuresAndExitFailuresHaveTheirTexts) {
  auto missing = git_run((root() / "missing").string(), {"status"});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().to_string(), "Failed to run git: No such file or directory (os error 2)");

  auto failing = git_run(repo(), {"rev-parse", "--verify", "no-such-ref"});  // repo() is not a repository yet
  ASSERT_FALSE(failing.ok());
  EXPECT_EQ(failing.error().to_string().rfind("git error: fatal: not a git repository", 0), 0u)
      << failing.error().to_string();
  EXPECT_NE(failing.error().to_string().back(), '\n');

  {
    ScopedEnv no_path("PATH", "");
    auto no_git = git_run(repo(), {"--version"});
    ASSERT_FALSE(no_git.ok());
    EXPECT_EQ(no_git.error().to_string(), "Failed to run git: No such file or directory (os error 2)");
    EXPECT_FALSE(git_try(repo(), {"--version"}));
  }
}

TEST_F(Runner, OutputIsTrimmedAndArgumentsNeedNoQuoting) {
  init();
  write("it's \"quoted\" $HOME.txt", "x");
  auto out = git_run(repo(), {"ls-files", "--others", "-z", "--", "it's \"quoted\" $HOME.txt"});
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(*out, std::string("it's \"quoted\" $HOME.txt\0", 24));
  EXPECT_EQ(git_try(repo(), {"rev-parse", "--is-inside-work-tree"}), "true");
  EXPECT_EQ(git_try(repo(), {"rev-parse", "--verify", "HEAD"}), std::nullopt);
}

TEST_F(Runner, TryRejectsOutputThatIsNotUtf8WhileRunReplacesIt) {
  init();
  write("a", "a");
  commit_raw_message("caf\xe9");
  EXPECT_EQ(git_try(repo(), {"log", "-1", "--pretty=%s"}), std::nullopt);
  EXPECT_EQ(git_run(repo(), {"log", "-1", "--pretty=%s"}).value(), "caf\xEF\xBF\xBD");
}

// The process ignores SIGPIPE and may block signals on its threads; git must start
// with neither, or a pager-less `git log | head`-style early close would hang it.
TEST_F(Runner, ChildStartsWithDefaultSignals) {
  init();
  signal(SIGPIPE, SIG_IGN);
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &block, &old);
  // git runs a shell alias here only to let the child report what it inherited.
  auto out = git_run(repo(), {"-c", "alias.sig=!grep -E '^(SigBlk|SigIgn)' /proc/self/status", "sig"});
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  signal(SIGPIPE, SIG_DFL);
  ASSERT_TRUE(out.ok()) << out.error().to_string();
  EXPECT_NE(out->find("SigBlk:\t0000000000000000"), std::string::npos) << *out;
  // Bit 13 (SIGPIPE) must not be ignored.
  auto ign = out->substr(out->find("SigIgn:\t") + 8, 16);
  EXPECT_EQ(std::stoull(ign, nullptr, 16) & (1ull << (SIGPIPE - 1)), 0u) << *out;
}
