// Dev servers as real child processes: sh scripts and a Python HTTP server.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <filesystem>
#include <thread>

#include "core/app_handle.hpp"
#include "core/command.hpp"
#include "core/state.hpp"
#include "devserver/manager.hpp"
#include "process_probe.hpp"
#include "recording_sink.hpp"
#include "temp_dir.hpp"

namespace talvu::devserver {
namespace {

using testing::RecordedEvent;
using testing::RecordingSink;

// Sends emitted events and those passed to event_sink() into the same RecordingSink, so a test
// finds them in one place whichever way a command handler reports.
class RecordingApp final : public AppHandle {
 public:
  void emit(std::string_view event, Json payload) override { sink->emit(event, std::move(payload)); }
  std::shared_ptr<EventSink> event_sink() override { return sink; }
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
};

// Gives each test its own manager and sink, so server numbers start again at server-0 and no
// events of another test are mixed in. Servers begun through start() are stopped at the end.
class DevServers : public ::testing::Test {
 protected:
  std::shared_ptr<ServerManager> manager = new_server_state();
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  // Holds only ids of successful starts. A test that calls start_server directly is not covered by
  // TearDown.
  std::vector<std::string> started;

  void TearDown() override {
    // Runs after a failed assertion as well, so a long-lived script does not outlast its test. The
    // result is dropped on purpose: the server may have ended or been stopped already.
    for (const auto& id : started) (void)stop_server(*manager, id);
  }

  // Reports a failed start as a non-fatal test failure and answers an empty id, because a fatal
  // assertion cannot be used in a function that returns a value.
  std::string start(ServerConfig config) {
    auto id = start_server(manager, sink, config);
    EXPECT_TRUE(id.ok()) << id.error();
    if (!id.ok()) return {};
    started.push_back(*id);
    return *id;
  }
  std::string start_sh(const std::string& script) { return start({"sh", "sh", {"-c", script}, {}, {}}); }

