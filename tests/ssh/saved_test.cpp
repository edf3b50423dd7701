/*
 * Drives the saved-connection and port-forward commands against a real SQLite file, checking their
 * replies as well as what a later listing returns. The fixture opens the database in a temporary
 * directory and hands it to the command state that cmd.call passes to the handlers. Tests use raw
 * SQL where they need stored values that a save would not produce. Only the connect test starts an
 * SSH server; the others work on rows alone.
 */
#include <gtest/gtest.h>

#include "db/statement.hpp"
#include "db/store.hpp"
#include "sshd_fixture.hpp"

using namespace talvu;
using namespace talvu::testing;

namespace {

class Saved : public ::testing::Test {
 protected:
  Saved() {
    auto db = db::open_database(dir / "talvu.db");
    if (!db.ok()) throw std::runtime_error(db.error());
    cmd.state.provide<db::DbState>(std::move(db).value());
  }
  // A failed ASSERT returns from exec only, so the calling test carries on with the rows
  // unchanged. The guard is released on return, before the next command needs the database.
  void exec(const std::string& sql) {
    auto guard = cmd.state.get<db::DbState>().lock();
    ASSERT_TRUE(guard.ok());
    ASSERT_TRUE(db::exec_script((*guard)->get(), sql).ok()) << sql;
  }
  json saved_config(const std::string& id, const std::string& name) {
    json c = SshCommands::config(id, 2222, "password");
    c["name"] = name;
    return c;
  }
  // Dereferences the reply unchecked, so call it only where the listing must succeed.
  Json list() { return *cmd.call("ssh_list_saved_connections", json::object()); }
  std::vector<std::string> listed_ids() {
    std::vector<std::string> ids;
    for (const auto& c : list()) ids.push_back(c["id"]);
    return ids;
  }

  // Declared before cmd so that it is destroyed after it: the database held in cmd.state goes away
  // while its directory object still exists.
  TempDir dir;
  SshCommands cmd;
};

}  // namespace

TEST_F(Saved, SavingTwiceUpdatesInPlaceButRepliesWithTheArguments) {
  auto first = cmd.call("ssh_save_connection", {{"config", saved_config("c1", "First")}});
  ASSERT_TRUE(first.ok()) << first.error();
  // The comparison covers order as well as presence. The expected order is not alphabetical, so
  // the reply has to keep its keys in insertion order.
  std::vector<std::string> keys;
  for (auto& [k, v] : first->items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "host", "port", "username", "authMethod", "privateKeyPath",
                                            "createdAt", "updatedAt", "lastConnected", "connectCount"}));
  EXPECT_EQ((*first)["privateKeyPath"], nullptr);
  // Gives the row values that a save would not write by itself, so the listing below can show
  // which columns the second save left alone.
  exec("UPDATE ssh_connections SET created_at = 5, last_connected = 7, connect_count = 3 WHERE id = 'c1'");

  json second_config = saved_config("c1", "Second");
  second_config["privateKeyPath"] = "~/.ssh/k";
  auto second = cmd.call("ssh_save_connection", {{"config", second_config}});
  ASSERT_TRUE(second.ok());
  // The reply is built from the arguments and the current time, so it looks like a new connection,
  // while the stored row keeps 5, 7 and 3.
  EXPECT_EQ((*second)["createdAt"], (*second)["updatedAt"]);
  EXPECT_EQ((*second)["lastConnected"], nullptr);
  EXPECT_EQ((*second)["connectCount"], 0);

  Json rows = list();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["name"], "Second");
  EXPECT_EQ(rows[0]["privateKeyPath"], "~/.ssh/k");
  EXPECT_EQ(rows[0]["createdAt"], 5);
  EXPECT_EQ(rows[0]["updatedAt"], (*second)["updatedAt"]);
  EXPECT_EQ(rows[0]["lastConnected"], 7);
  EXPECT_EQ(rows[0]["connectCount"], 3);
  EXPECT_EQ(rows[0]["authMethod"], "password");
}

TEST_F(Saved, ListOrderAndUnreadableRows) {
  for (auto [id, name] : {std::pair{"a", "alpha"}, {"b", "Beta"}, {"c", "gamma"}, {"d", "Delta"}, {"e", "bad"}})
    ASSERT_TRUE(cmd.call("ssh_save_connection", {{"config", saved_config(id, name)}}).ok());
  // SQLite stores the text in the port column as it is. Row e then cannot be read as a connection,
  // and the listing leaves it out instead of failing.
  exec("UPDATE ssh_connections SET last_connected = 100 WHERE id = 'b';"
       "UPDATE ssh_connections SET last_connected = 200 WHERE id = 'c';"
       "UPDATE ssh_connections SET port = 'not a port' WHERE id = 'e';");
  // Connected newest first, then the never-connected by name in byte order.
  EXPECT_EQ(listed_ids(), (std::vector<std::string>{"c", "b", "d", "a"}));
  // 65536 + 2200 is stored as 67736, and reading it back keeps the low 16 bits, which gives 2200.
  // Row a is at index 3 because it sorts last: "Delta" precedes "alpha" in byte order.
  exec("UPDATE ssh_connections SET port = 65536 + 2200 WHERE id = 'a'");
  EXPECT_EQ(list()[3]["port"], 2200);
}

