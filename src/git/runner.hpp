#pragma once

// Runs the user's git on the local disk: no shell, arguments passed as they are,
// standard input empty, both outputs collected whole.

#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"

namespace talvu::git {

// What one git process did. `exit_ok` is true only for a normal exit with code 0.
struct GitOutput {
  bool exit_ok = false;
  std::string out;
  std::string err;
};

// Starts git in `dir` with `args` and waits for it. The error is the errno of a
// start that failed (git not on PATH, `dir` missing or not a folder).
Result<GitOutput, int> run_git(const std::string& dir, const std::vector<std::string>& args);

// Standard output decoded leniently and trimmed at both ends; a failed start gives
// "Failed to run git: ...", a failed exit "git error: " and git's standard error.
TalvuResult<std::string> git_run(const std::string& dir, const std::vector<std::string>& args);

enum class Trim { Both, End };
// Standard output when git exited with 0 and printed valid UTF-8; otherwise nothing.
std::optional<std::string> git_try(const std::string& dir, const std::vector<std::string>& args,
                                   Trim trim = Trim::Both);

}  // namespace talvu::git
