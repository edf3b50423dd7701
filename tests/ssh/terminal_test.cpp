#include <gtest/gtest.h>
#include <sys/types.h>

#include <regex>

#include "core/output_window.hpp"
#include "process_probe.hpp"
#include "sshd_fixture.hpp"

using namespace talvu;
using namespace talvu::testing;

namespace {

// The first number a shell printed after "pid-" (the echoed command line itself
// shows "pid-$$"), or 0.
pid_t printed_pid(const std::vector<RecordedEvent>& events, const std::string& id) {
  static const std::regex number("pid-([0-9]+)");
  std::smatch m;
  std::string text = output_of(events, id);
  if (!std::regex_search(text, m, number)) return 0;
  return static_cast<pid_t>(std::stol(m[1]));
}

class RemoteShell : public ::testing::Test {
 protected:
  void start(SshdOptions options = {}) {
    sshd = std::make_unique<Sshd>(options);
    auto reply = cmd.call("ssh_connect", {{"config", SshCommands::config("c1", sshd->port(), "password")},
                                          {"password", kTestPassword}});
    ASSERT_TRUE(reply.ok()) << reply.error();
  }
  std::string spawn(json extra = json::object()) {
    json args = {{"connectionId", "c1"}};
    args.update(extra);
    auto reply = cmd.call("ssh_spawn_terminal", args);
    EXPECT_TRUE(reply.ok()) << (reply.ok() ? "" : reply.error());
    return reply.ok() ? reply->get<std::string>() : "";
  }
  Reply write(const std::string& id, const std::string& data) {
    return cmd.call("ssh_write", {{"id", id}, {"data", data}});
  }
  const RecordingSink& sink() { return *cmd.app.sink; }

  std::unique_ptr<Sshd> sshd;
  SshCommands cmd;
};

}  // namespace

TEST_F(RemoteShell, EchoesFollowsResizeAndEndsOnExit) {
  start();
  EXPECT_EQ(cmd.call("ssh_spawn_terminal", {{"connectionId", "nope"}}).error(), "Connection not found: nope");
  std::string id = spawn({{"cols", 120}});
  // A failed spawn takes no number.
  EXPECT_EQ(id, "ssh-term-0");

  ASSERT_TRUE(write(id, "echo hello-$((6*7))\n").ok());
  EXPECT_TRUE(wait_for_output(sink(), id, "hello-42"));
  ASSERT_TRUE(write(id, "stty size\n").ok());
  EXPECT_TRUE(wait_for_output(sink(), id, "24 120"));

  ASSERT_TRUE(cmd.call("ssh_resize", {{"id", id}, {"cols", 100}, {"rows", 40}}).ok());
  ASSERT_TRUE(write(id, "stty size\n").ok());
  EXPECT_TRUE(wait_for_output(sink(), id, "40 100"));

  // Remote output naming a local server address stays plain output.
  ASSERT_TRUE(write(id, "echo http://localhost:3000\n").ok());
  EXPECT_TRUE(wait_for_output(sink(), id, "http://localhost:3000\r\n"));

  ASSERT_TRUE(write(id, "exit\n").ok());
  ASSERT_TRUE(sink().wait_for([&](const auto& evs) { return has_event(evs, "pty-exit", id); }));
  for (const auto& e : sink().events()) {
    EXPECT_NE(e.name, "port-detected");
    if (e.name == "pty-output") {
      std::vector<std::string> keys;
      for (auto& [k, v] : e.payload.items()) keys.push_back(k);
      EXPECT_EQ(keys, (std::vector<std::string>{"data", "id"}));
    }
  }
  EXPECT_EQ(write(id, "ls\n").error(), "SSH error: Terminal write channel closed");
  EXPECT_TRUE(cmd.call("ssh_resize", {{"id", id}, {"cols", 10}, {"rows", 10}}).ok());
  ASSERT_TRUE(cmd.call("ssh_close_terminal", {{"id", id}}).ok());
  EXPECT_EQ(*write(id, "ls\n"), Json(nullptr));
}

