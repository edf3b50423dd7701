/*
 * Runs terminals against real child processes, from spawning through input, output and resizing to
 * the hang-up. The fixture spawns through spawn_terminal() and sends later requests either
 * directly or through the command table, as a page would. What the child prints comes back as
 * events in the recording sink, and the tests wait on those instead of sleeping for a guessed
 * time. Output is bounded by a window, so a test that wants more than one window of it has to
 * acknowledge what it has taken in.
 */
#include "terminal/terminal.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "core/state.hpp"
#include "support.hpp"
#include "temp_dir.hpp"
#include "terminal/commands.hpp"

namespace talvu::terminal {
namespace {

using namespace std::chrono_literals;
using testing::output_of;
using testing::RecordingApp;
using testing::wait_for_output;

class TerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The commands reach the terminals through AppState. It has to hold the same object as the
    // fixture, or a terminal spawned directly would be unknown to invoke().
    state.provide<terminal::TerminalState>(terminals);
    register_commands(table);
  }

  // A failed spawn is recorded without stopping the test; the caller then goes on with an empty
  // id.
  std::string spawn(SpawnRequest request) {
    auto id = spawn_terminal(*terminals, app.sink, request);
    EXPECT_TRUE(id.ok()) << id.error();
    return id.ok() ? *id : "";
  }

  // Runs a shell script written into a folder of its own.
  std::string spawn_script(const std::string& body) {
    // The counter gives each script its own name, so a second one in the same test does not
    // overwrite a file that a running shell may still be reading.
    const auto script = scripts.path() / ("script-" + std::to_string(++script_count));
    // The temporary stream closes at the end of this statement. The script is then fully written
    // and no longer open for writing, which matters because executing a file that is open for
    // writing can fail.
    std::ofstream(script) << "#!/bin/sh\n" << body;
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    return spawn({.command = script.string()});
  }

  // A plain /bin/sh with a prompt we can wait for.
  std::string spawn_sh() { return spawn({.command = "/bin/sh", .env = {{"PS1", "READY$ "}}}); }

  // Call this before closing the terminal: closing takes the id out of the map, and at() throws
  // for an id it does not hold.
  pid_t child_pid(const std::string& id) { return (*terminals->lock())->terminals.at(id)->child()->pid(); }

  // Until the terminal's reader is parked on its output window, polling: from then
  // on it has handed on all it read and reads nothing more until the page
  // acknowledges.
  bool wait_until_held(const std::string& id) {
    // The lock is taken anew on each pass and released before the sleep, so polling does not shut
    // others out of the terminals.
    for (auto end = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < end;) {
      if ((*terminals->lock())->terminals.at(id)->window().waiting() > 0) return true;
      std::this_thread::sleep_for(2ms);
    }
    return false;
  }

  // Calls the registered handler with JSON arguments, so argument checks and the reply's form are
  // tested too. The name must be one that register_commands() added, because the result of find()
  // is used directly.
  Reply invoke(const std::string& name, json args) {
    CommandContext ctx{state, app};
    return table.find(name)->handler(Invocation{name, std::move(args)}, ctx);
  }

  bool wait_exit(const std::string& id) {
    return app.sink->wait_for([&](const auto& evs) { return testing::has_event(evs, "pty-exit", id); });
  }

  // Members are destroyed in reverse order, so the script folder, declared first, outlives the
  // terminals whose children were started from it.
  testing::TempDir scripts;
  int script_count = 0;
  std::shared_ptr<TerminalState> terminals = std::make_shared<TerminalState>();
  AppState state;
  RecordingApp app;
  CommandTable table;
};

TEST_F(TerminalTest, ShellEchoesTypedInputAndRunsIt) {
  auto id = spawn_sh();
  ASSERT_TRUE(wait_for_output(*app.sink, id, "READY$ "));
  // The shell drops the empty quotes when it runs the line. The echoed input therefore reads
  // hel""lo-talvu, and hello-talvu can only come from the command having run.
  ASSERT_TRUE(write_to_pty(*terminals, id, "echo hel\"\"lo-talvu\n").ok());
  ASSERT_TRUE(wait_for_output(*app.sink, id, "\r\nhello-talvu\r\n"));
  EXPECT_NE(output_of(app.sink->events(), id).find("echo hel\"\"lo-talvu"), std::string::npos);
  close_terminal(*terminals, id);
}

