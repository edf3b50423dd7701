/*
 * Checks the steps from a typed command to a child process. First the command text is resolved to
 * a program, arguments and label, with the shell taken from the caller, the environment or the
 * account. Then a program name is looked up on a search path, and last the child's environment and
 * working directory are worked out. Temporary directories and variables set for one test stand in
 * for the user's own.
 */
#include "terminal/resolve.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>

#include "platform/pty/process.hpp"
#include "platform/system/spawn.hpp"
#include "temp_dir.hpp"

namespace talvu::terminal {
namespace {

// The returned function holds its own copy of the map, so it may outlive the argument. A name that
// is not in the map gives nullopt, while one set to an empty string gives that string; the shell
// fallback is tested with both.
EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

// The first two fields are the input, the rest the expected result. A shell of nullopt means that
// the caller names none.
struct Case {
  const char* command;
  std::optional<std::string> shell;
  std::string program;
  std::vector<std::string> args;
  std::string label;
};

TEST(ResolveCommand, KeywordsToolsAndWords) {
  auto env = env_of({{"SHELL", "/usr/bin/fish"}});
  // Blank text and the shell keywords all lead to the caller's shell or else SHELL, so zsh gives
  // fish here. The product labels need the exact bare name: Claude and claude --continue are
  // labelled by the program's last path part instead. Words are split at white space alone, so
  // quotes stay in the arguments and 'a b' becomes two.
  const std::vector<Case> cases = {
      {"", std::nullopt, "/usr/bin/fish", {}, "fish"},
      {"   ", std::nullopt, "/usr/bin/fish", {}, "fish"},
      {"zsh", std::nullopt, "/usr/bin/fish", {}, "fish"},
      {"bash", std::string("/bin/dash"), "/bin/dash", {}, "dash"},
      {"shell", std::string(""), "/usr/bin/fish", {}, "fish"},  // empty shell counts as absent
      {" claude ", std::nullopt, "claude", {}, "Claude Code"},
      {"codex", std::nullopt, "codex", {}, "Codex CLI"},
      {"gemini", std::nullopt, "gemini", {}, "Gemini CLI"},
      {"Claude", std::nullopt, "Claude", {}, "Claude"},
      {"claude --continue", std::nullopt, "claude", {"--continue"}, "claude"},
      {"npm run  dev", std::nullopt, "npm", {"run", "dev"}, "npm"},
      {"echo 'a b'", std::nullopt, "echo", {"'a", "b'"}, "echo"},
      {"/usr/local/bin/node server.js", std::nullopt, "/usr/local/bin/node", {"server.js"}, "node"},
      {"./run.sh", std::nullopt, "./run.sh", {}, "run.sh"},
      {"dir/", std::nullopt, "dir/", {}, ""},
      // No-break and ideographic spaces are white space too.
      {"\xC2\xA0npm\xE3\x80\x80run\xC2\xA0", std::nullopt, "npm", {"run"}, "npm"},
  };
  for (const auto& c : cases) {
    auto r = resolve_command(c.command, c.shell, env);
    EXPECT_EQ(r.program, c.program) << c.command;
    EXPECT_EQ(r.args, c.args) << c.command;
    EXPECT_EQ(r.label, c.label) << c.command;
  }
}

TEST(ResolveCommand, MissingShellFallsBackToTheAccountShell) {
  const std::string account = pty::account_shell();
  EXPECT_EQ(resolve_command("", std::nullopt, env_of({})).program, account);
  EXPECT_EQ(resolve_command("", std::nullopt, env_of({{"SHELL", ""}})).program, account);
  // The byte FF cannot occur in UTF-8, and a SHELL holding it is passed over like an empty one.
  EXPECT_EQ(resolve_command("", std::nullopt, env_of({{"SHELL", "/bin/\xFF"}})).program, account);
  EXPECT_TRUE(sys::is_executable_file(account));
}

TEST(FindProgram, BareNamesSearchPathOnlyNeverTheWorkingDirectory) {
  testing::TempDir dir;
  auto make_exe = [](const std::filesystem::path& p) {
    std::ofstream(p) << "#!/bin/sh\n";
    ::chmod(p.c_str(), 0755);
  };
  std::filesystem::create_directories(dir / "bin");
  std::filesystem::create_directories(dir / "project");
  // The same name exists in both directories, so the path that comes back shows which one was
  // searched.
  make_exe(dir / "project" / "tool");
  make_exe(dir / "bin" / "tool");
  std::ofstream(dir / "bin" / "plain") << "not executable";

  const std::string project = (dir / "project").string();
  const std::string bin = (dir / "bin").string();

  // A program planted in the project is not picked over the one on PATH...
  auto found = sys::find_program("tool", "/nonexistent:" + bin, project);
  ASSERT_TRUE(found.ok()) << found.error();
  EXPECT_EQ(*found, bin + "/tool");
  // ...and not at all when PATH has none, nor through empty or relative entries.
  EXPECT_FALSE(sys::find_program("tool", "/nonexistent", project).ok());
  // From this working directory the entry project would lead to the executable project/tool, so
  // following relative entries would make the lookup succeed.
  EXPECT_FALSE(sys::find_program("tool", ":.:project", dir.path().string()).ok());
  // Files that are not executable are passed over.
  EXPECT_FALSE(sys::find_program("plain", bin, std::nullopt).ok());
  // Paths with a slash are used as written, relative ones from the working directory.
  EXPECT_EQ(sys::find_program("./tool", "", project).value_or(""), project + "/./tool");
  EXPECT_EQ(sys::find_program(bin + "/tool", "", std::nullopt).value_or(""), bin + "/tool");
  auto not_exec = sys::find_program(bin + "/plain", "", std::nullopt);
  ASSERT_FALSE(not_exec.ok());
  // The error has to give the reason, not just report that the lookup failed.
  EXPECT_NE(not_exec.error().find("Permission denied"), std::string::npos) << not_exec.error();
  EXPECT_FALSE(sys::find_program("", bin, std::nullopt).ok());
}

}  // namespace
}  // namespace talvu::terminal

