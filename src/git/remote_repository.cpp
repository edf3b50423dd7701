/*
 * Carries out git operations on an SSH host by building the argument text of a shell command line
 * and passing it to the ssh_git helpers. File names are first turned into literal pathspecs, with
 * the remote status consulted for renames, and then quoted for the shell. Reads for the info panel
 * tolerate failure field by field, while operations asked for by the user hand their error back.
 * The info comes from several separate commands, so it is not one snapshot of the repository.
 */
#include "git/remote_repository.hpp"

#include "ssh/remote_command.hpp"

namespace talvu::git {

namespace {

using ssh::shell_quote;
using ssh::ssh_git_run;
using ssh::ssh_git_try;

// As locally: raw NUL-separated entries, so that every listed name, whatever bytes
// it holds, can be given back to git as it is.
std::vector<StatusEntry> read_remote_status(ssh::SshManager& manager, const std::string& connection_id,
                                            const std::string& dir) {
  // Needs the raw output: an entry may start with a space, as in " M a.txt", and ends in NUL, so
  // trimming would damage it.
  auto listing = ssh::ssh_git_raw(manager, connection_id, dir, "status --porcelain -z");
  // A failed status looks the same to callers as a tree without changes.
  if (!listing) return {};
  return parse_status_z(*listing);
}

// The status is fetched at most once, and not at all unless a name contains " -> ". With a
// matching rename entry, "old -> new" becomes two pathspecs, one for old and one for new; without
// one it stays a single literal name.
std::vector<std::string> remote_pathspecs(ssh::SshManager& manager, const std::string& connection_id,
                                          const std::string& dir, const std::vector<std::string>& files) {
  return pathspecs_for(files, [&] { return read_remote_status(manager, connection_id, dir); });
}

}  // namespace

// `fixed` goes to the shell unquoted, so it must be constant text and not user input. With no
// pathspecs it comes back unchanged, which for "reset HEAD --" would mean the whole index; the
// command handlers stop empty lists earlier.
std::string remote_args_with_paths(const std::string& fixed, const std::vector<std::string>& pathspecs) {
  std::string args = fixed;
  for (const auto& quoted : ssh::quote_file_list(pathspecs)) {
    args += ' ';
    args += quoted;
  }
  return args;
}

GitInfo get_git_info_remote(ssh::SshManager& manager, const std::string& connection_id, const std::string& dir) {
  GitInfo info;
  auto inside = ssh_git_try(manager, connection_id, dir, "rev-parse --is-inside-work-tree");
  // Inside the .git folder itself git prints "false", which also counts as no repository here.
  if (!inside || *inside != "true") return info;
  info.is_git = true;
  // From here a failed read empties its own field and the rest still show. Before the first
  // commit, for example, there is a branch name but no hash, message or time.
  info.branch = ssh_git_try(manager, connection_id, dir, "branch --show-current").value_or("");
  info.commit_hash = ssh_git_try(manager, connection_id, dir, "rev-parse --short HEAD").value_or("");
  info.commit_message = ssh_git_try(manager, connection_id, dir, "log -1 --pretty=%s").value_or("");
  info.commit_time = ssh_git_try(manager, connection_id, dir, "log -1 --pretty=%cr").value_or("");
  info.lists = lists_from_entries(read_remote_status(manager, connection_id, dir));
  // The left side is HEAD, so an output of 2 and 1 means 2 ahead and 1 behind. Without an upstream
  // the command fails and the parser gets an empty string.
  auto counts = parse_ahead_behind(
      ssh_git_try(manager, connection_id, dir, "rev-list --left-right --count HEAD...@{upstream}").value_or(""));
  info.ahead = counts.first;
  info.behind = counts.second;
  return info;
}

TalvuResult<Unit> git_stage_remote(ssh::SshManager& manager, const std::string& connection_id, const std::string& dir,
                                   const std::vector<std::string>& files) {
  auto specs = remote_pathspecs(manager, connection_id, dir, files);
  TRY(ssh_git_run(manager, connection_id, dir, remote_args_with_paths("add --", specs)));
  return Unit{};
}

TalvuResult<Unit> git_stage_all_remote(ssh::SshManager& manager, const std::string& connection_id,
                                       const std::string& dir) {
  TRY(ssh_git_run(manager, connection_id, dir, "add -A"));
  return Unit{};
}

TalvuResult<Unit> git_unstage_remote(ssh::SshManager& manager, const std::string& connection_id,
                                     const std::string& dir, const std::vector<std::string>& files) {
  // A rename needs both its names here; with the new one alone, the deletion of the old name would
  // stay staged.
  auto specs = remote_pathspecs(manager, connection_id, dir, files);
  TRY(ssh_git_run(manager, connection_id, dir, remote_args_with_paths("reset HEAD --", specs)));
  return Unit{};
}

TalvuResult<Unit> git_unstage_all_remote(ssh::SshManager& manager, const std::string& connection_id,
                                         const std::string& dir) {
  // As locally: without a revision, reset also works before the first commit.
  TRY(ssh_git_run(manager, connection_id, dir, "reset"));
  return Unit{};
}

TalvuResult<std::string> git_diff_remote(ssh::SshManager& manager, const std::string& connection_id,
                                         const std::string& dir, const std::string& file, bool staged) {
  // Having both names of a rename in the pathspecs lets git pair them, where the new name alone
  // would show as an added file.
  auto specs = remote_pathspecs(manager, connection_id, dir, {file});
  return ssh_git_run(manager, connection_id, dir, remote_args_with_paths(staged ? "diff --cached --" : "diff --", specs));
}

TalvuResult<CommitResult> git_commit_remote(ssh::SshManager& manager, const std::string& connection_id,
                                            const std::string& dir, const std::string& message) {
  TRY(check_commit_message(message));
  // Quoting keeps the message one shell word, including its quotes, dollar signs and line breaks.
  TRY(ssh_git_run(manager, connection_id, dir, "commit -m " + shell_quote(message)));
  CommitResult result;
  // The commit exists by now, so a failed hash lookup leaves the hash empty instead of reporting
  // an error that would invite a second commit.
  result.hash = ssh_git_try(manager, connection_id, dir, "rev-parse --short HEAD").value_or("");
  result.message = message;
  return result;
}

}  // namespace talvu::git
