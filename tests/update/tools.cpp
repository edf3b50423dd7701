/*
 * Runs real child programs for the updater tests and talks to them through a pipe. One spawn
 * helper prepares the child's descriptors and signals. `run_program` reads that pipe to the end
 * and reaps the child, and the key class uses it to call minisign. The stub class keeps its child
 * alive instead: its constructor waits for a line announcing the port, later calls build localhost
 * addresses from it, and the destructor kills the process.
 */
#include "tools.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sodium.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/update/updater.hpp"

extern char** environ;

namespace talvu::update::testing {

namespace {

// Starts `argv` with stdin from /dev/null and stdout (and stderr when `both`) into
// a pipe whose read end is returned.
pid_t spawn_with_pipe(const std::vector<std::string>& argv, bool both, int* read_end) {
  int fds[2];
  // Both ends close on exec; the dup2 copies below do not inherit that flag, so the child keeps
  // just its standard descriptors.
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  if (both) posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  // Blocked signals and ignored dispositions survive exec, so the child gets an empty mask and
  // default SIGPIPE whatever the test process has set.
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::vector<char*> args;
  // The pointers borrow from `argv`, which outlives the spawn call. The array must end in a null
  // pointer.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  // `posix_spawn` does not search PATH, and it returns the error number instead of setting errno.
  int rc = posix_spawn(&pid, args[0], &fa, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  // While the parent held this write end, a reader would never see end of file.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    throw std::runtime_error("cannot start " + argv[0]);
  }
  *read_end = fds[0];
  return pid;
}

}  // namespace

RunResult run_program(const std::vector<std::string>& argv) {
  int fd = -1;
  pid_t pid = spawn_with_pipe(argv, true, &fd);
  RunResult r;
  char buf[4096];
  ssize_t n;
  // Drain before waiting: a child blocked on a full pipe would never exit.
  while ((n = read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
    if (n > 0) r.output.append(buf, static_cast<std::size_t>(n));
  close(fd);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

std::string read_file(const std::filesystem::path& p) {
  // A file that cannot be opened yields an empty string, not an exception.
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

MinisignKey::MinisignKey(const std::filesystem::path& dir, const std::string& name)
    : pub_(dir / (name + ".pub")), sec_(dir / (name + ".key")) {
  // `-W` makes a key without a password, so there is no prompt; `-f` replaces existing key files.
  auto r = run_program({TALVU_MINISIGN, "-G", "-W", "-f", "-p", pub_.string(), "-s", sec_.string()});
  if (r.status != 0) throw std::runtime_error("minisign -G failed: " + r.output);
}

std::string MinisignKey::public_key_setting() const {
  std::string text = read_file(pub_);
  // Standard base64 of the whole file, as the build setting holds it.
  std::string out(sodium_base64_encoded_len(text.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  // The computed length counts a terminating NUL: 3 input bytes give 5, and this trims the string
  // to 4.
  out.resize(std::strlen(out.c_str()));
  return out;
}

std::string MinisignKey::sign(const std::filesystem::path& file, bool legacy, const std::string& trusted_comment,
                              std::filesystem::path sig) const {
  if (sig.empty()) sig = file.string() + ".minisig";
  std::vector<std::string> argv = {TALVU_MINISIGN, "-S", "-s", sec_.string(), "-m", file.string(), "-x", sig.string()};
  if (legacy) argv.push_back("-l");
  if (!trusted_comment.empty()) {
    argv.push_back("-t");
    argv.push_back(trusted_comment);
  }
  auto r = run_program(argv);
  if (r.status != 0) throw std::runtime_error("minisign -S failed: " + r.output);
  return read_file(sig);
}

UpdateStub::UpdateStub(const std::filesystem::path& config_file) {
  int fd = -1;
  pid_ = spawn_with_pipe({TALVU_NODE, TALVU_UPDATE_STUB, config_file.string()}, false, &fd);
  std::string line;
  // One deadline covers the whole wait, so output arriving in pieces does not extend it.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (line.find('\n') == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buf[256];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    line.append(buf, static_cast<std::size_t>(n));
  }
  close(fd);
  if (line.rfind("listening ", 0) != 0) {
    // A throwing constructor runs no destructor, so the child is killed and reaped here.
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    throw std::runtime_error("the update stand-in did not start: " + line);
  }
  // The prefix is 10 characters long: "listening 40123\n" leaves "40123\n", and `stoi` stops at
  // the newline.
  port_ = std::stoi(line.substr(10));
}

UpdateStub::~UpdateStub() {
  // `kill` with 0 or -1 would signal a whole group of processes.
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
}

std::string UpdateStub::endpoint(const std::string& scenario) const {
  return "http://localhost:" + std::to_string(port_) + "/" + scenario +
         "/update?target={{target}}&current_version={{current_version}}";
}

Json UpdateStub::requests() const {
  auto r = download("http://localhost:" + std::to_string(port_) + "/requests", {});
  if (!r) throw std::runtime_error(r.error());
  return Json::parse(*r);
}

}  // namespace talvu::update::testing
