// 50 remote commands at once on one SSH connection, side by side with the same 50
// commands run by OpenSSH's `ssh` client over one control master. Both talk to the
// same local sshd (the one the SSH tests start) with the same key. Prints the median
// total time of each over several rounds, their ratio, and as its last line whether
// the ratio is within the target.
//
// Needs root (it sets up the test account the SSH tests use), like those tests.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "ssh/commands.hpp"
#include "ssh/manager.hpp"
#include "ssh/remote_command.hpp"
#include "sshd_fixture.hpp"

extern char** environ;

using namespace talvu;
using namespace talvu::testing;

namespace {

constexpr int kCommands = 50;
constexpr int kRounds = 7;
constexpr double kTargetRatio = 1.5;

std::string command_for(int i) { return "echo run-" + std::to_string(i); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

template <class F>
double time_ms(F&& work) {
  auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

pid_t spawn(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = -1;
  if (::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

bool wait_ok(pid_t pid) {
  int status = 0;
  if (pid <= 0 || ::waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main() {
  Sshd sshd;
  const auto& keys = test_keys();
  std::string port = std::to_string(sshd.port());

  // Ours: one connection, the 50 commands started together, each answered through
  // its completion.
  SshCommands cmd;
  auto connected = cmd.call("ssh_connect", {{"config", SshCommands::config("b", sshd.port(), "key", keys.plain.string())}});
  if (!connected.ok()) {
    std::printf("cannot connect: %s\n", connected.error().c_str());
    return 1;
  }
  auto run_ours = [&] {
    std::mutex mu;
    std::condition_variable cv;
    int left = kCommands;
    int failed = 0;
    for (int i = 0; i < kCommands; ++i)
      ssh::start_remote(cmd.state.get<ssh::SshManager>(), "b", command_for(i),
                        [&, i](TalvuResult<ssh::RemoteOutput> out) {
                          bool ok = out.ok() && out->succeeded() && out->out == "run-" + std::to_string(i) + "\n";
                          std::lock_guard lock(mu);
                          if (!ok) ++failed;
                          if (--left == 0) cv.notify_all();
                        });
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return left == 0; });
    if (failed) std::printf("talvu: %d commands failed\n", failed);
  };

  // Theirs: a control master, then 50 clients through it at once.
  TempDir dir;
  std::string control = (dir / "cm").string();
  std::vector<std::string> common = {"ssh", "-p", port, "-i", keys.plain.string(),
                                     "-o", "BatchMode=yes", "-o", "StrictHostKeyChecking=no",
                                     "-o", "UserKnownHostsFile=" + (dir / "known_hosts").string(),
                                     "-o", "ControlPath=" + control, "-l", kTestUser};
  auto master_args = common;
  master_args.insert(master_args.end(), {"-o", "ControlMaster=yes", "-N", "127.0.0.1"});
  pid_t master = spawn(master_args);
  bool master_up = eventually([&] {
    auto check = common;
    check.insert(check.end(), {"-O", "check", "127.0.0.1"});
    return run_program(check);
  });
  if (!master_up) {
    std::printf("the ssh control master did not start\n");
    return 1;
  }
  auto run_theirs = [&] {
    std::vector<pid_t> pids;
    for (int i = 0; i < kCommands; ++i) {
      auto args = common;
      args.insert(args.end(), {"-o", "ControlMaster=no", "127.0.0.1", command_for(i)});
      pids.push_back(spawn(args));
    }
    int failed = 0;
    for (pid_t pid : pids)
      if (!wait_ok(pid)) ++failed;
    if (failed) std::printf("ssh: %d commands failed\n", failed);
  };

  // Warm both, then alternate so that both meet the same machine load.
  run_ours();
  run_theirs();
  std::vector<double> ours, theirs;
  for (int r = 0; r < kRounds; ++r) {
    ours.push_back(time_ms(run_ours));
    theirs.push_back(time_ms(run_theirs));
  }
  ::kill(master, SIGTERM);
  wait_ok(master);
  (void)cmd.call("ssh_disconnect", {{"connectionId", "b"}});

  double a = median(ours), b = median(theirs);
  double ratio = a / b;
  std::printf("%d commands in parallel on one connection (median of %d rounds)\n", kCommands, kRounds);
  std::printf("  talvu              %8.1f ms\n", a);
  std::printf("  ssh control master %8.1f ms\n", b);
  std::printf("  ratio              %8.2fx (target at most %.1fx)\n", ratio, kTargetRatio);
  std::printf("target met: %s\n", ratio <= kTargetRatio ? "yes" : "no");
  return 0;
}
