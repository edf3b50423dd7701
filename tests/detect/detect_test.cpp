/*
 * Checks which command line tools are reported as installed, with which version, and how the
 * default shell is chosen. The tool tests put a directory of stub programs on PATH and steer each
 * stub through its STUB_MODE variable. The shell tests feed the choosing function made-up inputs
 * first and then read the real environment.
 */
#include "detect/detect.hpp"

#include <gtest/gtest.h>

#include <set>

#include "platform/pty/process.hpp"
#include "support.hpp"
#include "temp_dir.hpp"

namespace talvu::detect {
namespace {

using namespace std::chrono_literals;

// The stubs come first, so they win over real tools of the same name; the system directories
// supply which, needed to find them.
std::string stub_path() { return testing::kStubDir + ":/usr/bin:/bin"; }

TEST(DetectCliTools, ReportsVersionsFromStandardOutputOnly) {
  testing::ScopedEnv path("PATH", stub_path().c_str());
  testing::ScopedEnv gemini("STUB_MODE_gemini", nullptr);
  testing::ScopedEnv codex("STUB_MODE_codex", "version-stderr");
  testing::ScopedEnv claude("STUB_MODE_claude", "version-fail");
  auto tools = detect_cli_tools();
  ASSERT_EQ(tools.size(), 3u);
  // Being installed and having a version are separate answers: codex in version-stderr mode is
  // installed with an empty version, while claude in version-fail mode still reports 3.1.4.
  EXPECT_EQ(to_wire(tools[0]).dump(),
            R"({"bin":"gemini","installed":true,"name":"Gemini CLI","provider":"google","version":"gemini 1.2.3"})");
  EXPECT_EQ(to_wire(tools[1]).dump(),
            R"({"bin":"codex","installed":true,"name":"Codex CLI","provider":"openai","version":""})");
  EXPECT_EQ(to_wire(tools[2]).dump(),
            R"({"bin":"claude","installed":true,"name":"Claude Code","provider":"anthropic","version":"claude 3.1.4"})");
}

TEST(DetectCliTools, NothingInstalledOrNoWhichMeansNotInstalled) {
  // The first path has no stubs; the second has the stubs but no which to find them with.
  for (const std::string& p : {std::string("/usr/bin:/bin"), testing::kStubDir}) {
    testing::ScopedEnv path("PATH", p.c_str());
    auto tools = detect_cli_tools();
    ASSERT_EQ(tools.size(), 3u);
    const char* order[] = {"gemini", "codex", "claude"};
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(tools[i].bin, order[i]);
      EXPECT_FALSE(tools[i].installed) << p;
      EXPECT_EQ(tools[i].version, "");
    }
  }
}

TEST(DetectCliTools, HangingOrGarbledVersionGivesAnEmptyVersionInBoundedTime) {
  testing::ScopedEnv path("PATH", stub_path().c_str());
  testing::ScopedEnv gemini("STUB_MODE_gemini", "version-hang");
  testing::ScopedEnv codex("STUB_MODE_codex", "version-invalid");
  testing::ScopedEnv claude("STUB_MODE_claude", nullptr);
  ProbeLimits limits;
  // Shortened so the hanging stub is given up quickly; the 4 seconds below leave ample room for a
  // slow machine.
  limits.version = 300ms;
  limits.grace = 100ms;
  auto start = std::chrono::steady_clock::now();
  auto tools = detect_cli_tools(limits);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
  EXPECT_TRUE(tools[0].installed);
  EXPECT_EQ(tools[0].version, "");
  EXPECT_TRUE(tools[1].installed);
  EXPECT_EQ(tools[1].version, "");
  EXPECT_EQ(tools[2].version, "claude 1.2.3");
}

TEST(DetectDefaultShell, PrefersShellThenAccountThenCandidates) {
  struct Case {
    const char* what;
    std::optional<std::string> shell_env;
    std::optional<std::string> account;
    // Stands in for the disk: a path exists only if it is listed here.
    std::set<std::string> existing;
    std::string expected;
  };
  // SHELL is taken without looking at the disk unless it is empty or not valid UTF-8, whereas the
  // account's shell must exist. After that bash comes before sh and zsh before fish, and /bin/sh
  // is the answer even when nothing exists.
  const std::vector<Case> cases = {
      {"SHELL wins", "/usr/bin/fish", "/bin/bash", {"/bin/zsh"}, "/usr/bin/fish"},
      {"SHELL even when missing on disk", "/opt/none", std::nullopt, {}, "/opt/none"},
      {"empty SHELL is unset", "", std::nullopt, {"/bin/bash", "/bin/sh"}, "/bin/bash"},
      {"invalid SHELL is unset", "/bin/\xFF", std::nullopt, {"/bin/sh"}, "/bin/sh"},
      {"account shell", std::nullopt, "/usr/bin/zsh", {"/usr/bin/zsh", "/bin/bash"}, "/usr/bin/zsh"},
      {"account shell missing", std::nullopt, "/usr/bin/zsh", {"/bin/bash", "/bin/sh"}, "/bin/bash"},
      {"candidate order", std::nullopt, std::nullopt, {"/bin/fish", "/bin/zsh"}, "/bin/zsh"},
      {"nothing at all", std::nullopt, std::nullopt, {}, "/bin/sh"},
  };
  for (const auto& c : cases) {
    auto exists = [&](const std::string& p) { return c.existing.count(p) > 0; };
    EXPECT_EQ(choose_default_shell(c.shell_env, c.account, exists), c.expected) << c.what;
  }
}

TEST(DetectDefaultShell, ReadsTheRealEnvironment) {
  {
    testing::ScopedEnv shell("SHELL", "/usr/bin/fish");
    EXPECT_EQ(detect_default_shell(), "/usr/bin/fish");
  }
  testing::ScopedEnv shell("SHELL", nullptr);
  // Where the account names no shell, the expected answer is the first candidate, /bin/bash.
  EXPECT_EQ(detect_default_shell(), pty::account_login_shell().value_or("/bin/bash"));
}

}  // namespace
}  // namespace talvu::detect
