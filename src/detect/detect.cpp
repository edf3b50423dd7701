/*
 * Finds out which command-line tools are present by running child processes, and picks a shell
 * from the environment, the account and a fixed list. Each tool goes through one or two probes in
 * turn: `which` decides whether it is installed, and only then is the tool itself asked for its
 * version. The two command handlers at the end turn the results into JSON for the page.
 */
#include "detect/detect.hpp"

#include <sys/stat.h>

#include <array>
#include <cstdlib>

#include "platform/log/log.hpp"
#include "platform/pty/process.hpp"
#include "platform/pty/utf8_decoder.hpp"
#include "platform/text/text.hpp"

namespace talvu::detect {

namespace {

struct ToolEntry {
  const char* bin;
  const char* name;
  const char* provider;
};

constexpr std::array<ToolEntry, 3> kTools{{
    {"gemini", "Gemini CLI", "google"},
    {"codex", "Codex CLI", "openai"},
    {"claude", "Claude Code", "anthropic"},
}};

// Order is preference: with both /bin/zsh and /bin/bash present, zsh is chosen.
constexpr std::array<const char*, 4> kShellCandidates{"/bin/zsh", "/bin/bash", "/bin/fish", "/bin/sh"};

// Probes run with our own environment and working directory.
pty::Command probe(const std::string& program, std::string arg) {
  pty::Command cmd;
  cmd.program = program;
  cmd.args.push_back(std::move(arg));
  cmd.env = pty::Environment::inherited();
  return cmd;
}

bool path_exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;  // follows links: a dangling one does not count
}

}  // namespace

std::vector<CliTool> detect_cli_tools(const ProbeLimits& limits) {
  std::vector<CliTool> tools;
  for (const auto& entry : kTools) {
    // Starts as not installed with an empty version, so a tool that fails a probe still appears in
    // the reply.
    CliTool tool{entry.bin, false, entry.name, entry.provider, ""};
    auto which = pty::run_captured(probe("which", entry.bin), limits.which, limits.grace);
    // A probe that could not be run, was ended at its time limit or exited non-zero counts as not
    // installed; `exited` is tested before the exit code is used.
    tool.installed = which.ok() && which->exited && which->exit_code == 0;
    if (tool.installed) {
      auto version = pty::run_captured(probe(entry.bin, "--version"), limits.version, limits.grace);
      // The exit status is not looked at: some tools print their version and fail.
      if (!version.ok()) {
        log::debug("talvu::detect", std::string("Version probe of ") + entry.bin + " failed: " + version.error());
      } else if (!version->exited) {
        log::warn("talvu::detect", std::string("Version probe of ") + entry.bin + " timed out");
      } else if (text::is_valid_utf8(version->out)) {
        // Output that is not valid UTF-8 leaves the version empty while the tool stays installed.
        tool.version = std::string(text::trim_white_space(version->out));
      }
    }
    tools.push_back(std::move(tool));
  }
  return tools;
}

Json to_wire(const CliTool& tool) {
  Json j = Json::object();
  j["bin"] = tool.bin;
  j["installed"] = tool.installed;
  j["name"] = tool.name;
  j["provider"] = tool.provider;
  j["version"] = tool.version;
  return j;
}

std::string choose_default_shell(const std::optional<std::string>& shell_env,
                                 const std::optional<std::string>& account_shell,
                                 const std::function<bool(const std::string&)>& exists) {
  // SHELL is taken without an existence check, unlike the account's shell below. An empty SHELL
  // falls through to the next choice.
  if (shell_env && !shell_env->empty() && text::is_valid_utf8(*shell_env)) return *shell_env;
  if (account_shell && !account_shell->empty() && exists(*account_shell)) return *account_shell;
  for (const char* candidate : kShellCandidates)
    if (exists(candidate)) return candidate;
  return "/bin/sh";
}

std::string detect_default_shell() {
  std::optional<std::string> shell_env;
  // getenv gives null for an unset variable, which must not reach a std::string; the optional then
  // stays empty.
  if (const char* v = std::getenv("SHELL")) shell_env = v;
  return choose_default_shell(shell_env, pty::account_login_shell(), path_exists);
}

namespace {

Reply detect_cli_tools_command(const Invocation&, CommandContext&) {
  Json out = Json::array();
  for (const auto& tool : detect_cli_tools()) out.push_back(to_wire(tool));
  return out;
}

Reply detect_default_shell_command(const Invocation&, CommandContext&) { return Json(detect_default_shell()); }

}  // namespace

void register_commands(CommandTable& table) {
  // Off the main thread: the probes wait for up to six children, and a slow tool
  // would otherwise hold the window and every other command until they end.
  table.add("detect_cli_tools", Execution::Async, detect_cli_tools_command);
  table.add("detect_default_shell", Execution::Sync, detect_default_shell_command);
}

}  // namespace talvu::detect
