/*
 * Sends bytes from a local TCP client through a forward's listener, over the SSH connection c1 to
 * the test server, on to an echo server and back. A test calls start before forward, because start
 * brings up the server and registers c1. The tests then take away one part at a time, such as the
 * forward, the connection, the network path or the server's permission, and check both the clients
 * and the listening port. Ports are often polled, since a listener may close slightly after the
 * command returns.
 */
#include <gtest/gtest.h>

#include <random>

#include "ssh/forwards.hpp"
#include "sshd_fixture.hpp"

using namespace talvu;
using namespace talvu::testing;

namespace {

// A fixed seed gives the same bytes on every run. The values span the whole byte range, zero
// included, and lost or reordered blocks show up as they would not in a repeated character.
std::string random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen());
  return s;
}

class Forward : public ::testing::Test {
 protected:
  // With through_proxy the SSH connection runs through a LoopbackProxy, so a test can cut the link
  // while the server itself keeps running.
  void start(SshdOptions options = {}, bool through_proxy = false) {
    sshd = std::make_unique<Sshd>(options);
    std::uint16_t port = sshd->port();
    if (through_proxy) {
      proxy = std::make_unique<LoopbackProxy>(port);
      port = proxy->port();
    }
    auto reply =
        cmd.call("ssh_connect", {{"config", SshCommands::config("c1", port, "password")}, {"password", kTestPassword}});
    ASSERT_TRUE(reply.ok()) << reply.error();
  }
  // Starts a forward to the echo server and gives the port it listens on.
  std::uint16_t forward(std::uint16_t local_port = 0, const std::string& connection = "c1") {
    auto started = ssh::ssh_start_forward(cmd.state.share<ssh::SshManager>(), cmd.state.get<ssh::PortForwardState>(),
                                          connection, local_port, std::string("127.0.0.1"), echo.port());
    // GoogleTest's ASSERT macros need a void function, so a failure is recorded with EXPECT and 0,
    // which is never a bound port, is returned.
    EXPECT_TRUE(started.ok()) << (started.ok() ? "" : started.error().to_string());
    return started.ok() ? started->bound_port : 0;
  }

  // Members are destroyed in reverse order, so cmd goes first, while the proxy, the server and the
  // echo server still exist.
  EchoServer echo;
  std::unique_ptr<Sshd> sshd;
  std::unique_ptr<LoopbackProxy> proxy;
  SshCommands cmd;
};

}  // namespace

TEST_F(Forward, CarriesEightMebibytesEachWay) {
  start();
  std::uint16_t port = forward();
  const std::string payload = random_bytes(8 << 20, 7);
  TcpClient client(port);
  ASSERT_TRUE(client.connected());
  // Send and receive at once: an echo that is not read back would stall the sender.
  std::thread sender([&] { EXPECT_TRUE(client.send_all(payload)); });
  std::string echoed = client.receive(payload.size(), std::chrono::seconds(60));
  sender.join();
  ASSERT_EQ(echoed.size(), payload.size());
  // A plain comparison keeps a mismatch from printing 8 MiB of random bytes twice.
  EXPECT_TRUE(echoed == payload);

  // Several clients at once on the same forward.
  std::vector<std::unique_ptr<TcpClient>> clients;
  for (int i = 0; i < 5; ++i) clients.push_back(std::make_unique<TcpClient>(port));
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(clients[i]->send_all("client-" + std::to_string(i)));
  // All five have sent before the first reply is read, so streams mixed up between clients show in
  // the digit. Each text, such as "client-0", is 8 bytes long.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(clients[i]->receive(8), "client-" + std::to_string(i));
}

TEST_F(Forward, CommandsStartListAndStop) {
  start();
  // The id is built from the port asked for, so a real number is chosen here: local 40001 and echo
  // port 40002 would give "pf-c1-40001-40002".
  std::uint16_t local = free_port();
  auto id = cmd.call("ssh_start_forward", {{"connectionId", "c1"}, {"localPort", local}, {"remotePort", echo.port()}});
  ASSERT_TRUE(id.ok()) << id.error();
  EXPECT_EQ(*id, Json("pf-c1-" + std::to_string(local) + "-" + std::to_string(echo.port())));
  auto list = cmd.call("ssh_list_forwards", json::object());
  ASSERT_EQ(list->size(), 1u);
  Json entry = (*list)[0];
  std::vector<std::string> keys;
  for (auto& [k, v] : entry.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "localPort", "remoteHost", "remotePort"}));
  // The call gave no remoteHost, so this is the default.
  EXPECT_EQ(entry["remoteHost"], "localhost");
  EXPECT_EQ(entry["localPort"], local);

  // "localhost" as the server sees it reaches the echo server too.
  {
    TcpClient client(local);
    ASSERT_TRUE(client.send_all("ping"));
    EXPECT_EQ(client.receive(4), "ping");
  }

  // The port is taken now: a second forward on it fails and the first keeps working.
  auto busy = cmd.call("ssh_start_forward", {{"connectionId", "c1"}, {"localPort", local}, {"remotePort", 1}});
  // Remote port 1 would give this forward a different id, so the failure comes from the bind and
  // has nothing to do with replacing the listed entry.
  EXPECT_EQ(busy.error(), "SSH error: Bind port " + std::to_string(local) + ": Address already in use (os error 98)");
  EXPECT_EQ(cmd.call("ssh_list_forwards", json::object())->size(), 1u);

  EXPECT_EQ(*cmd.call("ssh_stop_forward", {{"forwardId", *id}}), Json(nullptr));
  EXPECT_EQ(cmd.call("ssh_stop_forward", {{"forwardId", *id}}).error(),
            "Not found: Forward not found: " + id->get<std::string>());
  EXPECT_EQ(*cmd.call("ssh_list_forwards", json::object()), Json::array());
  EXPECT_TRUE(eventually([&] { return !port_accepts(local); }));
}