  // Copies the payloads of one event name for one server, in the order the sink recorded them. The
  // count of the result is what most waits poll for.
  std::vector<Json> events(const std::string& name, const std::string& id) const {
    std::vector<Json> out;
    for (const auto& e : sink->named(name))
      if (e.payload["id"] == id) out.push_back(e.payload);
    return out;
  }
  // Returns once an exit event for this id is recorded, or false when the sink gives up waiting.
  // Log lines of the other stream may still be on their way, so callers that need the whole log
  // poll messages() afterwards.
  bool wait_exit(const std::string& id) {
    return sink->wait_for([&](const auto& evs) {
      for (const auto& e : evs)
        if (e.name == "preview://server-exit" && e.payload["id"] == id) return true;
      return false;
    });
  }
  // Answers nullopt both when listing fails and when the id is not listed. Tests that dereference
  // the result at once rely on having started that server, since an ended server stays in the
  // list.
  std::optional<Json> info(const std::string& id) {
    auto list = list_servers(*manager);
    if (!list.ok()) return std::nullopt;
    for (const auto& s : *list)
      if (s["id"] == id) return s;
    return std::nullopt;
  }
  // Both output streams have ended once the status stays stopped and the log is final;
  // the exit event marks the first stream's end, and the second follows with no event.
  std::vector<std::string> messages(const std::string& id) {
    std::vector<std::string> out;
    // Leaving out both the level and the search text asks for the whole log. An error gives an
    // empty list, which looks to a polling caller like a log with no lines yet.
    auto logs = server_logs(*manager, id, std::nullopt, std::nullopt);
    if (logs.ok())
      for (const auto& e : *logs) out.push_back(e.message);
    return out;
  }
};

// Polls every 10 ms against the steady clock, which changes to the system time do not move. The
// extra check after the deadline means that pred runs at least once, even with a zero timeout, and
// that a condition met during the last sleep still counts.
bool wait_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return pred();
}

TEST_F(DevServers, LinesArriveWithLevelsAndThePortMarksItRunning) {
  // The script ends only once the test has seen every line, so that both streams end
  // after the port was found and the exit is reported once.
  talvu::testing::TempDir dir;
  std::string flag = (dir / "done").string();
  // The doubled backslashes let printf in the shell produce the escape bytes. Colour codes sit
  // between "localhost:" and the digits, so the address can only be read once they are removed.
  // The flag path goes into the script unquoted and must hold no spaces.
  std::string id = start_sh(
      "printf 'booting\\n'; printf '\\033[33mwarning: slow disk\\033[0m\\r\\n'; printf '\\n\\r\\n';"
      "printf '\\033[1mready\\033[0m at http://localhost:\\033[36m5173\\033[0m/\\n';"
      "printf 'also http://localhost:6000\\n'; printf 'Error: boom\\n' >&2; printf 'bad \\377 byte\\n';"
      "printf '\\033[2K\\n'; printf 'no newline at the end'; while [ ! -e " + flag +
      " ]; do sleep 0.02; done");
  ASSERT_EQ(id, "server-0");
  // Seven lines are complete by now: booting, the warning, ready, also, the error, the bad byte
  // and the one made only of an escape sequence. The two blank lines from '\n\r\n' are dropped,
  // and the text without a newline is still held back.
  ASSERT_TRUE(wait_until([&] { return events("preview://server-log", id).size() == 7; }));
  EXPECT_EQ((*info(id))["status"], "running");
  // The unfinished last line is taken when the stream ends.
  std::ofstream(flag).put('x');
  ASSERT_TRUE(wait_exit(id));
  ASSERT_TRUE(wait_until([&] { return events("preview://server-log", id).size() == 8; }));

  auto logs = events("preview://server-log", id);
  std::map<std::string, std::string> level_of;
  for (const auto& e : logs) {
    // The entry's keys come in byte order inside the event.
    std::vector<std::string> keys;
    for (const auto& [k, v] : e["entry"].items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"level", "message", "timestamp"}));
    // Standard output and standard error are separate streams, so "Error: boom" may land anywhere
    // among the other lines. Looking levels up by message avoids depending on that order, and a
    // missing message yields an empty level, which fails the comparison.
    level_of[e["entry"]["message"]] = e["entry"]["level"];
  }
  EXPECT_EQ(level_of["booting"], "info");
  EXPECT_EQ(level_of["warning: slow disk"], "warn");
  EXPECT_EQ(level_of["ready at http://localhost:5173/"], "info");
  EXPECT_EQ(level_of["Error: boom"], "error");
  // The single byte 0xFF (octal 377) is not valid UTF-8 and becomes the replacement character,
  // which takes three bytes.
  EXPECT_EQ(level_of["bad \xEF\xBF\xBD byte"], "info");
  EXPECT_EQ(level_of[""], "info");  // a line of escape sequences only
  EXPECT_EQ(level_of["no newline at the end"], "info");

  // One ready event, with the first port, before the log event of its line.
  auto ready = events("preview://server-ready", id);
  ASSERT_EQ(ready.size(), 1u);
  EXPECT_EQ(dump_json(ready[0]), R"({"id":"server-0","port":5173,"url":"http://localhost:5173"})");
  auto all = sink->events();
  // Both positions start at 0, so if the log line is never found the comparison below fails. That
  // the ready event exists was settled by the count above.
  std::size_t ready_at = 0, line_at = 0;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i].name == "preview://server-ready") ready_at = i;
    if (all[i].name == "preview://server-log" && all[i].payload["entry"]["message"] == "ready at http://localhost:5173/")
      line_at = i;
  }
  EXPECT_LT(ready_at, line_at);

  // The process ended: stopped, with its port, and one exit event for both streams.
  ASSERT_TRUE(wait_until([&] { return messages(id).size() == 8; }));
  auto s = info(id);
  ASSERT_TRUE(s);
  // The first 40 characters end right after 5173. The fields that follow are not compared as text.
  EXPECT_EQ(dump_json(*s).substr(0, 40), R"({"id":"server-0","name":"sh","port":5173)");
  EXPECT_EQ((*s)["status"], "stopped");
  EXPECT_EQ(events("preview://server-exit", id).size(), 1u);
}

