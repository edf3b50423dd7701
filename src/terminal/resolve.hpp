#pragma once

// How a short command text becomes the program a terminal or an AI tool run starts,
// and the environment and working directory every such child gets.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/pty/process.hpp"

namespace talvu::terminal {

struct ResolvedProgram {
  std::string program;
  std::vector<std::string> args;
  std::string label;
};

// Reads one environment variable; none when unset.
using EnvLookup = std::function<std::optional<std::string>(const char*)>;
EnvLookup process_env();

// The user's shell when no shell is requested: `SHELL` when it is set to valid,
// non-empty text, else the account's login shell from the user database (which is
// what the user would get when logging in), else "/bin/sh".
std::string user_shell(const EnvLookup& env);

// "", "zsh", "bash" and "shell" start the user's shell (`shell` when given and not
// empty); "codex", "claude" and "gemini" start that tool with its display label;
// anything else is split at white space into program and arguments, with no quoting.
ResolvedProgram resolve_command(std::string_view command, const std::optional<std::string>& shell,
                                const EnvLookup& env);
ResolvedProgram resolve_command(std::string_view command, const std::optional<std::string>& shell);

// Who the child is for: terminals get BASH_SILENCE_DEPRECATION_WARNING and the
// caller's own variables, AI tool runs neither.
enum class ChildKind { Terminal, ToolRun };

using EnvPairs = std::vector<std::pair<std::string, std::string>>;

// The full description of a child: our own environment with SHELL set to the
// account's shell, then the terminal variables, then `extra` (terminals only); the
// working directory `cwd`, else our HOME, falling back to the home directory when
// that is not an existing directory.
pty::Command describe_child(const ResolvedProgram& resolved, ChildKind kind, const std::optional<std::string>& cwd,
                            const EnvPairs& extra = {});

}  // namespace talvu::terminal
