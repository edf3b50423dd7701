#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <sstream>

#include "platform/pty/process.hpp"
#include "platform/pty/pty.hpp"
#include "platform/system/engine_env.hpp"

namespace talvu::pty {
namespace {

using namespace std::chrono_literals;

Command command(std::string program, std::vector<std::string> args) {
  Command c;
  c.program = std::move(program);
  c.args = std::move(args);
  c.env = Environment::inherited();
  return c;
}

std::set<int> numbers_in(const std::string& text) {
  std::set<int> out;
  std::istringstream in(text);
  int n;
  while (in >> n) out.insert(n);
  return out;
}

std::string status_line(const std::string& status, const std::string& key) {
  std::istringstream in(status);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key + ":", 0) == 0) return line.substr(key.size() + 1);
  return "";
}

TEST(Environment, InheritsTheUsersValuesNotTheEngines) {
  ::setenv("TALVU_TEST_PTY_USERS", "user's", 1);
  ::unsetenv("TALVU_TEST_PTY_ENGINES");
  sys::set_for_engine("TALVU_TEST_PTY_USERS", "engine's");
  sys::set_for_engine("TALVU_TEST_PTY_ENGINES", "engine's");
  auto env = Environment::inherited();
  EXPECT_EQ(env.get("TALVU_TEST_PTY_USERS"), "user's");
  EXPECT_EQ(env.get("TALVU_TEST_PTY_ENGINES"), std::nullopt);
  EXPECT_TRUE(env.get("PATH").has_value());
}

TEST(RunCaptured, CapturesOutputErrorAndExitCode) {
  auto r = run_captured(command("/bin/sh", {"-c", "echo out; echo err >&2; exit 3"}), 5s, 200ms);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(r->exited);
  EXPECT_EQ(r->exit_code, 3);
  EXPECT_EQ(r->out, "out\n");
  EXPECT_EQ(r->err, "err\n");
}

TEST(RunCaptured, EndsAChildThatOutlivesItsLimit) {
  auto start = std::chrono::steady_clock::now();
  auto r = run_captured(command("/bin/sh", {"-c", "trap '' TERM HUP; echo started; while :; do sleep 1; done"}), 300ms,
                        200ms);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_FALSE(r->exited);
  EXPECT_EQ(r->out, "started\n");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

TEST(RunCaptured, ReportsAProgramThatCannotBeFound) {
  auto r = run_captured(command("talvu-no-such-program", {}), 1s, 100ms);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("talvu-no-such-program"), std::string::npos);
}

TEST(Spawn, ChildrenInheritNoDescriptorsAndNoIgnoredOrBlockedSignals) {
  // A descriptor opened without close-on-exec elsewhere in the process, an ignored
  // SIGPIPE and a blocked signal must all stay out of the child.
  int stray = ::fcntl(::open("/dev/null", O_RDONLY), F_DUPFD, 100);
  ASSERT_GE(stray, 100);
  auto old_pipe = ::signal(SIGPIPE, SIG_IGN);
  sigset_t usr1, old_mask;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  ::pthread_sigmask(SIG_BLOCK, &usr1, &old_mask);

  auto fds = run_captured(command("ls", {"/proc/self/fd"}), 5s, 200ms);
  auto status = run_captured(command("cat", {"/proc/self/status"}), 5s, 200ms);

  ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  ::signal(SIGPIPE, old_pipe);
  ::close(stray);

  ASSERT_TRUE(fds.ok()) << fds.error();
  // 0-2 and the directory ls itself reads.
  EXPECT_EQ(numbers_in(fds->out), (std::set<int>{0, 1, 2, 3}));
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(status_line(status->out, "SigIgn"), "\t0000000000000000");
  EXPECT_EQ(status_line(status->out, "SigBlk"), "\t0000000000000000");
}

TEST(Spawn, ChildLeadsItsOwnSessionOnTheTerminal) {
  auto pair = open_pty({24, 80});
  ASSERT_TRUE(pair.ok()) << pair.error();
  auto child = spawn_in_terminal(command("/bin/sh", {"-c", "ps -o pid=,sid=,tty= -p $$; tty"}), pair->child);
  ASSERT_TRUE(child.ok()) << child.error();
  pair->child.reset();
  auto stop = sys::StopSignal::create();
  ASSERT_TRUE(stop.ok());
  auto reader = pair->master.reader(*stop);
  ASSERT_TRUE(reader.ok());
  std::string out;
  char buf[4096];
  while (true) {
    auto r = reader->read(buf, sizeof buf);
    if (r.outcome != Reader::Outcome::Data) break;
    out.append(buf, r.size);
  }
  EXPECT_TRUE((*child)->wait_for(5s));
  std::istringstream in(out);
  int pid = 0, sid = 0;
  std::string tty, tty_path;
  in >> pid >> sid >> tty >> tty_path;
  EXPECT_EQ(pid, (*child)->pid());
  EXPECT_EQ(sid, pid);
  EXPECT_EQ("/dev/" + tty, tty_path);
}

TEST(Spawn, ReapsOnceAndNeverSignalsAReapedChild) {
  auto c = run_captured(command("true", {}), 5s, 100ms);
  ASSERT_TRUE(c.ok());
  EXPECT_TRUE(c->exited);
  EXPECT_EQ(c->exit_code, 0);

  auto piped = spawn_with_pipes(command("true", {}));
  ASSERT_TRUE(piped.ok());
  auto& child = *piped->process;
  EXPECT_TRUE(child.wait_for(5s));
  EXPECT_TRUE(child.try_reap());
  child.signal_group(SIGKILL);  // a no-op now
  ASSERT_TRUE(child.status().has_value());
  EXPECT_TRUE(WIFEXITED(*child.status()));
}

}  // namespace
}  // namespace talvu::pty
