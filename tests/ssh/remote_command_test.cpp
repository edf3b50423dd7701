#include <gtest/gtest.h>

#include <chrono>

#include "remote_fixture.hpp"
#include "ssh/manager.hpp"
#include "ssh/remote_command.hpp"

using namespace talvu;
using namespace talvu::testing;
using ssh::RemoteOutput;

TEST(ShellQuote, SingleQuotesWithQuotesSpelledOut) {
  EXPECT_EQ(ssh::shell_quote(""), "''");
  EXPECT_EQ(ssh::shell_quote("it's"), "'it'\\''s'");
  for (std::string text : {"a b", "line\nbreak", "back\\slash", "$HOME", "`x`", "-n", "*"})
    EXPECT_EQ(ssh::shell_quote(text), "'" + text + "'") << text;
  EXPECT_TRUE(ssh::quote_file_list({}).empty());
  EXPECT_EQ(ssh::quote_file_list({"a b.txt", "it's.txt"}),
            (std::vector<std::string>{"'a b.txt'", "'it'\\''s.txt'"}));
  EXPECT_EQ(ssh::git_command_line("/srv/my app", "status --porcelain"), "cd '/srv/my app' && git status --porcelain");
}

using RemoteCommand = RemoteTest;

// The host's shell reads back exactly what was quoted, however awkward.
TEST_F(RemoteCommand, QuotedTextComesBackVerbatim) {
  std::string awkward = "it's a \"test\"\n$HOME `id` $(touch /tmp/talvu-never) \\ back\\\\slash * ; & | -n \t";
  auto echoed = ssh::ssh_run_command(manager(), "c1", "printf %s " + ssh::shell_quote(awkward));
  ASSERT_TRUE(echoed.ok()) << echoed.error().to_string();
  // Trimming takes the trailing tab; everything else is as sent.
  EXPECT_EQ(*echoed, awkward.substr(0, awkward.size() - 2));
  EXPECT_FALSE(std::filesystem::exists("/tmp/talvu-never"));
}

TEST_F(RemoteCommand, OutputIsDecodedAndTrimmed) {
  EXPECT_EQ(*ssh::ssh_run_command(manager(), "c1", "printf '  abc\\n'"), "abc");
  EXPECT_EQ(*ssh::ssh_run_command(manager(), "c1", "printf '  abc\\n'", ssh::Trim::EndOnly), "  abc");
  EXPECT_EQ(*ssh::ssh_run_command(manager(), "c1", "printf 'a\\377b'"), "a\xEF\xBF\xBD" "b");
  // Output larger than any single read, with standard error interleaved.
  auto big = ssh::ssh_run_command(manager(), "c1", "head -c 300000 /dev/zero | tr '\\0' x; echo noise >&2");
  ASSERT_TRUE(big.ok());
  EXPECT_EQ(*big, std::string(300000, 'x'));
}

TEST_F(RemoteCommand, TheShellIsPosixShWhateverTheLoginShell) {
  // The exec request never carries the line itself, so the login shell cannot read
  // any of it; the line runs under /bin/sh.
  auto shell = ssh::ssh_run_command(manager(), "c1", "readlink /proc/$$/exe");
  ASSERT_TRUE(shell.ok()) << shell.error().to_string();
  auto expected = std::filesystem::canonical("/bin/sh").string();
  EXPECT_EQ(*shell, expected);
  // Standard input is at its end for the command itself.
  EXPECT_EQ(*ssh::ssh_run_command(manager(), "c1", "cat; echo done"), "done");
}

