#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <utility>

#include "platform/system/engine_env.hpp"
#include "platform/system/fd.hpp"
#include "platform/system/spawn.hpp"
#include "temp_dir.hpp"

namespace talvu::sys {
namespace {

using talvu::testing::TempDir;

void write_file(const std::filesystem::path& path, const std::string& text, mode_t mode) {
  std::ofstream(path) << text;
  ::chmod(path.c_str(), mode);
}

std::string read_all(int fd) {
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return out;
    out.append(buf, static_cast<std::size_t>(n));
  }
}

struct Ran {
  std::string out;
  int status = -1;
};

// Runs `/bin/sh -c script` and returns its standard output and wait status.
Ran run_shell(const std::string& script, SpawnOptions options = {}) {
  auto pipe = open_pipe();
  EXPECT_TRUE(pipe.ok());
  options.path = "/bin/sh";
  options.argv = {"sh", "-c", script};
  options.stdout_fd = pipe->write.get();
  auto pid = spawn(options);
  EXPECT_TRUE(pid.ok());
  if (!pid) return {};
  pipe->write.reset();
  Ran ran;
  ran.out = read_all(pipe->read.get());
  auto status = wait_exit(*pid);
  EXPECT_TRUE(status.ok());
  ran.status = status.ok() ? *status : -1;
  return ran;
}

TEST(FindProgram, SearchesOnlyAbsoluteEntriesInOrder) {
  TempDir dir;
  auto first = dir / "first", second = dir / "second", plain = dir / "plain";
  std::filesystem::create_directories(first);
  std::filesystem::create_directories(second);
  std::filesystem::create_directories(plain);
  write_file(second / "tool", "#!/bin/sh\n", 0755);
  write_file(first / "tool", "not runnable", 0644);         // found first but not executable
  std::filesystem::create_directories(first / "dir-tool");  // a folder is no program
  write_file(plain / "tool", "#!/bin/sh\n", 0755);

  std::string path = first.string() + ":" + second.string();
  EXPECT_EQ(find_program("tool", path, std::nullopt).value_or(""), (second / "tool").string());
  EXPECT_EQ(find_program("tool", first.string() + "/:" + second.string() + "/", std::nullopt).value_or(""),
            (second / "tool").string());

  struct Miss {
    std::string program, search;
  };
  // Empty and relative entries mean a working folder and are never searched, even
  // when the working folder holds the program.
  for (const Miss& m : {Miss{"tool", ""}, Miss{"tool", ":"}, Miss{"tool", "plain"}, Miss{"tool", ".:plain:"},
                        Miss{"dir-tool", first.string()}, Miss{"missing", path}}) {
    auto found = find_program(m.program, m.search, dir.path().string());
    ASSERT_FALSE(found.ok()) << m.program << " on " << m.search;
    EXPECT_EQ(found.error(), "no executable named \"" + m.program + "\" found on PATH");
  }
  EXPECT_FALSE(find_program("", path, std::nullopt).ok());
  EXPECT_FALSE(find_program(std::string("to\0ol", 5), path, std::nullopt).ok());
}

TEST(FindProgram, TakesAPathWithASlashAsWritten) {
  TempDir dir;
  write_file(dir / "run", "#!/bin/sh\n", 0755);
  write_file(dir / "data", "x", 0644);
  EXPECT_EQ(find_program("./run", "/usr/bin", dir.path().string()).value_or(""), dir.path().string() + "/./run");
  EXPECT_EQ(find_program((dir / "run").string(), "", std::nullopt).value_or(""), (dir / "run").string());
  EXPECT_EQ(find_program((dir / "data").string(), "", std::nullopt).error(),
            (dir / "data").string() + ": Permission denied (os error 13)");
  EXPECT_EQ(find_program(dir.path().string() + "/", "", std::nullopt).error(),
            dir.path().string() + "/: Is a directory (os error 21)");
  EXPECT_EQ(find_program((dir / "none").string(), "", std::nullopt).error(),
            (dir / "none").string() + ": No such file or directory (os error 2)");
}

TEST(SearchPath, FallsBackToTheSystemDefault) {
  EXPECT_FALSE(default_search_path().empty());
  EXPECT_NE(default_search_path().find("/bin"), std::string::npos);
  EXPECT_FALSE(own_search_path().empty());
}

TEST(Spawn, PassesArgumentsEnvironmentAndFolder) {
  TempDir dir;
  SpawnOptions options;
  options.env = std::vector<std::string>{"GREETING=hello there", "PATH=/usr/bin:/bin"};
  options.cwd = dir.path().string();
  auto ran = run_shell("printf '%s|%s|%s' \"$GREETING\" \"$(pwd)\" \"$HOME\"", options);
  EXPECT_EQ(ran.out, "hello there|" + std::filesystem::canonical(dir.path()).string() + "|");
  EXPECT_TRUE(WIFEXITED(ran.status) && WEXITSTATUS(ran.status) == 0);
}

TEST(Spawn, ReportsTheExitStatus) {
  auto ran = run_shell("exit 7");
  ASSERT_TRUE(WIFEXITED(ran.status));
  EXPECT_EQ(WEXITSTATUS(ran.status), 7);
}

TEST(Spawn, ReadsNothingFromANullStandardInput) {
  SpawnOptions options;
  options.null_stdin = true;
  EXPECT_EQ(run_shell("cat; echo end", options).out, "end\n");
}

// This process ignores SIGPIPE (as the application does); a child must not inherit
// that, or a pipeline in it would never end when its reader goes away.
TEST(Spawn, StartsTheChildWithDefaultSignals) {
  struct sigaction ignore {
  }, old{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &old);
  auto ran = run_shell("grep SigIgn /proc/self/status");
  ::sigaction(SIGPIPE, &old, nullptr);
  // SIGPIPE is bit 13 of the mask (its bit 12, counting from zero).
  ASSERT_NE(ran.out.find("SigIgn:"), std::string::npos) << ran.out;
  unsigned long long ignored = std::stoull(ran.out.substr(ran.out.find(':') + 1), nullptr, 16);
  EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << ran.out;
}

TEST(Spawn, FailsWithTheErrorNumber) {
  SpawnOptions options;
  options.path = "/nonexistent/program";
  options.argv = {"program"};
  auto pid = spawn(options);
  // glibc reports a failed exec through posix_spawn itself.
  ASSERT_FALSE(pid.ok());
  EXPECT_EQ(pid.error(), ENOENT);

  options.path = "/bin/sh";
  options.argv = {"sh", std::string("a\0b", 3)};
  EXPECT_EQ(spawn(options).error(), EINVAL);
  options.argv = {"sh"};
  options.cwd = "/nonexistent-folder";
  auto in_missing = spawn(options);
  ASSERT_FALSE(in_missing.ok());
  EXPECT_EQ(in_missing.error(), ENOENT);
}

// What the app sets for the web engine's processes never reaches a program started
// for the user: a value the user had comes back, one they did not have is absent.
TEST(EngineEnvironment, ProgramsGetTheUsersValuesBack) {
  ::setenv("TALVU_TEST_USERS", "user's", 1);
  ::unsetenv("TALVU_TEST_ENGINES");
  set_for_engine("TALVU_TEST_USERS", "engine's");
  set_for_engine("TALVU_TEST_ENGINES", "engine's");
  set_for_engine("TALVU_TEST_USERS", "engine's again");
  EXPECT_STREQ(std::getenv("TALVU_TEST_USERS"), "engine's again");
  EXPECT_STREQ(std::getenv("TALVU_TEST_ENGINES"), "engine's");

  auto ran = run_shell("printf '%s|%s' \"$TALVU_TEST_USERS\" \"${TALVU_TEST_ENGINES-absent}\"");
  EXPECT_EQ(ran.out, "user's|absent");
  // Explicit environments are passed as given.
  SpawnOptions options;
  options.env = std::vector<std::string>{"TALVU_TEST_ENGINES=given"};
  EXPECT_EQ(run_shell("printf '%s' \"$TALVU_TEST_ENGINES\"", options).out, "given");
}

TEST(EngineEnvironment, FixesTheAllocatorBoundAndKeepsTheUsersTunables) {
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, "glibc.malloc.mmap_threshold=131072"},
      {"", "glibc.malloc.mmap_threshold=131072"},
      {"glibc.malloc.tcache_count=0", "glibc.malloc.tcache_count=0:glibc.malloc.mmap_threshold=131072"},
      {"glibc.malloc.mmap_threshold=65536:glibc.malloc.arena_max=2", "glibc.malloc.mmap_threshold=65536:glibc.malloc.arena_max=2"},
  };
  for (const auto& [user, expected] : cases)
    EXPECT_EQ(tunables_with_fixed_mmap_threshold(user), expected) << user.value_or("(unset)");
}

TEST(WaitExit, FailsForAProcessThatIsNotOurs) { EXPECT_EQ(wait_exit(1).error(), ECHILD); }

}  // namespace
}  // namespace talvu::sys
