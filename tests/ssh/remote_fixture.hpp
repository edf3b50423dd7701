#pragma once

// A live connection to the fixture's sshd as the test user, with the file and git
// commands registered beside the ssh_ ones, and folders on the "remote" side (this
// machine, owned by the test user) for them to work in.

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "filesystem/commands.hpp"
#include "git/commands.hpp"
#include "sshd_fixture.hpp"

namespace talvu::testing {

// A folder the test user owns, removed with everything in it at the end.
class RemoteDir {
 public:
  RemoteDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "talvu-remote-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
    give_to_test_user(path_);
  }
  ~RemoteDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  RemoteDir(const RemoteDir&) = delete;
  RemoteDir& operator=(const RemoteDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  // Writes a file as root and hands it (and any folders made for it) to the test user.
  void put(const std::string& name, const std::string& content) const {
    auto p = path_ / name;
    std::filesystem::create_directories(p.parent_path());
    write_text(p, content);
    for (auto q = p; q != path_; q = q.parent_path()) give_to_test_user(q);
  }
  void mkdir(const std::string& name) const {
    std::filesystem::create_directories(path_ / name);
    for (auto q = path_ / name; q != path_; q = q.parent_path()) give_to_test_user(q);
  }

  static void give_to_test_user(const std::filesystem::path& p) {
    const passwd* pw = ::getpwnam(kTestUser);
    if (!pw || ::lchown(p.c_str(), pw->pw_uid, pw->pw_gid) != 0) throw std::runtime_error("chown failed");
  }

 private:
  std::filesystem::path path_;
};

class RemoteTest : public ::testing::Test {
 protected:
  void SetUp() override { connect(); }

  // Through the proxy, the test can cut the connection under a live session.
  void connect(SshdOptions options = {}, bool through_proxy = false) {
    sshd = std::make_unique<Sshd>(options);
    std::uint16_t port = sshd->port();
    if (through_proxy) {
      proxy = std::make_unique<LoopbackProxy>(port);
      port = proxy->port();
    }
    filesystem::register_commands(cmd.table);
    git::register_commands(cmd.table);
    auto reply = cmd.call("ssh_connect", {{"config", SshCommands::config("c1", port, "password")},
                                          {"password", kTestPassword}});
    ASSERT_TRUE(reply.ok()) << reply.error();
  }

  Reply call(const std::string& name, json args) {
    if (!args.contains("connectionId")) args["connectionId"] = "c1";
    return cmd.call(name, std::move(args));
  }
  std::string error_of(const std::string& name, json args) {
    auto r = call(name, std::move(args));
    EXPECT_FALSE(r.ok()) << name << " succeeded: " << (r.ok() ? r->dump() : "");
    return r.ok() ? std::string() : r.error();
  }
  ssh::SshManager& manager() { return cmd.state.get<ssh::SshManager>(); }

  std::unique_ptr<Sshd> sshd;
  std::unique_ptr<LoopbackProxy> proxy;
  SshCommands cmd;
};

}  // namespace talvu::testing