TEST_F(RemoteCommand, FailuresCarryTheExitStatusAndStandardError) {
  auto ran = ssh::run_remote(manager(), "c1", "echo out; echo problem >&2; exit 3");
  ASSERT_TRUE(ran.ok());
  EXPECT_EQ(ran->end, RemoteOutput::End::Exited);
  EXPECT_EQ(ran->exit_status, 3);
  EXPECT_EQ(ran->out, "out\n");
  EXPECT_EQ(ran->err, "problem\n");
  EXPECT_FALSE(ran->succeeded());

  EXPECT_EQ(ssh::ssh_run_command(manager(), "c1", "echo problem >&2; exit 3").error().to_string(),
            "SSH error: Remote command failed: problem");
  // Without standard error, standard output explains; without either, the status.
  EXPECT_EQ(ssh::ssh_run_command(manager(), "c1", "echo why; exit 1").error().to_string(),
            "SSH error: Remote command failed: why");
  EXPECT_EQ(ssh::ssh_run_command(manager(), "c1", "exit 7").error().to_string(),
            "SSH error: Remote command failed: exit status 7");
  // The login shell runs /bin/sh as its child here; end both by a signal.
  auto killed = ssh::run_remote(manager(), "c1", "kill -TERM $PPID $$");
  ASSERT_TRUE(killed.ok());
  EXPECT_EQ(killed->end, RemoteOutput::End::Signalled) << killed->exit_status << " " << killed->err;
  EXPECT_EQ(killed->signal, "TERM");

  // git's own failure is git's error, with git's words.
  RemoteDir dir;
  auto git = ssh::ssh_git_run(manager(), "c1", dir.str(), "status");
  ASSERT_FALSE(git.ok());
  EXPECT_EQ(git.error().to_string().rfind("git error: fatal: not a git repository", 0), 0u) << git.error().to_string();
  EXPECT_FALSE(ssh::ssh_git_try(manager(), "c1", dir.str(), "status").has_value());
  EXPECT_EQ(ssh::ssh_git_try(manager(), "c1", dir.str(), "--version").value_or("").rfind("git version", 0), 0u);
}

TEST_F(RemoteCommand, ASilentCommandIsGivenUpAfterTheLimit) {
  EXPECT_EQ(ssh::kRemoteSilenceLimit, std::chrono::seconds(10));
  auto started = std::chrono::steady_clock::now();
  auto ran = ssh::run_remote(manager(), "c1", "echo first; sleep 30", std::chrono::milliseconds(700));
  auto took = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(ran.ok());
  EXPECT_EQ(ran->end, RemoteOutput::End::TimedOut);
  EXPECT_EQ(ran->out, "first\n");
  EXPECT_LT(took, std::chrono::seconds(8));
  // The limit is on silence, not on the whole run.
  auto chatty = ssh::run_remote(manager(), "c1", "for i in 1 2 3 4 5; do echo $i; sleep 0.3; done",
                                std::chrono::milliseconds(1500));
  ASSERT_TRUE(chatty.ok());
  EXPECT_EQ(chatty->end, RemoteOutput::End::Exited);
  EXPECT_EQ(chatty->out, "1\n2\n3\n4\n5\n");
  // The connection is still good for more.
  EXPECT_EQ(*ssh::ssh_run_command(manager(), "c1", "echo again"), "again");
}

TEST_F(RemoteCommand, UnknownAndInactiveConnections) {
  EXPECT_EQ(ssh::ssh_run_command(manager(), "nope", "true").error().to_string(), "Connection not found: nope");
  EXPECT_FALSE(ssh::ssh_git_try(manager(), "nope", "/", "status").has_value());
  { (*manager().lock())->connections.at("c1").status = ssh::SshConnectionStatus::Disconnected; }
  EXPECT_EQ(ssh::ssh_run_command(manager(), "c1", "true").error().to_string(), "SSH error: Connection is not active");
  EXPECT_EQ(ssh::ssh_git_run(manager(), "c1", "/", "status").error().to_string(), "SSH error: Connection is not active");
}

TEST_F(RemoteCommand, ManyCommandsAtOnceOnOneConnection) {
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int i = 0; i < 12; ++i)
    threads.emplace_back([&, i] {
      auto r = ssh::ssh_run_command(manager(), "c1", "echo " + std::to_string(i));
      if (r.ok() && *r == std::to_string(i)) ++good;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(good, 12);
}
