/*
 * Puts a shell, a port forward and twenty short remote commands on one SSH connection to a local
 * test server at the same time, then checks what each produced. The worker threads share the
 * command state, and the output slots are read only after every thread has been joined. Teardown
 * then runs from the inside out: forward, terminal, connection. A separate test checks that taking
 * a password empties the caller's string and zeroes its old storage.
 */
#include <gtest/gtest.h>

#include "ssh/forwards.hpp"
#include "ssh/manager.hpp"
#include "ssh/secret.hpp"
#include "sshd_fixture.hpp"

using namespace talvu;
using namespace talvu::testing;

namespace {

// A short remote command run on the connection's own thread through with_session,
// the way later remote operations reach a connection.
TalvuResult<std::string> run_remote(ssh::SshManager& manager, const std::string& command) {
  // Channel failures come back as ordinary text inside a successful result, so the test sees them
  // as a mismatch with the expected output.
  return ssh::with_session(manager, "c1", [&](ssh::SessionContext& ctx) -> std::string {
    auto channel = ssh::open_session_channel(ctx);
    if (!channel.ok()) return "open failed: " + channel.error();
    if (ssh_channel_request_exec(channel->get(), command.c_str()) != SSH_OK) return "exec failed";
    std::string out;
    char buf[256];
    // With libssh a blocking read gives 0 at end of output and a negative value on error; both end
    // the loop, and output cut short fails the comparison later.
    int n;
    while ((n = ssh_channel_read(channel->get(), buf, sizeof buf, 0)) > 0) out.append(buf, static_cast<std::size_t>(n));
    return out;
  });
}

}  // namespace

// One connection carries a shell, a forward and parallel commands at the same time;
// under ThreadSanitizer this is the test that must stay quiet.
TEST(SshConcurrency, OneConnectionCarriesShellForwardAndParallelCommands) {
  Sshd sshd;
  EchoServer echo;
  SshCommands cmd;
  ASSERT_TRUE(cmd.call("ssh_connect", {{"config", SshCommands::config("c1", sshd.port(), "password")},
                                       {"password", kTestPassword}})
                  .ok());
  auto shell = cmd.call("ssh_spawn_terminal", {{"connectionId", "c1"}});
  ASSERT_TRUE(shell.ok()) << shell.error();
  std::string id = *shell;
  // Local port 0 lets the system pick a free one, so clients must use bound_port from the reply.
  auto fwd = ssh::ssh_start_forward(cmd.state.share<ssh::SshManager>(), cmd.state.get<ssh::PortForwardState>(), "c1", 0,
                                    std::string("127.0.0.1"), echo.port());
  ASSERT_TRUE(fwd.ok());

  std::vector<std::thread> threads;
  // Sized before the threads start, so each one writes its own element and the vector never
  // reallocates under them.
  std::vector<std::string> results(20);
  for (int i = 0; i < 20; ++i)
    threads.emplace_back([&, i] {
      auto out = run_remote(cmd.state.get<ssh::SshManager>(), "echo run-" + std::to_string(i));
      results[i] = out.ok() ? *out : out.error().to_string();
    });
  threads.emplace_back([&] {
    TcpClient client(fwd->bound_port);
    std::string payload(256 * 1024, 'f');
    std::thread sender([&] { client.send_all(payload); });
    EXPECT_EQ(client.receive(payload.size()), payload);
    sender.join();
  });
  threads.emplace_back([&] {
    for (int i = 0; i < 20; ++i) {
      EXPECT_TRUE(cmd.call("ssh_write", {{"id", id}, {"data", "echo w" + std::to_string(i) + "\n"}}).ok());
      EXPECT_TRUE(cmd.call("ssh_connection_status", {{"connectionId", "c1"}}).ok());
      EXPECT_TRUE(cmd.call("ssh_resize", {{"id", id}, {"cols", 80 + i}, {"rows", 24}}).ok());
    }
  });
  for (auto& t : threads) t.join();
  for (int i = 0; i < 20; ++i) EXPECT_EQ(results[i], "run-" + std::to_string(i) + "\n");
  // w19 belongs to the last write of the loop, and the wait is needed because shell output arrives
  // separately from the ssh_write reply.
  EXPECT_TRUE(wait_for_output(*cmd.app.sink, id, "w19"));

  ASSERT_TRUE(cmd.call("ssh_stop_forward", {{"forwardId", fwd->id}}).ok());
  ASSERT_TRUE(cmd.call("ssh_close_terminal", {{"id", id}}).ok());
  // Waiting here ties the exit event to closing the terminal, before the disconnect could cause
  // one.
  EXPECT_TRUE(cmd.app.sink->wait_for([&](const auto& evs) { return has_event(evs, "pty-exit", id); }));
  ASSERT_TRUE(cmd.call("ssh_disconnect", {{"connectionId", "c1"}}).ok());
}

TEST(SshSecret, TakingAPasswordWipesTheCallersCopy) {
  // At 47 characters the text is too long for the usual in-object string buffer, so data() points
  // at heap storage.
  std::string text = "hunter2-and-some-more-to-leave-the-small-buffer";
  const char* storage = text.data();
  std::size_t size = text.size();
  auto secret = ssh::Secret::take(text);
  EXPECT_STREQ(secret.c_str(), "hunter2-and-some-more-to-leave-the-small-buffer");
  EXPECT_TRUE(text.empty());
  for (std::size_t i = 0; i < size; ++i) EXPECT_EQ(storage[i], '\0');
}