TEST_F(TerminalTest, LargeInputWaitsForRoomInsteadOfBeingCut) {
  // Far more than the terminal's own input queue holds: the rest waits in ours until
  // the child reads, and no byte may be lost on the way. Echo is off so that the
  // output is exactly what cat read.
  auto id = spawn_script("stty -echo\necho ready\nexec cat\n");
  ASSERT_TRUE(wait_for_output(*app.sink, id, "ready\r\n"));
  // The terminal turns each \n the child writes into \r\n, so the expected text is one byte per
  // line longer than the input.
  std::string input, expected = "ready\r\n";
  for (int i = 0; i < 2000; ++i) {
    // Each line is 51 bytes plus the digits of its number, newline included, which makes 108890
    // bytes over 2000 lines. The lines must stay short, since the terminal is still in line mode
    // and caps the length of a single line.
    std::string line = "line " + std::to_string(i) + " of the pasted text, padded to be long enough";
    input += line + "\n";
    expected += line + "\r\n";
  }
  ASSERT_TRUE(write_to_pty(*terminals, id, input).ok());
  // More output than one window: taken in as a page would, as it arrives.
  std::size_t acked = 0;
  for (auto end = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < end;) {
    std::size_t seen = output_of(app.sink->events(), id).size();  // ASCII: bytes are units
    if (seen >= expected.size()) break;
    // Acknowledges just what arrived since the last pass, never the total: with 7 units seen and
    // then 4103, the lengths are 7 and 4096. If the wait below runs out with nothing new, the next
    // length is 0.
    ASSERT_TRUE(invoke("acknowledge_pty_output", {{"id", id}, {"length", seen - acked}}).ok());
    acked = seen;
    (void)app.sink->wait_for([&](const auto& evs) { return output_of(evs, id).size() > seen; }, 1s);
  }
  EXPECT_EQ(output_of(app.sink->events(), id), expected);
  close_terminal(*terminals, id);
}

TEST_F(TerminalTest, ResizeChangesWhatTheChildSees) {
  auto id = spawn_sh();
  ASSERT_TRUE(wait_for_output(*app.sink, id, "READY$ "));
  ASSERT_TRUE(write_to_pty(*terminals, id, "stty size\n").ok());
  // The spawn request named no size, so this is the default. stty prints rows before columns,
  // which is why 132 columns by 40 rows reads back as "40 132" below.
  ASSERT_TRUE(wait_for_output(*app.sink, id, "24 80\r\n"));
  auto r = invoke("resize_pty", {{"id", id}, {"cols", 132}, {"rows", 40}});
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r.value().is_null());
  ASSERT_TRUE(write_to_pty(*terminals, id, "stty size\n").ok());
  EXPECT_TRUE(wait_for_output(*app.sink, id, "40 132\r\n")) << output_of(app.sink->events(), id);
  close_terminal(*terminals, id);
}

