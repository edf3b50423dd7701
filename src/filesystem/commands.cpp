/*
 * Connects the page's file commands to the code that does the work. A handler with arguments reads
 * them first, and a failed read leaves it through TRY before any file is touched. For listing,
 * reading and writing, a present connectionId then picks the SFTP function and an absent one its
 * local counterpart, and to_reply turns either result into the answer. The two watcher commands
 * share the WatcherState kept in the application state.
 */
#include "filesystem/commands.hpp"

#include "core/app_handle.hpp"
#include "core/state.hpp"
#include "filesystem/files.hpp"
#include "filesystem/project_stats.hpp"
#include "filesystem/remote_files.hpp"
#include "filesystem/watcher_state.hpp"
#include "platform/log/log.hpp"
#include "ssh/manager.hpp"

namespace talvu::filesystem {

// An absent id is written as None and a present one as Some(...), so an empty id can still be told
// from a missing one.
std::vector<std::pair<std::string, std::string>> span_fields(const std::string& path,
                                                             const std::optional<std::string>& connection_id) {
  return {{"path", log::quoted(path)},
          {"connection_id", connection_id ? "Some(" + log::quoted(*connection_id) + ")" : std::string("None")}};
}

namespace {

Reply read_dir_command(const Invocation& inv, CommandContext& ctx) {
  Args a(inv);
  auto path = TRY(a.required<std::string>("path"));
  auto connection_id = TRY(a.optional<std::string>("connectionId"));
  log::Span span("read_dir", span_fields(path, connection_id));
  // Presence alone decides, not whether the connection exists. The lambda may capture locals by
  // reference because with_ssh_registry calls it before returning.
  if (connection_id) {
    return to_reply(with_ssh_registry(ctx, *connection_id, [&](ssh::SshManager& ssh) {
      return sftp_read_dir(ssh, *connection_id, path);
    }));
  }
  return to_reply(read_dir_local(path));
}

Reply read_file_command(const Invocation& inv, CommandContext& ctx) {
  Args a(inv);
  auto path = TRY(a.required<std::string>("path"));
  auto connection_id = TRY(a.optional<std::string>("connectionId"));
  log::Span span("read_file", span_fields(path, connection_id));
  if (connection_id) {
    return to_reply(with_ssh_registry(ctx, *connection_id, [&](ssh::SshManager& ssh) {
      return sftp_read_file(ssh, *connection_id, path);
    }));
  }
  return to_reply(read_file_local(path));
}

Reply write_file_command(const Invocation& inv, CommandContext& ctx) {
  Args a(inv);
  auto path = TRY(a.required<std::string>("path"));
  auto content = TRY(a.required<std::string>("content"));
  auto connection_id = TRY(a.optional<std::string>("connectionId"));
  // The content stays out of the span: only the path and the connection are logged with it.
  log::Span span("write_file", span_fields(path, connection_id));
  if (connection_id) {
    return to_reply(with_ssh_registry(ctx, *connection_id, [&](ssh::SshManager& ssh) {
      return sftp_write_file(ssh, *connection_id, path, content);
    }));
  }
  return to_reply(write_file_local(path, content));
}

Reply start_watching_command(const Invocation& inv, CommandContext& ctx) {
  Args a(inv);
  // No connectionId is read here, so a watch has no remote branch.
  auto path = TRY(a.required<std::string>("path"));
  return to_reply(ctx.state.get<filesystem::WatcherState>().start(path, ctx.app.event_sink()));
}

Reply stop_watching_command(const Invocation&, CommandContext& ctx) {
  return to_reply(ctx.state.get<filesystem::WatcherState>().stop());
}

Reply get_project_stats_command(const Invocation& inv, CommandContext&) {
  Args a(inv);
  auto path = TRY(a.required<std::string>("path"));
  // Tested for presence only and never looked up, so an unknown connection also gets the profile
  // of zeros, not an error.
  auto connection_id = TRY(a.optional<std::string>("connectionId"));
  // A remote project is not walked: its profile is the one of an empty tree.
  if (connection_id) return to_reply(TalvuResult<ProjectStats>(ProjectStats{}));
  return to_reply(get_project_stats_local(path));
}

}  // namespace

void register_commands(CommandTable& table) {
  table.add("read_dir", Execution::Async, read_dir_command);
  table.add("read_file", Execution::Async, read_file_command);
  table.add("write_file", Execution::Async, write_file_command);
  table.add("start_watching", Execution::Sync, start_watching_command);
  table.add("stop_watching", Execution::Sync, stop_watching_command);
  table.add("get_project_stats", Execution::Async, get_project_stats_command);
}

}  // namespace talvu::filesystem
