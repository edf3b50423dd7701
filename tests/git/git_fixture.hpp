#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "git/runner.hpp"
#include "temp_dir.hpp"

namespace talvu::testing {

// A real repository in a temp folder with a bare repository as its upstream. git
// reads no configuration of the machine or the user running the tests.
class GitRepoTest : public ::testing::Test {
 protected:
  GitRepoTest()
      : home_("HOME", (tmp_.path() / "home").c_str()),
        nosystem_("GIT_CONFIG_NOSYSTEM", "1"),
        global_("GIT_CONFIG_GLOBAL", "/dev/null"),
        lang_("LC_ALL", "C") {
    std::filesystem::create_directories(tmp_.path() / "home");
    std::filesystem::create_directories(repo());
  }

  std::filesystem::path root() const { return tmp_.path(); }
  std::string repo() const { return (tmp_.path() / "repo").string(); }
  std::string upstream() const { return (tmp_.path() / "upstream.git").string(); }

  // Runs git for the test's own set-up; a failure fails the test.
  std::string git(const std::vector<std::string>& args, const std::string& dir = "") {
    auto ran = git::run_git(dir.empty() ? repo() : dir, args);
    EXPECT_TRUE(ran.ok()) << "cannot start git";
    if (!ran.ok()) return {};
    EXPECT_TRUE(ran->exit_ok) << args.front() << ": " << ran->err;
    return ran->out;
  }

  void init(const std::string& dir = "") {
    git({"init", "-q", "-b", "main", dir.empty() ? repo() : dir}, root().string());
    git({"config", "user.name", "Test User"}, dir);
    git({"config", "user.email", "test@example.com"}, dir);
    git({"config", "commit.gpgsign", "false"}, dir);
  }

  void write(const std::string& name, const std::string& content, const std::string& dir = "") {
    auto p = std::filesystem::path(dir.empty() ? repo() : dir) / name;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
  }

  void commit_all(const std::string& message, const std::string& dir = "") {
    git({"add", "-A"}, dir);
    git({"commit", "-q", "-m", message}, dir);
  }

  // git repairs a message that is not UTF-8 when it commits; write the object itself.
  void commit_raw_message(const std::string& message) {
    git({"add", "-A"});
    std::string tree = git({"write-tree"});
    tree.erase(tree.find_last_not_of('\n') + 1);
    std::string body = "tree " + tree + "\nauthor T <t@example.com> 1700000000 +0000\n" +
                       "committer T <t@example.com> 1700000000 +0000\n\n" + message + "\n";
    write(".git/raw-commit", body);
    std::string sha = git({"hash-object", "-t", "commit", "-w", ".git/raw-commit"});
    sha.erase(sha.find_last_not_of('\n') + 1);
    git({"update-ref", "HEAD", sha});
  }

  // A first commit pushed to a bare upstream that main tracks.
  void init_with_upstream() {
    init();
    write("README.md", "hello\n");
    commit_all("first");
    git({"init", "-q", "--bare", "-b", "main", upstream()}, root().string());
    git({"remote", "add", "origin", upstream()});
    git({"push", "-q", "-u", "origin", "main"});
  }

  TempDir tmp_;
  ScopedEnv home_;
  ScopedEnv nosystem_;
  ScopedEnv global_;
  ScopedEnv lang_;
};

}  // namespace talvu::testing