TEST_F(DevServers, LogsFilterByLevelAndCaseInsensitiveText) {
  std::string id = start_sh("echo 'Compiled OK'; echo 'WARN: Deprecated API'; echo 'error in ÉCOLE.js'; echo done");
  ASSERT_TRUE(wait_exit(id));
  ASSERT_TRUE(wait_until([&] { return messages(id).size() == 4; }));

  // Runs server_logs with the given filters and keeps only the messages, in log order. It
  // dereferences the result, so it is meant for the known id alone.
  auto only = [&](std::optional<std::string> level, std::optional<std::string> search) {
    std::vector<std::string> out;
    auto r = server_logs(*manager, id, level, search);
    EXPECT_TRUE(r.ok());
    for (const auto& e : *r) out.push_back(e.message);
    return out;
  };
  EXPECT_EQ(only("warn", std::nullopt), (std::vector<std::string>{"WARN: Deprecated API"}));
  // A level must be spelled exactly as stored, in lower case, while the search text ignores case.
  EXPECT_TRUE(only("ERROR", std::nullopt).empty());
  EXPECT_EQ(only(std::nullopt, "DEPRECATED"), (std::vector<std::string>{"WARN: Deprecated API"}));
  // Case is ignored beyond ASCII too: é finds É.
  EXPECT_EQ(only(std::nullopt, "école"), (std::vector<std::string>{"error in ÉCOLE.js"}));
  // Both filters must hold. "error in ÉCOLE.js" contains an "o" as well, but its level is not
  // info, so two of the four lines remain.
  EXPECT_EQ(only("info", "o"), (std::vector<std::string>{"Compiled OK", "done"}));
  EXPECT_EQ(only(std::nullopt, "").size(), 4u);
  EXPECT_EQ(only(std::nullopt, ".*").size(), 0u);  // no pattern syntax

  // The reply lists each entry's fields in declaration order.
  Json reply = Json::array();
  auto done = server_logs(*manager, id, "info", "done");
  ASSERT_TRUE(done.ok());
  for (const auto& e : *done) reply.push_back(e);
  std::string text = dump_json(reply);
  // Here the timestamp comes first, whereas the same entry inside an event has its keys sorted and
  // begins with the level.
  EXPECT_EQ(text.substr(0, 14), R"([{"timestamp":)");
  EXPECT_NE(text.find(R"("level":"info","message":"done"})"), std::string::npos);

  // Reading the log of an unknown id is an error, unlike stopping one.
  EXPECT_EQ(server_logs(*manager, "server-99", std::nullopt, std::nullopt).error(), "Server not found");
}

TEST_F(DevServers, EnvAndCwdReachTheChildAndPathFindsBareNames) {
  talvu::testing::TempDir dir;
  std::filesystem::create_directory(dir / "bin");
  {
    // The inner block closes the file before it is run; Linux refuses to execute a file that is
    // still open for writing.
    std::ofstream tool(dir / "bin" / "mytool");
    tool << "#!/bin/sh\necho \"tool says $GREETING from $(pwd)\"\n";
  }
  std::filesystem::permissions(dir / "bin" / "mytool", std::filesystem::perms::owner_all);
  // The tool lies in a new temporary folder that the test's own PATH does not name, so finding it
  // shows that the lookup uses the PATH given for the child.
  std::string path = (dir / "bin").string() + ":/usr/bin:/bin";
  std::string id = start({"tool", "mytool", {}, dir.path().string(), std::map<std::string, std::string>{
                                                                         {"GREETING", "hello there"}, {"PATH", path}}});
  ASSERT_TRUE(wait_exit(id));
  ASSERT_TRUE(wait_until([&] { return !messages(id).empty(); }));
  EXPECT_EQ(messages(id)[0], "tool says hello there from " + dir.path().string());

  // A relative program path is taken from the child's working directory.
  std::string rel = start({"rel", "./bin/mytool", {}, dir.path().string(), {}});
  ASSERT_TRUE(wait_exit(rel));
  ASSERT_TRUE(wait_until([&] { return !messages(rel).empty(); }));
  // No GREETING is passed this time, so it expands to nothing and leaves two spaces in a row.
  EXPECT_EQ(messages(rel)[0], "tool says  from " + dir.path().string());
}

TEST_F(DevServers, FailedSpawnUsesUpItsNumberAndLeavesNoEntry) {
  // Calls start_server directly, because the fixture's start() would count the expected error as a
  // test failure.
  auto failed = start_server(manager, sink, {"ghost", "definitely-not-a-program-here", {}, {}, {}});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().rfind("Failed to spawn server: ", 0), 0u) << failed.error();
  // The program exists here, so the error can only come from the working directory.
  auto bad_cwd = start_server(manager, sink, {"ghost", "sh", {}, "/no/such/dir", {}});
  ASSERT_FALSE(bad_cwd.ok());
  EXPECT_EQ(bad_cwd.error().rfind("Failed to spawn server: ", 0), 0u);
  EXPECT_TRUE(list_servers(*manager)->empty());
  // The two failed starts took the numbers 0 and 1, so the first one that succeeds is server-2.
  EXPECT_EQ(start_sh("true"), "server-2");
  EXPECT_EQ(start_sh("true"), "server-3");
}