TEST_F(TerminalTest, ChildGetsTheTerminalEnvironmentAndFallsBackToHome) {
  testing::TempDir home;
  testing::ScopedEnv env_home("HOME", home.path().c_str());
  // The command is given by name only, so print-env has to be found through this PATH.
  testing::ScopedEnv env_path("PATH", (testing::kStubDir + ":/usr/bin:/bin").c_str());
  // Set in the parent to show that the child gets the terminal's own value and not the inherited
  // one.
  testing::ScopedEnv env_term("TERM_PROGRAM", "SomethingElse");
  auto id = spawn({.command = "print-env",
                   .cwd = "/nonexistent/dir",
                   .env = {{"TERM", "dumb"}, {"EXTRA", "a b=c"}}});
  // The variables are parsed only after the exit event, when the child can print nothing more.
  ASSERT_TRUE(wait_exit(id));
  std::map<std::string, std::string> vars;
  std::istringstream in(output_of(app.sink->events(), id));
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Splits at the first '=' only, so "EXTRA=a b=c" gives the value "a b=c". Lines without one
    // are skipped, and emplace() keeps the first value if a name comes twice.
    auto eq = line.find('=');
    if (eq != std::string::npos) vars.emplace(line.substr(0, eq), line.substr(eq + 1));
  }
  // The requested folder does not exist, so the child starts in HOME. The working directory is
  // compared with symbolic links resolved, whereas HOME itself is compared as it was set.
  EXPECT_EQ(vars["cwd"], std::filesystem::canonical(home.path()).string());
  EXPECT_EQ(vars["TERM_PROGRAM"], "Talvu");
  EXPECT_EQ(vars["TERM_PROGRAM_VERSION"], "0.5.5");
  EXPECT_EQ(vars["TERM"], "dumb");
  EXPECT_EQ(vars["COLORTERM"], "truecolor");
  EXPECT_EQ(vars["BASH_SILENCE_DEPRECATION_WARNING"], "1");
  EXPECT_EQ(vars["HOME"], home.path().string());
  EXPECT_EQ(vars["PATH"], testing::kStubDir + ":/usr/bin:/bin");
  EXPECT_EQ(vars["SHELL"], pty::account_shell());
  EXPECT_EQ(vars["EXTRA"], "a b=c");
}

TEST_F(TerminalTest, StartsInTheRequestedDirectory) {
  testing::TempDir dir;
  testing::ScopedEnv env_path("PATH", (testing::kStubDir + ":/usr/bin:/bin").c_str());
  auto id = spawn({.command = "print-env", .cwd = dir.path().string()});
  ASSERT_TRUE(wait_exit(id));
  EXPECT_NE(output_of(app.sink->events(), id).find("cwd=" + std::filesystem::canonical(dir.path()).string() + "\r\n"),
            std::string::npos);
}

TEST_F(TerminalTest, IdsCountUpAndFailuresConsumeNone) {
  auto first = spawn({.command = "true"});
  EXPECT_EQ(first, "term-0");
  // Three spawns fail here: a missing path, a name not found in PATH and a variable name
  // containing '='. If failures used up ids, the next success would be term-4 instead of term-1.
  auto failed = spawn_terminal(*terminals, app.sink, {.command = "/nonexistent/program --flag"});
  ASSERT_FALSE(failed.ok());
  // rfind() with position 0 matches only at the start, so this is a prefix check that leaves the
  // rest of the message open.
  EXPECT_EQ(failed.error().rfind("Failed to spawn: /nonexistent/program", 0), 0u) << failed.error();
  auto missing = spawn_terminal(*terminals, app.sink, {.command = "talvu-no-such-tool"});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().rfind("Failed to spawn: ", 0), 0u);
  auto bad_env = spawn_terminal(*terminals, app.sink, {.command = "true", .env = {{"A=B", "x"}}});
  ASSERT_FALSE(bad_env.ok());
  EXPECT_EQ(spawn({.command = "true"}), "term-1");
  // The command draws from the same counter as the direct call, hence term-2.
  auto via_command = invoke("spawn_terminal", {{"command", "true"}});
  ASSERT_TRUE(via_command.ok()) << via_command.error();
  EXPECT_EQ(via_command.value(), "term-2");
}

TEST_F(TerminalTest, ChildThatEndsAtOnceStillReportsExitAndStaysUntilClosed) {
  auto id = spawn({.command = "true"});
  // The child may have ended already, but its session stays in the map until closed, so the pid
  // can still be read.
  pid_t pid = child_pid(id);
  ASSERT_TRUE(wait_exit(id));
  EXPECT_TRUE(testing::wait_until_gone(pid));  // reaped without anyone closing it
  EXPECT_EQ((*terminals->lock())->terminals.count(id), 1u);
  // A finished session still takes writes and resizes quietly.
  EXPECT_TRUE(invoke("write_to_pty", {{"id", id}, {"data", "x"}}).ok());
  EXPECT_TRUE(invoke("resize_pty", {{"id", id}, {"cols", 10}, {"rows", 10}}).ok());
  auto r = invoke("close_terminal", {{"id", id}});
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r.value().is_null());
  EXPECT_TRUE((*terminals->lock())->terminals.empty());
}

