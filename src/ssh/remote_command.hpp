#pragma once

// One command line run on a connected host, and the quoting that builds such lines.
//
// The line is always run by /bin/sh, whatever the account's login shell: the exec
// request carries only a fixed command that makes /bin/sh read the line from
// standard input, so the login shell (bash, zsh, fish, tcsh, ...) never parses any
// part of it. Quoting with shell_quote() is therefore POSIX quoting, exactly.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "platform/text/text.hpp"

namespace talvu::ssh {

// How much white space a command's output loses.
enum class Trim { BothEnds, EndOnly };

class SshManager;

// The text in single quotes, each single quote inside written as '\'' .
std::string shell_quote(std::string_view text);
std::vector<std::string> quote_file_list(const std::vector<std::string>& files);

// A remote command that prints nothing on either output for this long is given up.
inline constexpr std::chrono::seconds kRemoteSilenceLimit{10};

// How a remote command ended, with everything it printed.
struct RemoteOutput {
  enum class End {
    Exited,          // exit_status holds its status
    Signalled,       // killed by `signal`
    NoStatus,        // the channel closed without an exit status
    TimedOut,        // silent for the whole limit
    ConnectionLost,  // the connection failed while it ran
  };
  End end = End::NoStatus;
  int exit_status = -1;
  std::string signal;
  std::string out;  // standard output, raw bytes
  std::string err;  // standard error, raw bytes

  bool succeeded() const { return end == End::Exited && exit_status == 0; }
  // Why it failed, for an error text: standard error (or, when that is empty,
  // standard output) of a command that exited with a failure status, else what
  // happened to it.
  std::string failure_text() const;
};

// Runs `command_line` under /bin/sh on the host. Fails only when the connection is
// unknown or not connected, or when the channel or the exec request cannot be set
// up; how the command itself ended is in the result.
TalvuResult<RemoteOutput> run_remote(SshManager& manager, const std::string& connection_id,
                                     const std::string& command_line,
                                     std::chrono::milliseconds silence_limit = kRemoteSilenceLimit);

// The same without waiting: `done` receives the result on the connection's thread (or
// at once, on the calling thread, when the connection cannot be used).
void start_remote(SshManager& manager, const std::string& connection_id, std::string command_line,
                  std::function<void(TalvuResult<RemoteOutput>)> done,
                  std::chrono::milliseconds silence_limit = kRemoteSilenceLimit);

// Standard output decoded leniently and trimmed. A command that does not end with
// status 0 is an error ("SSH error: Remote command failed: " and its explanation).
TalvuResult<std::string> ssh_run_command(SshManager& manager, const std::string& connection_id,
                                         const std::string& command_line, Trim trim = Trim::BothEnds);

// "cd " + the quoted folder + " && git " + args; args are inserted as given, so
// callers quote file names and messages themselves.
std::string git_command_line(const std::string& dir, const std::string& args);

// git in `dir` on the host. git's own failure is "git error: " and what git said,
// as for local git.
TalvuResult<std::string> ssh_git_run(SshManager& manager, const std::string& connection_id, const std::string& dir,
                                     const std::string& args, Trim trim = Trim::BothEnds);
// The same, with any failure as no value.
std::optional<std::string> ssh_git_try(SshManager& manager, const std::string& connection_id, const std::string& dir,
                                       const std::string& args, Trim trim = Trim::BothEnds);
// git's raw standard output when it exited with status 0 (for -z listings).
std::optional<std::string> ssh_git_raw(SshManager& manager, const std::string& connection_id, const std::string& dir,
                                       const std::string& args);

}  // namespace talvu::ssh