TEST_F(Forward, StoppingKeepsConnectedClientsWorking) {
  start();
  std::uint16_t local = free_port();
  auto id = cmd.call("ssh_start_forward",
                     {{"connectionId", "c1"}, {"localPort", local}, {"remoteHost", "127.0.0.1"}, {"remotePort", echo.port()}});
  ASSERT_TRUE(id.ok());
  TcpClient client(local);
  ASSERT_TRUE(client.send_all("one"));
  // A full round trip proves that the channel is open before the forward is stopped; a TCP connect
  // alone can succeed before anyone has accepted it.
  EXPECT_EQ(client.receive(3), "one");
  ASSERT_TRUE(cmd.call("ssh_stop_forward", {{"forwardId", *id}}).ok());
  EXPECT_TRUE(eventually([&] { return !port_accepts(local); }));
  ASSERT_TRUE(client.send_all("two"));
  EXPECT_EQ(client.receive(3), "two");
}

TEST_F(Forward, ClientsAreClosedWhileTheConnectionIsAbsentAndServedAfterReconnect) {
  start();
  std::uint16_t port = forward(0, "c1");
  ASSERT_TRUE(cmd.call("ssh_disconnect", {{"connectionId", "c1"}}).ok());
  {
    TcpClient client(port);
    // The listener does not depend on the connection, so the client still gets in and is closed
    // only afterwards.
    ASSERT_TRUE(client.connected());
    EXPECT_TRUE(client.closed_by_peer());
  }
  ASSERT_TRUE(cmd.call("ssh_connect", {{"config", SshCommands::config("c1", sshd->port(), "password")},
                                       {"password", kTestPassword}})
                  .ok());
  // The forward was not started again, so it must find the connection by its id for each new
  // client, not hold on to the old session.
  TcpClient client(port);
  ASSERT_TRUE(client.send_all("back"));
  EXPECT_EQ(client.receive(4), "back");
}

TEST_F(Forward, DisconnectClosesForwardedClientsAndTheForwardKeepsListening) {
  start();
  std::uint16_t port = forward(0, "c1");
  TcpClient client(port);
  ASSERT_TRUE(client.send_all("open"));
  EXPECT_EQ(client.receive(4), "open");
  ASSERT_TRUE(cmd.call("ssh_disconnect", {{"connectionId", "c1"}}).ok());
  EXPECT_TRUE(client.closed_by_peer());
  EXPECT_TRUE(port_accepts(port));
  EXPECT_EQ(ssh::ssh_list_forwards(cmd.state.get<ssh::PortForwardState>()).size(), 1u);
}

TEST_F(Forward, ServerRefusingForwardingClosesTheClient) {
  // The login and the local listener are unaffected by this option; the refusal comes only when a
  // client needs a channel, hence a connect that succeeds and is then closed.
  start({.allow_tcp_forwarding = false});
  std::uint16_t port = forward();
  TcpClient client(port);
  ASSERT_TRUE(client.connected());
  EXPECT_TRUE(client.closed_by_peer());
  // The forward keeps listening.
  EXPECT_TRUE(port_accepts(port));
}

TEST_F(Forward, ClientsCloseWhenTheConnectionGoes) {
  start({}, /*through_proxy=*/true);
  std::uint16_t port = forward();
  TcpClient client(port);
  ASSERT_TRUE(client.send_all("alive"));
  // The echo shows that the channel works before the cut, so the close below is caused by the lost
  // link.
  EXPECT_EQ(client.receive(5), "alive");
  proxy->cut();
  EXPECT_TRUE(client.closed_by_peer());
  // Later clients pass the registry lookup (still "connected") but get no channel.
  TcpClient late(port);
  EXPECT_TRUE(late.closed_by_peer());
  EXPECT_EQ((*cmd.call("ssh_connection_status", {{"connectionId", "c1"}}))["status"], "connected");
}

TEST_F(Forward, AReplacedEntryStopsItsListener) {
  start();
  // Two forwards on local port 0 get the same id; the first must not be left
  // listening with nothing able to stop it.
  std::uint16_t first = forward(0);
  std::uint16_t second = forward(0);
  // The port checks below can only tell the old listener from the new one if the numbers differ.
  ASSERT_NE(first, second);
  EXPECT_TRUE(eventually([&] { return !port_accepts(first); }));
  EXPECT_TRUE(port_accepts(second));
  auto list = cmd.call("ssh_list_forwards", json::object());
  ASSERT_EQ(list->size(), 1u);
  // The surviving entry's id must lead to the second listener, which the last check confirms by
  // its port closing.
  ASSERT_TRUE(cmd.call("ssh_stop_forward", {{"forwardId", (*list)[0]["id"]}}).ok());
  EXPECT_TRUE(eventually([&] { return !port_accepts(second); }));
}