TEST_F(TerminalTest, UnknownIdsAreIgnoredAndBadSizesRejected) {
  for (const char* name : {"write_to_pty", "resize_pty", "close_terminal", "acknowledge_pty_output"}) {
    // One object carries the fields of all four commands, so each is also handed some that it does
    // not need.
    auto r = invoke(name, {{"id", "term-99"}, {"data", "x"}, {"cols", 1}, {"rows", 1}, {"length", 1}});
    ASSERT_TRUE(r.ok()) << name;
    EXPECT_TRUE(r.value().is_null()) << name;
  }
  // 65536 is one past the largest unsigned 16-bit value; the others are a negative number and a
  // string. No terminal exists in this test and an unknown id alone would be accepted, so the
  // refusal must come from checking the arguments.
  for (json cols : {json::parse("65536"), json::parse("-1"), json::parse("\"80\"")}) {
    auto r = invoke("resize_pty", {{"id", "term-0"}, {"cols", cols}, {"rows", 24}});
    EXPECT_FALSE(r.ok()) << cols.dump();
  }
}

TEST_F(TerminalTest, AFloodWaitsForThePageToCatchUpAndAHangUpStillEndsIt) {
  auto id = spawn_sh();
  ASSERT_TRUE(wait_for_output(*app.sink, id, "READY$ "));
  auto sent = [&] { return output_of(app.sink->events(), id).size(); };  // ASCII: bytes are units
  // The prompt is acknowledged before the flood starts, so that the amounts measured below count
  // from an empty window.
  std::size_t acked = sent();
  ASSERT_TRUE(invoke("acknowledge_pty_output", {{"id", id}, {"length", acked}}).ok());
  ASSERT_TRUE(write_to_pty(*terminals, id, "yes talvu-flood\n").ok());
  // Without acknowledgements the output stops about one window past the last one.
  const std::size_t bound = OutputWindow::kDefaultLimit + 64 * 1024;
  ASSERT_TRUE(wait_for_output(*app.sink, id, "talvu-flood"));
  ASSERT_TRUE(wait_until_held(id));
  // Measured only once the reader is parked. Before that the count could still grow between the
  // two comparisons.
  std::size_t held = sent();
  EXPECT_LE(held - acked, bound);
  EXPECT_GE(held - acked, OutputWindow::kDefaultLimit);
  // Taking it in lets the next window through.
  ASSERT_TRUE(invoke("acknowledge_pty_output", {{"id", id}, {"length", held - acked}}).ok());
  ASSERT_TRUE(app.sink->wait_for([&](const auto& evs) { return output_of(evs, id).size() > held; }));
  // The child would go on printing for ever, and nothing acknowledges the new output, so the
  // reader may well be parked again. Closing has to wake it, or the exit event would not come.
  pid_t pid = child_pid(id);
  close_terminal(*terminals, id);
  EXPECT_TRUE(wait_exit(id));
  EXPECT_TRUE(testing::wait_until_gone(pid));
}

TEST_F(TerminalTest, APageThatNeverAcknowledgesGetsOneWindowAndThenNothing) {
  auto id = spawn({.command = "yes talvu-flood"});
  ASSERT_TRUE(wait_for_output(*app.sink, id, "talvu-flood"));
  auto sent = [&] { return output_of(app.sink->events(), id).size(); };  // ASCII: bytes are units
  ASSERT_TRUE(wait_until_held(id));
  // Nothing was acknowledged here, not even a prompt, so the whole output counts against the
  // window.
  std::size_t held = sent();
  EXPECT_GE(held, OutputWindow::kDefaultLimit);
  EXPECT_LE(held, OutputWindow::kDefaultLimit + 64 * 1024);
  // A page that does not answer is never given up on: the window's wait has no
  // deadline and time alone never makes room (the window's own tests), so only the
  // acknowledgement lets more through.
  ASSERT_TRUE(invoke("acknowledge_pty_output", {{"id", id}, {"length", held}}).ok());
  ASSERT_TRUE(app.sink->wait_for([&](const auto& evs) { return output_of(evs, id).size() > held; }));
  close_terminal(*terminals, id);
  EXPECT_TRUE(wait_exit(id));
}

