#pragma once

// Which AI command-line tools are installed (with their versions), and which shell
// the user works with.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/command.hpp"

namespace talvu::detect {

struct CliTool {
  std::string bin;
  bool installed = false;
  std::string name;
  std::string provider;
  std::string version;
};

// How long one probe (one child) may run before it is ended with SIGTERM and, after
// `grace`, SIGKILL. The three tools are probed one after another, so the command
// lasts at most about six probes.
struct ProbeLimits {
  std::chrono::milliseconds which{2000};
  std::chrono::milliseconds version{4000};
  std::chrono::milliseconds grace{300};
};

std::vector<CliTool> detect_cli_tools(const ProbeLimits& limits = {});
Json to_wire(const CliTool& tool);

// SHELL when set to valid, non-empty text; else the account's login shell when it
// exists; else the first of /bin/zsh, /bin/bash, /bin/fish, /bin/sh that exists;
// else "/bin/sh".
std::string choose_default_shell(const std::optional<std::string>& shell_env,
                                 const std::optional<std::string>& account_shell,
                                 const std::function<bool(const std::string&)>& exists);
std::string detect_default_shell();

// detect_cli_tools, detect_default_shell.
void register_commands(CommandTable& table);

}  // namespace talvu::detect