TEST_F(RemoteShell, DefaultSizeAndCloseEndsTheShell) {
  start();
  std::string id = spawn();
  ASSERT_TRUE(write(id, "stty size\n").ok());
  EXPECT_TRUE(wait_for_output(sink(), id, "24 80"));
  std::string second = spawn();
  EXPECT_EQ(second, "ssh-term-1");
  ASSERT_TRUE(cmd.call("ssh_close_terminal", {{"id", id}}).ok());
  EXPECT_TRUE(sink().wait_for([&](const auto& evs) { return has_event(evs, "pty-exit", id); }));
  // The other shell is untouched.
  ASSERT_TRUE(write(second, "echo still-$((1+1))\n").ok());
  EXPECT_TRUE(wait_for_output(sink(), second, "still-2"));
}

TEST_F(RemoteShell, UnknownIdsAnswerNull) {
  SshCommands fresh;
  EXPECT_EQ(*fresh.call("ssh_write", {{"id", "ssh-term-9"}, {"data", "x"}}), Json(nullptr));
  EXPECT_EQ(*fresh.call("ssh_resize", {{"id", "ssh-term-9"}, {"cols", 1}, {"rows", 1}}), Json(nullptr));
  EXPECT_EQ(*fresh.call("ssh_close_terminal", {{"id", "ssh-term-9"}}), Json(nullptr));
  EXPECT_EQ(fresh.call("ssh_resize", json::parse(R"({"id":"x","cols":-1,"rows":1})")).error(),
            "invalid args `cols` for command `ssh_resize`: invalid value: integer `-1`, expected u32");
}

TEST_F(RemoteShell, DisconnectEndsTheRemoteShellsAndWhatTheyRun) {
  start();
  std::string shell = spawn();
  std::string busy = spawn();
  ASSERT_TRUE(write(shell, "echo pid-$$\n").ok());
  ASSERT_TRUE(write(busy, "sh -c 'echo pid-$$; exec sleep 300'\n").ok());
  pid_t shell_pid = 0;
  pid_t sleeper_pid = 0;
  ASSERT_TRUE(eventually([&] { return (shell_pid = printed_pid(sink().events(), shell)) > 0; }));
  ASSERT_TRUE(eventually([&] { return (sleeper_pid = printed_pid(sink().events(), busy)) > 0; }));
  // The sshd of the test runs on this machine, so its processes are ours to see.
  ASSERT_TRUE(process_alive(shell_pid));
  ASSERT_TRUE(process_alive(sleeper_pid));

  ASSERT_TRUE(cmd.call("ssh_disconnect", {{"connectionId", "c1"}}).ok());
  // Both shells end for the page as they end on the server.
  EXPECT_TRUE(sink().wait_for([&](const auto& evs) { return has_event(evs, "pty-exit", shell); }));
  EXPECT_TRUE(sink().wait_for([&](const auto& evs) { return has_event(evs, "pty-exit", busy); }));
  EXPECT_TRUE(eventually([&] { return !process_alive(shell_pid); })) << shell_pid;
  EXPECT_TRUE(eventually([&] { return !process_alive(sleeper_pid); })) << sleeper_pid;
  EXPECT_EQ(write(shell, "ls\n").error(), "SSH error: Terminal write channel closed");
  // The page closes the tabs as it would for any ended shell.
  EXPECT_TRUE(cmd.call("ssh_close_terminal", {{"id", shell}}).ok());
  EXPECT_TRUE(cmd.call("ssh_close_terminal", {{"id", busy}}).ok());

  // Connecting again under the same id gives a working shell.
  auto again = cmd.call("ssh_connect", {{"config", SshCommands::config("c1", sshd->port(), "password")},
                                        {"password", kTestPassword}});
  ASSERT_TRUE(again.ok()) << again.error();
  std::string fresh = spawn();
  ASSERT_TRUE(write(fresh, "echo after-$((2+3))\n").ok());
  EXPECT_TRUE(wait_for_output(sink(), fresh, "after-5"));
}