TEST_F(TerminalTest, InputForAChildThatDoesNotReadWaitsWithoutHoldingTheCaller) {
  // Raw mode and no reading for a while: the terminal takes a few kilobytes, the
  // rest waits in the terminal's queue.
  auto id = spawn_script("stty raw -echo\necho READY\nsleep 1\nhead -c 200000 | tail -c 20\necho\necho DONE\n");
  // READY is printed after stty, so raw mode is already on when the input is sent. Input without a
  // newline then reaches the child, and a \n in the output gets no \r before it.
  ASSERT_TRUE(wait_for_output(*app.sink, id, "READY"));
  // head in the script takes exactly 200000 bytes: 199980 times 'a' and the 20 characters that
  // tail then prints. If a byte were lost, head would keep waiting and DONE would not appear.
  std::string input(200000 - 20, 'a');
  input += "0123456789abcdefghij";
  // The child sleeps for a second before it reads, so a write that waited for it would go well
  // past the 100 ms allowed.
  auto start = std::chrono::steady_clock::now();
  auto r = invoke("write_to_pty", {{"id", id}, {"data", input}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 100ms);
  // More than the queue holds is refused whole, and the page hears of it.
  r = invoke("write_to_pty", {{"id", id}, {"data", std::string(pty::InputQueue::kDefaultLimit, 'b')}});
  // The second write is as large as the whole queue, and most of the first still sits in it, so
  // the two cannot fit together.
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("Terminal input is full", 0), 0u) << r.error();
  // Another terminal answers meanwhile.
  auto other = spawn_sh();
  ASSERT_TRUE(wait_for_output(*app.sink, other, "READY$ "));
  // The echoed line shows the unevaluated sum, so free-8 proves that this shell really ran the
  // command while the first one was stuck.
  ASSERT_TRUE(write_to_pty(*terminals, other, "echo free-$((4+4))\n").ok());
  EXPECT_TRUE(wait_for_output(*app.sink, other, "free-8"));
  // Once the child reads, it gets every byte in order.
  EXPECT_TRUE(wait_for_output(*app.sink, id, "0123456789abcdefghij\nDONE")) << output_of(app.sink->events(), id);
  close_terminal(*terminals, id);
  close_terminal(*terminals, other);
}

TEST_F(TerminalTest, ClosingHangsUpWithoutRunningAHalfTypedCommand) {
  for (const char* shell : {"/bin/sh", "/bin/bash --norc --noprofile"}) {
    testing::TempDir dir;
    const auto marker = dir / "must-not-exist";
    auto id = spawn({.command = shell, .env = {{"PS1", "READY$ "}}});
    ASSERT_TRUE(wait_for_output(*app.sink, id, "READY$ ")) << shell;
    pid_t pid = child_pid(id);
    // No newline is sent, so the command stays on the shell's input line. The hang-up must not act
    // like the Enter key.
    ASSERT_TRUE(write_to_pty(*terminals, id, "touch " + marker.string()).ok());
    // Waiting for the echo makes sure the text has reached the terminal before it is closed.
    ASSERT_TRUE(wait_for_output(*app.sink, id, marker.string())) << shell;
    close_terminal(*terminals, id);
    EXPECT_TRUE(testing::wait_until_gone(pid)) << shell;
    EXPECT_TRUE(wait_exit(id)) << shell;
    // Checked after the shell is gone, so that it can no longer create the file behind the test's
    // back.
    EXPECT_FALSE(std::filesystem::exists(marker)) << shell;
  }
}

