// Work that waits on a server must hold up only itself: while something on a
// connection is stuck, the connection's other work and every local command go on.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "core/dispatcher.hpp"
#include "platform/async/runtime.hpp"
#include "remote_fixture.hpp"
#include "ssh/forwards.hpp"
#include "ssh/remote_command.hpp"

using namespace talvu;
using namespace talvu::testing;

namespace {

// What is stuck while the connection's other work is checked.
enum class Stall {
  ForwardOpen,        // a forward's channel open that the server never confirms
  ForwardQueue,       // the same, with further clients of that forward waiting behind it
  FrozenConnection,   // a second connection whose server has stopped, with calls piled on it
  HeldSftp,           // SFTP requests on the same connection whose answers the server holds back
};

struct StallCase {
  const char* name;
  Stall stall;
};

class StallTest : public RemoteTest, public ::testing::WithParamInterface<StallCase> {
 protected:
  // The connection's SFTP server holds its answers back while the hold file exists.
  void SetUp() override {
    connect(SshdOptions{.sftp_server = std::string(TALVU_TEST_SFTP_SERVER) + " --hold-while " + hold_.string()});
  }
  void TearDown() override { std::filesystem::remove(hold_); }
  void hold(bool on) {
    if (on) write_text(hold_, "");
    else std::filesystem::remove(hold_);
  }

  // Calls the way the application makes them: through the dispatcher, on the
  // runtime's lanes.
  std::future<Reply> dispatch(const std::string& name, json args) {
    auto promise = std::make_shared<std::promise<Reply>>();
    auto future = promise->get_future();
    dispatcher.invoke(Invocation{name, std::move(args)}, Caller::AppOrigin,
                      [promise](Reply reply) { promise->set_value(std::move(reply)); });
    return future;
  }

  Dispatcher dispatcher{cmd.table, CommandContext{cmd.state, cmd.app},
                        [](std::function<void()> task) { async::Runtime::instance().spawn(std::move(task)); },
                        [](std::function<void()> task) { async::Runtime::instance().spawn_waiting(std::move(task)); }};
  std::filesystem::path hold_ = std::filesystem::temp_directory_path() /
                                ("talvu-sftp-hold-" + std::to_string(::getpid()));
};

TEST_P(StallTest, OtherWorkGoesOnWhileOneThingIsStuck) {
  const auto& param = GetParam();
  FullBacklogPort dead_target;
  std::vector<std::unique_ptr<TcpClient>> stuck_clients;
  std::unique_ptr<Sshd> frozen_server;
  std::vector<std::future<Reply>> stuck_calls;

  switch (param.stall) {
    case Stall::ForwardOpen:
    case Stall::ForwardQueue: {
      auto fwd = ssh::ssh_start_forward(cmd.state.share<ssh::SshManager>(), cmd.state.get<ssh::PortForwardState>(),
                                        "c1", 0, std::string("127.0.0.1"), dead_target.port());
      ASSERT_TRUE(fwd.ok());
      int clients = param.stall == Stall::ForwardQueue ? 3 : 1;
      for (int i = 0; i < clients; ++i) stuck_clients.push_back(std::make_unique<TcpClient>(fwd->bound_port));
      break;
    }
    case Stall::FrozenConnection: {
      frozen_server = std::make_unique<Sshd>();
      ASSERT_TRUE(cmd.call("ssh_connect", {{"config", SshCommands::config("c2", frozen_server->port(), "password")},
                                           {"password", kTestPassword}})
                      .ok());
      frozen_server->freeze(true);
      // More waiting calls than the runtime has workers.
      for (int i = 0; i < 40; ++i)
        stuck_calls.push_back(dispatch("read_dir", {{"path", "/"}, {"connectionId", "c2"}}));
      break;
    }
    case Stall::HeldSftp: {
      // The session starts before the hold; its requests are then held.
      hold(true);
      for (int i = 0; i < 5; ++i) stuck_calls.push_back(dispatch("read_dir", {{"path", "/"}, {"connectionId", "c1"}}));
      break;
    }
  }
  // Let the stuck work reach the server first.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  RemoteDir local;
  local.put("a.txt", "a");
  std::vector<std::future<Reply>> local_calls;
  for (int i = 0; i < 30; ++i) local_calls.push_back(dispatch("read_dir", {{"path", local.str()}}));

  // Should the command not answer in time, the stall is lifted where it can be, so
  // that the failure shows at once rather than as a hung test.
  auto release = [&] {
    if (param.stall == Stall::HeldSftp) hold(false);
    if (frozen_server) frozen_server->freeze(false);
  };
  auto ran_later = std::async(std::launch::async, [&] { return ssh::run_remote(manager(), "c1", "echo still-here"); });
  bool in_time = ran_later.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
  if (!in_time) release();
  EXPECT_TRUE(in_time) << "a remote command on the same connection did not answer within 2 s";
  auto ran = ran_later.get();
  ASSERT_TRUE(ran.ok()) << ran.error().to_string();
  EXPECT_EQ(ran->out, "still-here\n");

  auto shell = call("ssh_spawn_terminal", {});
  ASSERT_TRUE(shell.ok()) << shell.error();
  std::string id = *shell;
  ASSERT_TRUE(call("ssh_write", {{"id", id}, {"data", "echo sh-$((6*7))\n"}}).ok());
  EXPECT_TRUE(wait_for_output(*cmd.app.sink, id, "sh-42"));

  for (auto& f : local_calls) {
    ASSERT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    auto reply = f.get();
    EXPECT_TRUE(reply.ok()) << reply.error();
  }

  ASSERT_TRUE(call("ssh_close_terminal", {{"id", id}}).ok());
  if (param.stall == Stall::HeldSftp) {
    for (auto& f : stuck_calls) EXPECT_EQ(f.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    hold(false);
    for (auto& f : stuck_calls) {
      ASSERT_EQ(f.wait_for(std::chrono::seconds(20)), std::future_status::ready);
      auto reply = f.get();
      EXPECT_TRUE(reply.ok()) << reply.error();
    }
  }
  if (frozen_server) {
    // Once the server runs again, the piled-up calls are answered.
    frozen_server->freeze(false);
    for (auto& f : stuck_calls) EXPECT_EQ(f.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    (void)cmd.call("ssh_disconnect", {{"connectionId", "c2"}});
  }
  for (const auto& forward : ssh::ssh_list_forwards(cmd.state.get<ssh::PortForwardState>()))
    (void)ssh::ssh_stop_forward(cmd.state.get<ssh::PortForwardState>(), forward["id"].get<std::string>());
}

INSTANTIATE_TEST_SUITE_P(Stalls, StallTest,
                         ::testing::Values(StallCase{"ForwardOpen", Stall::ForwardOpen},
                                           StallCase{"ForwardQueue", Stall::ForwardQueue},
                                           StallCase{"FrozenConnection", Stall::FrozenConnection},
                                           StallCase{"HeldSftp", Stall::HeldSftp}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