TEST_F(DevServers, StopEndsWhatTheServerStartedAndSendsNoExitEvent) {
  // As with "npm run dev": the server starts a program that starts a watcher. One
  // more child ignores SIGTERM and must be killed once the grace is over.
  std::string id = start_sh(
      "sh -c 'sleep 30 & echo grandchild $!; wait' & "
      "(trap '' TERM; exec sleep 30) & echo stubborn $!; "
      "exec sleep 30");
  // Finds the pid that the script printed after a label: for "grandchild 4321" it skips the ten
  // letters and the space and reads 4321. It answers 0 while the line has not arrived, so the pids
  // are used only after the wait below has seen both.
  auto pid_after = [&](const std::string& label) -> pid_t {
    for (const auto& m : messages(id))
      if (m.rfind(label + " ", 0) == 0) return static_cast<pid_t>(std::stol(m.substr(label.size() + 1)));
    return 0;
  };
  ASSERT_TRUE(wait_until([&] { return pid_after("grandchild") > 0 && pid_after("stubborn") > 0; }));
  pid_t grandchild = pid_after("grandchild");
  // The subshell replaces itself with sleep through exec, which keeps its pid, so $! names the
  // sleep itself. An ignored signal stays ignored across exec, which is why this sleep does not
  // react to SIGTERM.
  pid_t stubborn = pid_after("stubborn");
  ASSERT_TRUE(testing::process_alive(grandchild));
  ASSERT_TRUE(testing::process_alive(stubborn));

  // Half of this, 750 ms, is the window in which the stubborn child must still be seen alive. All
  // of it is far below the 30 s sleeps, so a process that disappears during a 10 s wait was ended
  // by the stop and did not simply run out.
  constexpr auto grace = std::chrono::milliseconds(1500);
  auto stopped_at = std::chrono::steady_clock::now();
  ASSERT_TRUE(stop_server(*manager, id, grace).ok());
  EXPECT_EQ((*info(id))["status"], "stopped");
  EXPECT_TRUE(wait_until([&] { return !testing::process_alive(grandchild); })) << grandchild;
  // The one that ignores the request lives until the grace is over (unless this
  // machine was too slow to look in time), then it is killed.
  if (std::chrono::steady_clock::now() - stopped_at < grace / 2) EXPECT_TRUE(testing::process_alive(stubborn));
  EXPECT_TRUE(wait_until([&] { return !testing::process_alive(stubborn); })) << stubborn;

  // Stopping again is fine and changes nothing; unknown ids are no error.
  EXPECT_TRUE(stop_server(*manager, id).ok());
  EXPECT_TRUE(stop_server(*manager, "server-42").ok());
  EXPECT_EQ((*info(id))["status"], "stopped");
  // There is nothing to wait for when an event must not come, so a fixed pause gives a late one
  // time to show up.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(events("preview://server-exit", id).empty());
}

TEST_F(DevServers, EndedProcessesAreReapedAndNeverSignalledAgain) {
  std::string id = start_sh("echo bye");
  std::shared_ptr<ServerChild> child;
  {
    // The child is copied out under the manager's lock, and the block ends the hold before the
    // waits below. The shared pointer keeps the object usable for the later reaped() checks.
    auto g = manager->lock();
    child = (*g)->find(id)->child;
  }
  ASSERT_TRUE(child);
  // Taken before the process is gone. Signal 0 below delivers nothing and only asks whether the
  // pid exists; a zombie still counts as existing, so ESRCH appears only once its parent has
  // collected it.
  pid_t pid = child->pid();
  // Reaped: the pid is gone entirely, not left as a zombie.
  ASSERT_TRUE(wait_until([&] { return ::kill(pid, 0) != 0 && errno == ESRCH; }));
  ASSERT_TRUE(wait_until([&] { return child->reaped(); }));
  // A stop after the reap does not signal: the pid may belong to another process by now.
  EXPECT_TRUE(stop_server(*manager, id).ok());
  EXPECT_EQ((*info(id))["status"], "stopped");

  // A killed server is reaped too.
  std::string sleeper = start_sh("exec sleep 30");
  {
    auto g = manager->lock();
    child = (*g)->find(sleeper)->child;
  }
  // Because of exec this is the pid of the sleep itself, which would run for 30 s. Its end within
  // the 10 s wait therefore comes from the stop.
  pid = child->pid();
  ASSERT_TRUE(stop_server(*manager, sleeper).ok());
  EXPECT_TRUE(wait_until([&] { return ::kill(pid, 0) != 0 && errno == ESRCH; }));
  EXPECT_TRUE(child->reaped());
}

