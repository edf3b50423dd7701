/*
 * Turns command text into a program with arguments and a label, and that into a complete child
 * description. resolve_command comes first and its result feeds describe_child, which adds
 * environment and working directory. Variables are read through an EnvLookup, so resolve_command
 * can work on a supplied environment, while describe_child reads the one of this process.
 */
#include "terminal/resolve.hpp"

#include <sys/stat.h>

#include <cstdlib>

#include "platform/pty/utf8_decoder.hpp"
#include "platform/text/text.hpp"
#include "talvu_version.hpp"

namespace talvu::terminal {

namespace {

std::string last_component(std::string_view program) {
  auto slash = program.rfind('/');
  return std::string(slash == std::string_view::npos ? program : program.substr(slash + 1));
}

// A variable counts only when it is set and valid text.
std::optional<std::string> text_var(const EnvLookup& env, const char* name) {
  auto v = env(name);
  if (!v || !text::is_valid_utf8(*v)) return std::nullopt;
  return v;
}

bool is_directory(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

EnvLookup process_env() {
  return [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    // Copied because a later change to the environment may invalidate the pointer getenv returned.
    return std::string(v);
  };
}

std::string user_shell(const EnvLookup& env) {
  if (auto shell = text_var(env, "SHELL"); shell && !shell->empty()) return *shell;
  return pty::account_shell();
}

ResolvedProgram resolve_command(std::string_view command, const std::optional<std::string>& shell,
                                const EnvLookup& env) {
  std::string_view trimmed = text::trim_white_space(command);
  ResolvedProgram out;
  // These words ask for the user's shell, not for a program of that name: "bash" with no shell
  // given and SHELL=/bin/zsh starts /bin/zsh, labelled "zsh".
  if (trimmed.empty() || trimmed == "zsh" || trimmed == "bash" || trimmed == "shell") {
    out.program = (shell && !shell->empty()) ? *shell : user_shell(env);
  } else if (trimmed == "codex" || trimmed == "claude" || trimmed == "gemini") {
    out.program = std::string(trimmed);
    out.label = trimmed == "codex" ? "Codex CLI" : trimmed == "claude" ? "Claude Code" : "Gemini CLI";
    // Returns here so that the display label is not replaced by the program name below.
    return out;
  } else {
    auto words = text::split_white_space(trimmed);
    // There is a first word because trimmed is not empty. "npm run dev" gives program "npm" and
    // arguments "run" and "dev"; a quoted "a b" would be split in two, quotes kept.
    out.program = std::move(words.front());
    out.args.assign(std::make_move_iterator(words.begin() + 1), std::make_move_iterator(words.end()));
  }
  out.label = last_component(out.program);
  return out;
}

ResolvedProgram resolve_command(std::string_view command, const std::optional<std::string>& shell) {
  return resolve_command(command, shell, process_env());
}

pty::Command describe_child(const ResolvedProgram& resolved, ChildKind kind, const std::optional<std::string>& cwd,
                            const EnvPairs& extra) {
  EnvLookup env = process_env();
  pty::Command cmd;
  cmd.program = resolved.program;
  cmd.args = resolved.args;
  cmd.env = pty::Environment::inherited();
  // The order of the set calls matters: the caller's variables come last, so they can override the
  // ones set here.
  cmd.env.set("SHELL", pty::account_shell());
  cmd.env.set("TERM_PROGRAM", "Talvu");
  cmd.env.set("TERM_PROGRAM_VERSION", TALVU_PACKAGE_VERSION);
  if (auto path = text_var(env, "PATH")) cmd.env.set("PATH", *path);
  cmd.env.set("TERM", "xterm-256color");
  cmd.env.set("COLORTERM", "truecolor");
  if (kind == ChildKind::Terminal) cmd.env.set("BASH_SILENCE_DEPRECATION_WARNING", "1");
  auto home = text_var(env, "HOME");
  if (home) cmd.env.set("HOME", *home);
  if (kind == ChildKind::Terminal)
    for (const auto& [name, value] : extra) cmd.env.set(name, value);

  // The requested directory when it exists; the home directory in every other case.
  std::optional<std::string> requested = cwd ? cwd : home;
  // An empty, missing or non-directory path is no error; it moves on to the next candidate.
  if (requested && is_directory(*requested)) {
    cmd.cwd = *requested;
  } else if (auto child_home = cmd.env.get("HOME"); child_home && is_directory(*child_home)) {
    // Read back from the child's environment, so a HOME passed in extra counts here, although the
    // default request above uses our own.
    cmd.cwd = *child_home;
  } else if (auto account = pty::account_home(); account && is_directory(*account)) {
    cmd.cwd = *account;
  } else {
    // Last resort when no home directory can be used either.
    cmd.cwd = "/";
  }
  return cmd;
}

}  // namespace talvu::terminal