TEST_F(Saved, PortForwardRules) {
  ASSERT_TRUE(cmd.call("ssh_save_connection", {{"config", saved_config("c1", "One")}}).ok());
  // The object form may leave out remoteHost and autoStart, which then get the defaults checked
  // below.
  auto rule = cmd.call("ssh_save_port_forward", {{"forward", {{"connectionId", "c1"}, {"localPort", 9000}, {"remotePort", 80}}}});
  ASSERT_TRUE(rule.ok()) << rule.error();
  EXPECT_EQ((*rule)["remoteHost"], "localhost");
  EXPECT_EQ((*rule)["autoStart"], false);
  EXPECT_EQ((*rule)["id"].get<std::string>().size(), 36u);
  // The array form is positional: connectionId, localPort, remoteHost, remotePort, autoStart.
  auto second = cmd.call("ssh_save_port_forward",
                         {{"forward", json::array({"c1", 8000, "db.internal", 5432, true})}});
  ASSERT_TRUE(second.ok()) << second.error();
  auto listed = *cmd.call("ssh_list_port_forwards", {{"connectionId", "c1"}});
  ASSERT_EQ(listed.size(), 2u);
  // The rule saved second comes first, so the listing does not follow the order of saving; port
  // 8000 precedes 9000.
  EXPECT_EQ(listed[0]["localPort"], 8000);
  EXPECT_EQ(listed[0]["autoStart"], true);
  EXPECT_EQ(listed[1], *rule);
  EXPECT_EQ(*cmd.call("ssh_list_port_forwards", {{"connectionId", "nobody"}}), Json::array());

  EXPECT_EQ(cmd.call("ssh_save_port_forward", {{"forward", {{"connectionId", "nobody"}, {"localPort", 1}, {"remotePort", 2}}}})
                .error(),
            "Database error: FOREIGN KEY constraint failed");
  // Defaults do not apply to the array form: four elements are refused even though only autoStart
  // is absent.
  EXPECT_EQ(cmd.call("ssh_save_port_forward", {{"forward", json::array({"c1", 8000, nullptr, 5432})}}).error(),
            "invalid args `forward` for command `ssh_save_port_forward`: invalid length 4, expected struct "
            "NewPortForward with 5 elements");

  ASSERT_TRUE(cmd.call("ssh_delete_port_forward", {{"id", (*second)["id"]}}).ok());
  EXPECT_EQ(cmd.call("ssh_list_port_forwards", {{"connectionId", "c1"}})->size(), 1u);
  // Deleting an unknown id succeeds with null, just as deleting a known one does not fail, so
  // callers need not check for existence first.
  EXPECT_EQ(*cmd.call("ssh_delete_port_forward", {{"id", "nope"}}), Json(nullptr));
  // Deleting the connection deletes its rules with it.
  ASSERT_TRUE(cmd.call("ssh_delete_connection", {{"id", "c1"}}).ok());
  EXPECT_EQ(*cmd.call("ssh_list_port_forwards", {{"connectionId", "c1"}}), Json::array());
  EXPECT_EQ(*cmd.call("ssh_delete_connection", {{"id", "c1"}}), Json(nullptr));
}

TEST_F(Saved, ConnectStampsTheSavedRow) {
  Sshd sshd;
  ASSERT_TRUE(cmd.call("ssh_save_connection", {{"config", SshCommands::config("c1", sshd.port(), "password")}}).ok());
  // Two rounds show that the count grows from 1 to 2 instead of being set to a fixed value.
  for (int i = 0; i < 2; ++i) {
    auto reply = cmd.call("ssh_connect", {{"config", SshCommands::config("c1", sshd.port(), "password")},
                                          {"password", kTestPassword}});
    ASSERT_TRUE(reply.ok()) << reply.error();
    Json row = list()[0];
    EXPECT_EQ(row["connectCount"], i + 1);
    // One timestamp serves the reply and both columns, so exact equality holds even if the clock
    // moves on during the connect.
    EXPECT_EQ(row["lastConnected"], (*reply)["connectedAt"]);
    EXPECT_EQ(row["updatedAt"], (*reply)["connectedAt"]);
  }
  // A connection without a saved row connects and changes no row.
  ASSERT_TRUE(cmd.call("ssh_connect", {{"config", SshCommands::config("other", sshd.port(), "password")},
                                       {"password", kTestPassword}})
                  .ok());
  EXPECT_EQ(listed_ids(), std::vector<std::string>{"c1"});
  // A failed connect changes nothing either.
  ASSERT_FALSE(cmd.call("ssh_connect", {{"config", SshCommands::config("c1", sshd.port(), "password")},
                                        {"password", "wrong"}})
                   .ok());
  EXPECT_EQ(list()[0]["connectCount"], 2);
}
