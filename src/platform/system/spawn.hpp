#pragma once

// Finding and starting programs. The terminal's own start (fork, a controlling
// terminal) builds on the lookup here; short-lived helpers (git, a restart of this
// program) start through spawn().

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace talvu::sys {

// True for an existing regular file we may execute.
bool is_executable_file(const std::string& path);

// Finds the file to execute for `program`. A name without "/" is looked up along
// `search_path` only (absolute entries, in order; the first executable regular file
// wins) and never in the working directory, so a project cannot plant a program the
// user did not mean to run. A path with "/" is taken as written, relative ones
// against `cwd`, and must be executable.
Result<std::string> find_program(std::string_view program, std::string_view search_path,
                                 const std::optional<std::string>& cwd);

// The system's default search path, for an environment that names no PATH.
std::string default_search_path();

// The search path of this process's own environment, or the system's default.
std::string own_search_path();

// A NULL-terminated array of pointers into `strings`, as argv and envp want it;
// `strings` must outlive it and not change.
std::vector<char*> c_string_array(std::vector<std::string>& strings);

struct SpawnOptions {
  // The file to execute, already found (see find_program).
  std::string path;
  // argv, argv[0] included.
  std::vector<std::string> argv;
  // "NAME=value" entries; none passes this process's environment on, as the user
  // started the app (`user_environment`).
  std::optional<std::vector<std::string>> env;
  // The child's working folder; empty keeps ours.
  std::string cwd;
  // Standard input from /dev/null instead of ours.
  bool null_stdin = false;
  // Where standard output and error go; -1 keeps ours.
  int stdout_fd = -1;
  int stderr_fd = -1;
  // The child leads a session of its own, so it outlives ours and our terminal.
  bool new_session = false;
};

// Starts a program and returns its process id; fails with the error number. The
// child starts with no blocked signals and every signal at its default: this
// process ignores SIGPIPE, and a child must still end when its reader goes away.
Result<pid_t, int> spawn(const SpawnOptions& options);

// Waits for `pid` to end, resuming after interruptions; its wait status, or the
// error number.
Result<int, int> wait_exit(pid_t pid);

}  // namespace talvu::sys