TEST_F(TerminalTest, ClosingEndsTheWholeJobAndLeavesNoZombies) {
  // A shell with a foreground job: the hang-up reaches the job too.
  auto id = spawn_sh();
  ASSERT_TRUE(wait_for_output(*app.sink, id, "READY$ "));
  pid_t pid = child_pid(id);
  // Both sleeps far outlast the five seconds that wait_until_gone() allows, so the jobs running
  // out cannot be what ends the shell.
  ASSERT_TRUE(write_to_pty(*terminals, id, "sleep 300 & echo bg=$!; sleep 301\n").ok());
  ASSERT_TRUE(wait_for_output(*app.sink, id, "bg="));
  close_terminal(*terminals, id);
  EXPECT_TRUE(testing::wait_until_gone(pid));
}

TEST_F(TerminalTest, NoDescriptorLeaksIntoChildren) {
  // F_DUPFD gives the lowest free descriptor from 100 up and leaves close-on-exec off. A child
  // would inherit it unless the spawn itself prevents that.
  int stray = ::fcntl(::open("/dev/null", O_RDONLY), F_DUPFD, 100);
  ASSERT_GE(stray, 100);
  auto other = spawn({.command = "cat"});  // its master must not reach the next child
  auto id = spawn({.command = "ls /proc/self/fd"});
  ASSERT_TRUE(wait_exit(id));
  ::close(stray);
  // A set, because ls may print the numbers in several columns and in its own order.
  std::set<int> fds;
  std::istringstream in(output_of(app.sink->events(), id));
  int n;
  while (in >> n) fds.insert(n);
  // 0, 1 and 2 are the standard streams, and 3 is the one ls opens to list the directory. A leaked
  // descriptor would show up as an extra number.
  EXPECT_EQ(fds, (std::set<int>{0, 1, 2, 3}));
  close_terminal(*terminals, other);
}

TEST_F(TerminalTest, ReportsLocalServerPortsAfterTheOutput) {
  auto id = spawn_sh();
  ASSERT_TRUE(wait_for_output(*app.sink, id, "READY$ "));
  // The port is wrapped in escape sequences for bold text, so it directly follows the colon only
  // once they are removed. The shell's echo of this line shows them as plain backslash text;
  // printf produces the real ones.
  ASSERT_TRUE(write_to_pty(*terminals, id, "printf 'Local: http://localhost:\\033[1m5173\\033[0m/\\n'\n").ok());
  ASSERT_TRUE(app.sink->wait_for_event("port-detected"));
  auto events = app.sink->events();
  std::size_t output_at = 0, port_at = 0;
  // Stops at the first port event, which leaves output_at at the last output recorded before it.
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (events[i].name == "port-detected") {
      port_at = i;
      // Comparing the dumped text also catches extra fields, and it shows that the URL is free of
      // escape sequences and of the trailing slash.
      EXPECT_EQ(events[i].payload.dump(), "{\"id\":\"" + id + "\",\"port\":5173,\"url\":\"http://localhost:5173\"}");
      break;
    }
    if (events[i].name == "pty-output") output_at = i;
  }
  EXPECT_LT(output_at, port_at);
  EXPECT_NE(output_of(events, id).find("localhost:\x1b[1m5173"), std::string::npos);  // kept in the output
  close_terminal(*terminals, id);
}

TEST_F(TerminalTest, MultibyteCharactersSplitAcrossWritesArriveWhole) {
  // The command line has no quoting, so the writes come from a script file.
  testing::TempDir dir;
  const auto script = dir / "split";
  {
    // The octal bytes 342, 202 and 254 are E2 82 AC, the UTF-8 form of the euro sign. The pause
    // lets the first byte be read alone, so it has to be held back until the other two arrive.
    std::ofstream(script) << "#!/bin/sh\nprintf '\\342'\nsleep 0.2\nprintf '\\202\\254 end\\n'\n";
  }
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  auto split = spawn({.command = script.string()});
  ASSERT_TRUE(wait_exit(split));
  auto text = output_of(app.sink->events(), split);
  EXPECT_EQ(text, "\xE2\x82\xAC end\r\n");
}

}  // namespace
}  // namespace talvu::terminal