// Finds a port by letting the kernel choose: the zeroed address asks for port 0, bind replaces
// that with an unused one, and getsockname reads it back. Closing the socket gives the port back
// so that the server can bind it.
std::uint16_t free_loopback_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

TEST_F(DevServers, PythonHttpServerIsFoundRunningAndStopped) {
  std::uint16_t port = free_loopback_port();
  // With -u Python does not buffer its output. Written to a pipe, the start-up line would
  // otherwise stay in the buffer and no port would be found.
  std::string id =
      start({"python", "python3", {"-u", "-m", "http.server", "--bind", "127.0.0.1", std::to_string(port)}, {}, {}});
  ASSERT_TRUE(sink->wait_for_event("preview://server-ready", std::chrono::seconds(20)));
  auto ready = events("preview://server-ready", id);
  ASSERT_EQ(ready.size(), 1u);
  EXPECT_EQ(ready[0]["port"], port);
  // The address is reported with localhost although the server was bound to 127.0.0.1.
  EXPECT_EQ(ready[0]["url"], "http://localhost:" + std::to_string(port));
  EXPECT_EQ((*info(id))["status"], "running");
  EXPECT_EQ((*info(id))["port"], port);

  ASSERT_TRUE(stop_server(*manager, id).ok());
  auto s = info(id);
  EXPECT_EQ((*s)["status"], "stopped");
  // The port stays in the entry after the stop.
  EXPECT_EQ((*s)["port"], port);
}

TEST(DevServerCommands, RegisteredAndReadTheirArguments) {
  CommandTable table;
  register_server_commands(table);
  for (const char* name : {"preview_start_server", "preview_stop_server", "preview_list_servers", "preview_server_logs"}) {
    const CommandSpec* spec = table.find(name);
    ASSERT_NE(spec, nullptr) << name;
    EXPECT_EQ(spec->execution, Execution::Sync);
  }
  AppState state;
  // The handlers are given only the context, so the manager has to be in the state before the
  // first command runs.
  state.provide<ServerManager>(new_server_state());
  RecordingApp app;
  CommandContext ctx{state, app};
  // Looks a command up without a null check; the loop above has already asserted that these four
  // names exist.
  auto run = [&](const char* name, json args) { return table.find(name)->handler(Invocation{name, args}, ctx); };

  // The config is sent as an array in field order: name, program, arguments, working directory,
  // environment. The two nulls stand for values that are not given.
  auto id = run("preview_start_server", {{"config", json::array({"echo", "echo", {"hi"}, nullptr, nullptr})}});
  ASSERT_TRUE(id.ok()) << id.error();
  EXPECT_EQ(*id, "server-0");
  ASSERT_TRUE(app.sink->wait_for_event("preview://server-exit"));
  auto list = run("preview_list_servers", json::object());
  ASSERT_TRUE(list.ok());
  EXPECT_EQ((*list)[0]["name"], "echo");
  // Level and search are left out here and sent as null or text below; a missing key and a null
  // both mean no filter.
  EXPECT_TRUE(wait_until([&] { return run("preview_server_logs", {{"id", "server-0"}})->size() == 1; }));
  auto logs = run("preview_server_logs", {{"id", "server-0"}, {"level", nullptr}, {"search", "HI"}});
  ASSERT_TRUE(logs.ok());
  EXPECT_EQ((*logs)[0]["message"], "hi");
  // The echo process has ended by itself, yet stopping it succeeds and replies with null.
  EXPECT_EQ(run("preview_stop_server", {{"id", "server-0"}})->dump(), "null");

  // Missing, incomplete or wrongly typed arguments come back as error results, so the handler does
  // not throw at its caller.
  EXPECT_FALSE(run("preview_start_server", json::object()).ok());
  EXPECT_FALSE(run("preview_start_server", {{"config", {{"name", "x"}}}}).ok());
  EXPECT_FALSE(run("preview_server_logs", {{"id", 1}}).ok());
  EXPECT_EQ(run("preview_server_logs", {{"id", "nope"}}).error(), "Server not found");
}

}  // namespace
}  // namespace talvu::devserver