TEST_F(RemoteShell, ServerWithoutTerminalsStillRunsTheShell) {
  start({.permit_tty = false});
  std::string id = spawn();
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(write(id, "echo no-tty-$((3*3))\n").ok());
  EXPECT_TRUE(wait_for_output(sink(), id, "no-tty-9"));
  ASSERT_TRUE(write(id, "exit\n").ok());
  EXPECT_TRUE(sink().wait_for([&](const auto& evs) { return has_event(evs, "pty-exit", id); }));
}

TEST_F(RemoteShell, AFullQueueDoesNotBlockOtherShells) {
  start();
  std::string id = spawn();
  std::string other = spawn();
  // Stop the first shell reading its input, then fill its queue from a writer that
  // will wait for room; the other shell's commands must still go through meanwhile.
  ASSERT_TRUE(write(id, "stty -icanon -echo; echo reading-$((1+1)); sleep 5\n").ok());
  ASSERT_TRUE(wait_for_output(sink(), id, "reading-2"));
  std::atomic<int> sent{0};
  std::thread flood([&] {
    std::string chunk(64 * 1024, 'x');
    for (int i = 0; i < 300; ++i) {
      if (!write(id, chunk).ok()) break;
      ++sent;
    }
  });
  // The writer ends up waiting for room in the full queue.
  EXPECT_TRUE(eventually([&] {
    int before = sent.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return before > 0 && before == sent.load() && before < 300;
  }));
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(write(other, "echo free-$((4+4))\n").ok());
  EXPECT_TRUE(wait_for_output(sink(), other, "free-8", std::chrono::seconds(2)));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
  // Closing the flooded shell releases the waiting writer.
  ASSERT_TRUE(cmd.call("ssh_close_terminal", {{"id", id}}).ok());
  flood.join();
}

TEST_F(RemoteShell, AFloodWaitsForThePageToCatchUpWhileOtherShellsAnswer) {
  start();
  std::string id = spawn();
  std::string other = spawn();
  ASSERT_TRUE(write(id, "echo ready-$((2*2))\n").ok());
  ASSERT_TRUE(wait_for_output(sink(), id, "ready-4"));
  auto sent = [&] { return output_of(sink().events(), id).size(); };  // ASCII: bytes are units
  auto acknowledge = [&](std::size_t n) {
    return cmd.call("ssh_acknowledge_output", {{"id", id}, {"length", n}}).ok();
  };
  std::size_t acked = sent();
  ASSERT_TRUE(acknowledge(acked));
  ASSERT_TRUE(write(id, "yes talvu-flood\n").ok());
  ASSERT_TRUE(wait_for_output(sink(), id, "talvu-flood"));
  // Without acknowledgements the output stops about one window past the last one.
  std::size_t held = 0;
  ASSERT_TRUE(eventually([&] {
    held = sent();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return held == sent();
  }));
  EXPECT_GE(held - acked, OutputWindow::kDefaultLimit);
  EXPECT_LE(held - acked, OutputWindow::kDefaultLimit + 64 * 1024);
  // The connection's other shell is not held up by it.
  ASSERT_TRUE(write(other, "echo free-$((4+4))\n").ok());
  EXPECT_TRUE(wait_for_output(sink(), other, "free-8"));
  // Taking it in lets the next window through.
  ASSERT_TRUE(acknowledge(held - acked));
  ASSERT_TRUE(sink().wait_for([&](const auto& evs) { return output_of(evs, id).size() > held; }));
  ASSERT_TRUE(cmd.call("ssh_close_terminal", {{"id", id}}).ok());
  EXPECT_TRUE(sink().wait_for([&](const auto& evs) { return has_event(evs, "pty-exit", id); }));
}
