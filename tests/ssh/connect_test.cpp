/*
 * Connects to a local sshd through the SSH commands and compares replies, error texts, the
 * known-hosts file and the number of registered connections. Each fixture test starts with an
 * empty .ssh directory under the test home; it then puts keys or host records there before
 * connecting, since those files decide the outcome. Failed attempts must leave the registry as it
 * was. Tests outside the fixture cover reading the config, tilde expansion, the command table and
 * a server with a second host key type.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "ssh/connect.hpp"
#include "ssh/manager.hpp"
#include "sshd_fixture.hpp"

using namespace talvu;
using namespace talvu::testing;
namespace fs = std::filesystem;

namespace {

// GoogleTest builds a new fixture object for each test, so the server and the command state start
// afresh. The test home on disk outlives the object, which is why .ssh is wiped both before and
// after a test.
class Connect : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::remove_all(test_home() / ".ssh");
    fs::create_directories(test_home() / ".ssh");
  }
  void TearDown() override { fs::remove_all(test_home() / ".ssh"); }

  // Without a password the argument is left out of the call altogether, not sent as null or as an
  // empty string.
  Reply connect(const std::string& id, const std::string& method, std::optional<std::string> password = {},
                std::optional<std::string> key = {}) {
    json args = {{"config", SshCommands::config(id, sshd.port(), method, std::move(key))}};
    if (password) args["password"] = *password;
    return cmd.call("ssh_connect", args);
  }
  // Works like connect but goes through ssh_test_connection; the port can be replaced to aim at
  // one where nothing listens.
  Reply test(const std::string& method, std::optional<std::string> password = {},
             std::optional<std::string> key = {}, std::optional<std::uint16_t> port = {}) {
    json args = {{"config", SshCommands::config("t", port.value_or(sshd.port()), method, std::move(key))}};
    if (password) args["password"] = *password;
    return cmd.call("ssh_test_connection", args);
  }
  std::size_t registered() { return cmd.call("ssh_list_connections", json::object())->size(); }
  static std::size_t count_lines(const std::string& text) { return std::count(text.begin(), text.end(), '\n'); }
  // Overwriting lets one test swap the key behind a default name halfway through, as the agent
  // test does.
  void install_default_key(const char* name, const fs::path& from) {
    fs::copy_file(from, test_home() / ".ssh" / name, fs::copy_options::overwrite_existing);
  }

  Sshd sshd;
  SshCommands cmd;
};

}  // namespace

TEST_F(Connect, PasswordConnectRegistersTheConnection) {
  auto reply = connect("c1", "password", kTestPassword);
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ((*reply)["id"], "c1");
  EXPECT_EQ((*reply)["status"], "connected");
  EXPECT_EQ((*reply)["remoteHome"], std::string("/home/") + kTestUser);
  EXPECT_TRUE((*reply)["connectedAt"].is_number_integer());
  // With no key path in the config, the field is left out of the reply, not written as null.
  EXPECT_FALSE((*reply)["config"].contains("privateKeyPath"));
  // Comparing lists fixes the order of the fields as well as their names; this order is not
  // alphabetical.
  std::vector<std::string> keys;
  for (auto& [k, v] : reply->items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "config", "status", "remoteHome", "connectedAt"}));

  auto status = cmd.call("ssh_connection_status", {{"connectionId", "c1"}});
  ASSERT_TRUE(status.ok());
  // The whole reply is compared, connectedAt included, so the status must give the time recorded
  // at connect, not the current one.
  EXPECT_EQ(*status, *reply);
  EXPECT_EQ(registered(), 1u);

  // Connecting again under the same id leaves one entry, the newer one.
  ASSERT_TRUE(connect("c1", "password", kTestPassword).ok());
  EXPECT_EQ(registered(), 1u);

  EXPECT_TRUE(cmd.call("ssh_disconnect", {{"connectionId", "c1"}}).ok());
  // The first disconnect removed the entry, so the same id is now unknown to both disconnect and
  // status.
  EXPECT_EQ(cmd.call("ssh_disconnect", {{"connectionId", "c1"}}).error(), "Connection not found: c1");
  EXPECT_EQ(cmd.call("ssh_connection_status", {{"connectionId", "c1"}}).error(), "Connection not found: c1");
  EXPECT_EQ(*cmd.call("ssh_list_connections", json::object()), Json::array());
}

TEST_F(Connect, PasswordFailures) {
  // A wrong password is refused by the server, while a missing one has its own message; neither
  // leaves an entry behind.
  EXPECT_EQ(connect("c", "password", "wrong").error(), "SSH error: Authentication failed");
  EXPECT_EQ(connect("c", "password").error(), "SSH error: Password required for password auth");
  // The host key went through the check before authentication was refused.
  EXPECT_NE(read_text(known_hosts_file()).find("[127.0.0.1]:" + std::to_string(sshd.port())), std::string::npos);
  EXPECT_EQ(registered(), 0u);
}

TEST_F(Connect, KeyFiles) {
  const auto& keys = test_keys();
  auto plain = connect("k1", "key", std::nullopt, keys.plain.string());
  ASSERT_TRUE(plain.ok()) << plain.error();
  EXPECT_EQ((*plain)["config"]["privateKeyPath"], keys.plain.string());

  auto encrypted = connect("k2", "key", kKeyPassphrase, keys.encrypted.string());
  ASSERT_TRUE(encrypted.ok()) << encrypted.error();

  auto no_phrase = connect("k3", "key", std::nullopt, keys.encrypted.string());
  ASSERT_FALSE(no_phrase.ok());
  // rfind with position 0 is a starts-with test: it matches only at the front. The reason after
  // the path is left open, apart from being introduced by a colon.
  EXPECT_EQ(no_phrase.error().rfind("SSH error: Failed to load key " + keys.encrypted.string() + ": ", 0), 0u)
      << no_phrase.error();

  auto wrong_phrase = connect("k3", "key", "not it", keys.encrypted.string());
  EXPECT_EQ(wrong_phrase.error().rfind("SSH error: Failed to load key " + keys.encrypted.string() + ": ", 0), 0u);

  // This key file loads without trouble but the server does not accept it, so the error is about
  // authentication, not about loading.
  EXPECT_EQ(connect("k3", "key", std::nullopt, keys.stranger.string()).error(), "SSH error: Authentication failed");

  auto missing = connect("k3", "key", std::nullopt, "/nonexistent/key");
  EXPECT_EQ(missing.error(), "SSH error: Failed to load key /nonexistent/key: No such file or directory (os error 2)");
  // Only k1 and k2 got in; the failed attempts under k3 add nothing to the count.
  EXPECT_EQ(registered(), 2u);
}

TEST_F(Connect, KeyMethodDefaultsToIdRsaUnderHome) {
  // SetUp left .ssh empty, so the default path does not exist yet and the error shows which file
  // was looked for, with the home directory filled in.
  auto missing = connect("k", "key");
  EXPECT_EQ(missing.error(), "SSH error: Failed to load key " + (test_home() / ".ssh/id_rsa").string() +
                                 ": No such file or directory (os error 2)");
  install_default_key("id_rsa", test_keys().plain);
  auto ok = connect("k", "key");
  ASSERT_TRUE(ok.ok()) << ok.error();
  // The tilde of a given path is expanded too.
  fs::copy_file(test_keys().plain, test_home() / "mykey");
  EXPECT_TRUE(connect("k", "key", std::nullopt, "~/mykey").ok());
  // This copy lies beside .ssh, where TearDown does not reach. Left in place, it would make the
  // plain copy_file above fail on a later run with the same home.
  fs::remove(test_home() / "mykey");
}

TEST_F(Connect, AgentTriesDefaultKeysInOrder) {
  // No default key file exists yet, and having nothing to offer is reported as a failed
  // authentication, not as a missing file.
  EXPECT_EQ(connect("a", "agent").error(), "SSH error: Authentication failed");
  // An encrypted id_ed25519 is skipped (never prompted for), id_rsa is accepted.
  install_default_key("id_ed25519", test_keys().encrypted);
  install_default_key("id_rsa", test_keys().plain);
  install_default_key("id_ecdsa", test_keys().stranger);
  auto ok = connect("a", "agent");
  ASSERT_TRUE(ok.ok()) << ok.error();
  // A rejected key moves on to the next one.
  install_default_key("id_ed25519", test_keys().stranger);
  install_default_key("id_rsa", test_keys().stranger);
  // Now only the last of the three files can log in, so success shows that two refusals in a row
  // did not end the attempt.
  install_default_key("id_ecdsa", test_keys().plain);
  EXPECT_TRUE(connect("a", "agent").ok());
}

TEST_F(Connect, TestConnectionAnswersTrueOrFalseAndKeepsNothing) {
  // Once the server has been reached, the answer is true or false: a wrong or missing password, an
  // unreadable key and no usable default key all give false instead of an error.
  EXPECT_EQ(*test("password", kTestPassword), Json(true));
  EXPECT_EQ(*test("password", "wrong"), Json(false));
  EXPECT_EQ(*test("password"), Json(false));
  EXPECT_EQ(*test("key", std::nullopt, "/nonexistent/key"), Json(false));
  EXPECT_EQ(*test("key", kKeyPassphrase, test_keys().encrypted.string()), Json(true));
  EXPECT_EQ(*test("agent"), Json(false));
  EXPECT_EQ(registered(), 0u);

  // Nothing listens on this port, so the attempt fails before any login is tried, and that is an
  // error, not false.
  auto refused = test("password", kTestPassword, std::nullopt, free_port());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "SSH error: Connect failed: Connection refused (os error 111)");
}

TEST_F(Connect, HandshakeFailuresAndTimeouts) {
  auto refused = connect("c", "password", kTestPassword);
  ASSERT_TRUE(refused.ok());
  json cfg = SshCommands::config("x", free_port(), "password");
  // The same refusal reads "SSH handshake failed" here but "Connect failed" from
  // ssh_test_connection, so the two texts must be kept apart.
  EXPECT_EQ(cmd.call("ssh_connect", {{"config", cfg}, {"password", "p"}}).error(),
            "SSH error: SSH handshake failed: Connection refused (os error 111)");
  // The .invalid domain is reserved and never resolves. Only the start of the message is compared,
  // because the resolver's own wording can differ between systems.
  cfg["host"] = "no-such-host.invalid";
  auto unresolved = cmd.call("ssh_connect", {{"config", cfg}, {"password", "p"}});
  EXPECT_EQ(unresolved.error().rfind("SSH error: SSH handshake failed: Failed to resolve no-such-host.invalid: ", 0), 0u)
      << unresolved.error();

  // A server that never speaks: the limit covers the whole handshake.
  SilentPort silent;
  // The functions are called directly with a manager of their own, so that short time limits can
  // be passed in.
  ssh::SshManager manager;
  auto config = *read_json<ssh::SshConnectionConfig>(SshCommands::config("s", silent.port(), "password"));
  auto t0 = std::chrono::steady_clock::now();
  auto slow = ssh::ssh_connect(manager, nullptr, config, std::nullopt, {std::chrono::milliseconds(1500)});
  // The limit is shown in whole seconds, rounded down: 1500 ms gives 1s. The test variant below
  // names no figure at all.
  EXPECT_EQ(slow.error().to_string(), "SSH error: Connection timeout (1s)");
  // The bound is far above 1.5 s to allow for a slow machine, yet still catches a wait that
  // ignores the limit.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
  auto slow_test = ssh::ssh_test_connection(config, std::nullopt, std::chrono::milliseconds(500));
  EXPECT_EQ(slow_test.error().to_string(), "SSH error: Connection timeout");
  EXPECT_TRUE((*manager.lock())->connections.empty());
}

TEST_F(Connect, HostKeyIsAddedOnceAndAWrongOneIsRefused) {
  const std::string form = "[127.0.0.1]:" + std::to_string(sshd.port());
  ASSERT_TRUE(connect("h", "password", kTestPassword).ok());
  std::string after_first = read_text(known_hosts_file());
  // Exact equality shows that an unknown host is accepted and recorded as a single line; the
  // second connect must match that line and not append another.
  EXPECT_EQ(after_first, form + " " + sshd.host_key_line() + "\n");
  ASSERT_TRUE(connect("h", "password", kTestPassword).ok());
  EXPECT_EQ(read_text(known_hosts_file()), after_first);
  // Removing this entry first lets the count of 0 at the end show that the refused attempts
  // registered nothing.
  ASSERT_TRUE(cmd.call("ssh_disconnect", {{"connectionId", "h"}}).ok());

  // The same key type with another key: refused before authentication, nothing kept.
  std::string stranger = read_text(test_keys().stranger.string() + ".pub");
  // A .pub line is type, key and comment. The nested find locates the second space, so the cut
  // drops the comment: "ssh-rsa AAA me" has spaces at 7 and 11, and substr(0, 11) leaves "ssh-rsa
  // AAA".
  std::string planted = form + " " + stranger.substr(0, stranger.find(' ', stranger.find(' ') + 1)) + "\n";
  write_text(known_hosts_file(), planted);
  auto refused = connect("h", "password", kTestPassword);
  EXPECT_EQ(refused.error(), "SSH error: SSH handshake failed: Host key verification failed for " + form);
  // A wrong host key is an error for the test command too; false is kept for failed logins.
  EXPECT_EQ(test("password", kTestPassword).error(), "SSH error: Connect failed: Host key verification failed for " + form);
  EXPECT_EQ(read_text(known_hosts_file()), planted);
  EXPECT_EQ(registered(), 0u);
}

TEST_F(Connect, HostKnownOnlyByAnotherKeyTypeIsRefused) {
  const std::string form = "[127.0.0.1]:" + std::to_string(sshd.port());
  TempDir dir;
  ASSERT_TRUE(run_program({"ssh-keygen", "-q", "-t", "ecdsa", "-N", "", "-f", (dir / "k").string()}));
  std::string pub = read_text(dir / "k.pub");
  // The record names this host, but with a freshly made ECDSA key. A host that is already known
  // must not be treated as new and have another key added, so the file has to stay exactly as
  // planted.
  std::string planted = form + " " + pub.substr(0, pub.find(' ', pub.find(' ') + 1)) + "\n";
  write_text(known_hosts_file(), planted);
  EXPECT_EQ(connect("h", "password", kTestPassword).error(),
            "SSH error: SSH handshake failed: Host key verification failed for " + form);
  EXPECT_EQ(read_text(known_hosts_file()), planted);
  EXPECT_EQ(registered(), 0u);
}

TEST_F(Connect, RegistryErrorsForUnknownIds) {
  EXPECT_EQ(*cmd.call("ssh_list_connections", json::object()), Json::array());
  EXPECT_EQ(cmd.call("ssh_connection_status", {{"connectionId", "nope"}}).error(), "Connection not found: nope");
  EXPECT_EQ(cmd.call("ssh_disconnect", {{"connectionId", "nope"}}).error(), "Connection not found: nope");
  EXPECT_EQ(cmd.call("ssh_disconnect", json::object()).error(),
            "invalid args `connectionId` for command `ssh_disconnect`: command ssh_disconnect missing required key "
            "connectionId");
  // The config is rejected while it is being read, so it does not matter whether anything listens
  // on port 22.
  auto bad_method = cmd.call("ssh_connect", {{"config", SshCommands::config("x", 22, "kerberos")}});
  EXPECT_EQ(bad_method.error(),
            "invalid args `config` for command `ssh_connect`: unknown variant `kerberos`, expected one of `key`, "
            "`password`, `agent`");
}

TEST(ConnectRecords, ConfigReadsObjectsAndArraysOfSevenFields) {
  // An array is read by position, in the order id, name, host, port, username, authMethod,
  // privateKeyPath; the null at the end stands for no key path.
  json arr = {"id", "name", "host", 2222, "user", "key", nullptr};
  auto c = read_json<ssh::SshConnectionConfig>(arr);
  ASSERT_TRUE(c.ok()) << c.error();
  EXPECT_EQ(c->port, 2222);
  EXPECT_EQ(c->auth_method, ssh::AuthMethod::Key);
  EXPECT_FALSE(c->private_key_path);
  // Only the optional key path is missing here, yet the array is refused: the array form needs all
  // seven places filled.
  json six = {"id", "name", "host", 22, "user", "key"};
  EXPECT_EQ(read_json<ssh::SshConnectionConfig>(six).error(),
            "invalid length 6, expected struct SshConnectionConfig with 7 elements");
  // 70000 is above 65535, the largest u16, and must be reported instead of being cut down to 16
  // bits.
  json obj = json::parse(R"({"id":"i","name":"n","host":"h","port":70000,"username":"u","authMethod":"agent"})");
  EXPECT_EQ(read_json<ssh::SshConnectionConfig>(obj).error(), "invalid value: integer `70000`, expected u16");
  // The port is made valid first, so that the error can only be about the missing username.
  obj["port"] = 22;
  obj.erase("username");
  EXPECT_EQ(read_json<ssh::SshConnectionConfig>(obj).error(), "missing field `username`");
}

TEST(ConnectRecords, ExpandTilde) {
  using ssh::expand_tilde;
  // The home directory is an argument, so these cases do not depend on the environment of the test
  // run.
  std::optional<std::string> home = "/home/u";
  EXPECT_EQ(expand_tilde("~", home), "/home/u");
  EXPECT_EQ(expand_tilde("~/.ssh/id_rsa", home), "/home/u/.ssh/id_rsa");
  // Only the leading tilde is replaced, with no lookup of other users: "~bob/x" becomes "/home/u"
  // followed by "bob/x". A tilde further in, as in the next case, stays.
  EXPECT_EQ(expand_tilde("~bob/x", home), "/home/ubob/x");
  EXPECT_EQ(expand_tilde("/abs/~/x", home), "/abs/~/x");
  EXPECT_EQ(expand_tilde("", home), "");
  // Without a known home the path comes back unchanged, tilde included.
  EXPECT_EQ(expand_tilde("~/.ssh/id_rsa", std::nullopt), "~/.ssh/id_rsa");
}

TEST(SshCommandTable, AsynchronousLiveCommandsAndSynchronousSavedRecords) {
  SshCommands cmd;
  for (auto name : {"ssh_connect", "ssh_test_connection", "ssh_disconnect", "ssh_connection_status",
                    "ssh_list_connections", "ssh_spawn_terminal", "ssh_write", "ssh_resize", "ssh_acknowledge_output",
                    "ssh_close_terminal", "ssh_start_forward", "ssh_stop_forward", "ssh_list_forwards"}) {
    ASSERT_NE(cmd.table.find(name), nullptr) << name;
    EXPECT_EQ(cmd.table.find(name)->execution, Execution::Async) << name;
  }
  for (auto name : {"ssh_save_connection", "ssh_list_saved_connections", "ssh_delete_connection",
                    "ssh_save_port_forward", "ssh_list_port_forwards", "ssh_delete_port_forward"}) {
    ASSERT_NE(cmd.table.find(name), nullptr) << name;
    EXPECT_EQ(cmd.table.find(name)->execution, Execution::Sync) << name;
  }
  // 13 asynchronous and 6 synchronous names make 19, so a command added to the table fails here
  // until it is listed above with its execution mode.
  EXPECT_EQ(cmd.table.size(), 19u);
}

// A server on its own port that offers ed25519 and ECDSA, recorded by its ECDSA key:
// the recorded type is asked for first, so the valid record matches.
TEST(ConnectHostKeyTypes, RecordedEcdsaKeyOnAnotherPortMatches) {
  Sshd sshd(SshdOptions{.ecdsa_host_key = true});
  SshCommands cmd;
  const std::string form = "[127.0.0.1]:" + std::to_string(sshd.port());
  auto connect = [&] {
    return cmd.call("ssh_connect",
                    {{"config", SshCommands::config("e", sshd.port(), "password")}, {"password", kTestPassword}});
  };
  std::string planted = form + " " + sshd.ecdsa_key_line() + "\n";
  // This test does not use the fixture, so it creates .ssh itself and removes it at the end.
  fs::create_directories(test_home() / ".ssh");
  write_text(known_hosts_file(), planted);
  auto ok = connect();
  EXPECT_TRUE(ok.ok()) << ok.error();
  // The planted record was matched, so nothing is appended for the server's other key type.
  EXPECT_EQ(read_text(known_hosts_file()), planted);
  ASSERT_TRUE(cmd.call("ssh_disconnect", {{"connectionId", "e"}}).ok());

  // Another ECDSA key under the same name is still a changed key.
  TempDir dir;
  ASSERT_TRUE(run_program({"ssh-keygen", "-q", "-t", "ecdsa", "-b", "256", "-N", "", "-f", (dir / "k").string()}));
  std::string pub = read_text(dir / "k.pub");
  std::string changed = form + " " + pub.substr(0, pub.find(' ', pub.find(' ') + 1)) + "\n";
  write_text(known_hosts_file(), changed);
  EXPECT_EQ(connect().error(), "SSH error: SSH handshake failed: Host key verification failed for " + form);
  EXPECT_EQ(read_text(known_hosts_file()), changed);
  fs::remove_all(test_home() / ".ssh");
}

// Key paths that are no key file: refused at once, without reading without end or
// waiting for a writer.
TEST_F(Connect, KeyPathsThatAreNoRegularFileAreRefusedAtOnce) {
  TempDir dir;
  auto fifo = (dir / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string path;
    std::string reason;
  };
  // The pipe has no writer and the third path is the temporary directory itself; all three get the
  // same reason although they would behave differently when read.
  for (const auto& c : {Case{"/dev/zero", "not a regular file"}, Case{fifo, "not a regular file"},
                        Case{dir.path().string(), "not a regular file"}}) {
    auto refused = connect("z", "key", std::nullopt, c.path);
    EXPECT_EQ(refused.error(), "SSH error: Failed to load key " + c.path + ": " + c.reason) << c.path;
  }
  auto big = dir / "big";
  // 2 << 20 is 2097152 bytes. This is a regular file, so it passes the check on the kind of file
  // and is refused for its size.
  write_text(big, std::string(2 << 20, 'k'));
  EXPECT_EQ(connect("z", "key", std::nullopt, big.string()).error(),
            "SSH error: Failed to load key " + big.string() + ": the file is too large for a key");
  EXPECT_EQ(registered(), 0u);
}

// The password leaves the call's own arguments as soon as it has been read.
TEST_F(Connect, PasswordIsWipedFromTheCallsArguments) {
  const CommandSpec* spec = cmd.table.find("ssh_connect");
  ASSERT_NE(spec, nullptr);
  // The handler is called directly, without cmd.call, so that the test still holds the arguments
  // and can look at them after the call.
  Invocation inv{"ssh_connect", {{"config", SshCommands::config("p", sshd.port(), "password")},
                                 {"password", kTestPassword}}};
  CommandContext ctx{cmd.state, cmd.app};
  auto reply = spec->handler(inv, ctx);
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_TRUE(inv.args["password"].is_null());
  // Searching the whole dump also catches a copy of the password left anywhere else in the
  // arguments.
  EXPECT_EQ(inv.args.dump().find(kTestPassword), std::string::npos);
}
