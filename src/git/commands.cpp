/*
 * Makes the git operations callable by name through the command table. A handler first reads its
 * arguments, where a missing or mistyped one ends the call before git runs, and then lets
 * connectionId choose between the remote function on an SSH host and its local twin. Apart from
 * get_git_info, the outcome goes through to_reply(), so a git failure reaches the caller as an
 * error. The handlers keep no state between calls.
 */
#include "git/commands.hpp"

#include "filesystem/commands.hpp"
#include "git/remote_repository.hpp"
#include "git/repository.hpp"
#include "platform/log/log.hpp"
#include "ssh/manager.hpp"

namespace talvu::git {

namespace {

using filesystem::with_ssh_registry;

// Both branches return a plain GitInfo, not a result, so once the arguments are read a git failure
// shows up as missing fields instead of an error. That is also why the manager is taken straight
// from the state here, without with_ssh_registry().
Reply get_git_info_command(const Invocation& inv, CommandContext& ctx) {
  Args a(inv);
  auto path = TRY(a.required<std::string>("path"));
  auto connection_id = TRY(a.optional<std::string>("connectionId"));
  log::Span span("get_git_info", filesystem::span_fields(path, connection_id));
  if (connection_id) {
    // Remote failures of any kind read as "not a repository", as local ones do.
    return Json(get_git_info_remote(ctx.state.get<ssh::SshManager>(), *connection_id, path));
  }
  return Json(get_git_info_local(path));
}

Reply git_stage_command(const Invocation& inv, CommandContext& ctx) {
  Args a(inv);
  auto path = TRY(a.required<std::string>("path"));
  auto files = TRY(a.required<std::vector<std::string>>("files"));
  auto connection_id = TRY(a.optional<std::string>("connectionId"));
  // Answered before the connection is looked at, so an empty list succeeds whatever connectionId
  // holds.
  if (files.empty()) return Json(nullptr);
  if (connection_id)
    return to_reply(with_ssh_registry(ctx, *connection_id, [&](ssh::SshManager& ssh) {
      return git_stage_remote(ssh, *connection_id, path, files);
    }));
  return to_reply(git_stage_local(path, files));
}

// Takes no file list: "add -A" also picks up new and deleted files.
Reply git_stage_all_command(const Invocation& inv, CommandContext& ctx) {
  Args a(inv);
  auto path = TRY(a.required<std::string>("path"));
  auto connection_id = TRY(a.optional<std::string>("connectionId"));
  if (connection_id)
    return to_reply(with_ssh_registry(ctx, *connection_id, [&](ssh::SshManager& ssh) {
      return git_stage_all_remote(ssh, *connection_id, path);
    }));
  return to_reply(git_stage_all_local(path));
}

Reply git_unstage_command(const Invocation& inv, CommandContext& ctx) {
  Args a(inv);
  auto path = TRY(a.required<std::string>("path"));
  auto files = TRY(a.required<std::vector<std::string>>("files"));
  auto connection_id = TRY(a.optional<std::string>("connectionId"));
  // This guard matters more than the one for staging: "git reset HEAD --" without a path unstages
  // the whole index, so an empty selection would act like git_unstage_all.
  if (files.empty()) return Json(nullptr);
  if (connection_id)
    return to_reply(with_ssh_registry(ctx, *connection_id, [&](ssh::SshManager& ssh) {
      return git_unstage_remote(ssh, *connection_id, path, files);
    }));
  return to_reply(git_unstage_local(path, files));
}

Reply git_unstage_all_command(const Invocation& inv, CommandContext& ctx) {
  Args a(inv);
  auto path = TRY(a.required<std::string>("path"));
  auto connection_id = TRY(a.optional<std::string>("connectionId"));
  if (connection_id)
    return to_reply(with_ssh_registry(ctx, *connection_id, [&](ssh::SshManager& ssh) {
      return git_unstage_all_remote(ssh, *connection_id, path);
    }));
  return to_reply(git_unstage_all_local(path));
}

// staged has no default. True compares the index with HEAD, false the working tree with the index.
// The reply is git's diff text, which is empty when nothing differs.
Reply git_diff_command(const Invocation& inv, CommandContext& ctx) {
  Args a(inv);
  auto path = TRY(a.required<std::string>("path"));
  auto file = TRY(a.required<std::string>("file"));
  auto staged = TRY(a.required<bool>("staged"));
  auto connection_id = TRY(a.optional<std::string>("connectionId"));
  if (connection_id)
    return to_reply(with_ssh_registry(ctx, *connection_id, [&](ssh::SshManager& ssh) {
      return git_diff_remote(ssh, *connection_id, path, file, staged);
    }));
  return to_reply(git_diff_local(path, file, staged));
}

Reply git_commit_command(const Invocation& inv, CommandContext& ctx) {
  Args a(inv);
  auto path = TRY(a.required<std::string>("path"));
  auto message = TRY(a.required<std::string>("message"));
  auto connection_id = TRY(a.optional<std::string>("connectionId"));
  // Checked ahead of the branch, so a blank message such as "  " gives the same error locally and
  // remotely, with no SSH work. The commit functions check again for callers that do not come
  // through here.
  if (auto checked = check_commit_message(message); !checked.ok()) return to_reply(std::move(checked));
  if (connection_id)
    return to_reply(with_ssh_registry(ctx, *connection_id, [&](ssh::SshManager& ssh) {
      return git_commit_remote(ssh, *connection_id, path, message);
    }));
  return to_reply(git_commit_local(path, message));
}

}  // namespace

// The strings are the names callers use, so a handler can be renamed freely but its string cannot.
void register_commands(CommandTable& table) {
  table.add("get_git_info", Execution::Async, get_git_info_command);
  table.add("git_stage", Execution::Async, git_stage_command);
  table.add("git_stage_all", Execution::Async, git_stage_all_command);
  table.add("git_unstage", Execution::Async, git_unstage_command);
  table.add("git_unstage_all", Execution::Async, git_unstage_all_command);
  table.add("git_diff", Execution::Async, git_diff_command);
  table.add("git_commit", Execution::Async, git_commit_command);
}

}  // namespace talvu::git