namespace talvu::terminal {
namespace {

TEST(DescribeChild, ToolRunsGetNeitherTheBashVariableNorCallerPairs) {
  testing::ScopedEnv silence("BASH_SILENCE_DEPRECATION_WARNING", nullptr);
  ResolvedProgram p{"claude", {}, "Claude Code"};
  // Both kinds get the same TERM pair from the caller. The tool run still ends up with
  // xterm-256color, while the terminal below takes dumb.
  auto run = describe_child(p, ChildKind::ToolRun, std::nullopt, {{"TERM", "dumb"}});
  EXPECT_EQ(run.env.get("TERM"), "xterm-256color");
  EXPECT_EQ(run.env.get("BASH_SILENCE_DEPRECATION_WARNING"), std::nullopt);
  EXPECT_EQ(run.env.get("TERM_PROGRAM"), "Talvu");
  auto term = describe_child(p, ChildKind::Terminal, std::nullopt, {{"TERM", "dumb"}, {"SHELL", "/x"}});
  EXPECT_EQ(term.env.get("TERM"), "dumb");
  EXPECT_EQ(term.env.get("SHELL"), "/x");
  EXPECT_EQ(term.env.get("BASH_SILENCE_DEPRECATION_WARNING"), "1");
}

TEST(DescribeChild, WorkingDirectoryFallsBackToHome) {
  testing::TempDir home, file_dir;
  // HOME points to a directory of its own, so a fallback cannot be confused with the requested
  // path. It is declared after home and so is restored before that directory is removed.
  testing::ScopedEnv env_home("HOME", home.path().c_str());
  std::ofstream(file_dir / "file") << "x";
  ResolvedProgram p{"/bin/sh", {}, "sh"};
  EXPECT_EQ(describe_child(p, ChildKind::Terminal, file_dir.path().string()).cwd, file_dir.path().string());
  // A path that exists but is a regular file falls back to home, just as an empty or absent one
  // does.
  EXPECT_EQ(describe_child(p, ChildKind::Terminal, (file_dir / "file").string()).cwd, home.path().string());
  EXPECT_EQ(describe_child(p, ChildKind::Terminal, std::string("")).cwd, home.path().string());
  EXPECT_EQ(describe_child(p, ChildKind::Terminal, std::nullopt).cwd, home.path().string());
}

}  // namespace
}  // namespace talvu::terminal
