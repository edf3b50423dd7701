#pragma once

// git work on a connected SSH host, in the project folder there: the same records and
// the same file-name guarantees as the local branch, each git invocation one command
// line run by the remote runner.

#include <string>
#include <vector>

#include "core/error.hpp"
#include "git/repository.hpp"
#include "git/status.hpp"

namespace talvu::ssh {
class SshManager;
}

namespace talvu::git {

// Never fails: an unknown or inactive connection, like a folder outside a work
// tree, gives the one-key reply.
GitInfo get_git_info_remote(ssh::SshManager& manager, const std::string& connection_id, const std::string& dir);

TalvuResult<Unit> git_stage_remote(ssh::SshManager& manager, const std::string& connection_id, const std::string& dir,
                                   const std::vector<std::string>& files);
TalvuResult<Unit> git_stage_all_remote(ssh::SshManager& manager, const std::string& connection_id,
                                       const std::string& dir);
TalvuResult<Unit> git_unstage_remote(ssh::SshManager& manager, const std::string& connection_id,
                                     const std::string& dir, const std::vector<std::string>& files);
TalvuResult<Unit> git_unstage_all_remote(ssh::SshManager& manager, const std::string& connection_id,
                                         const std::string& dir);
TalvuResult<std::string> git_diff_remote(ssh::SshManager& manager, const std::string& connection_id,
                                         const std::string& dir, const std::string& file, bool staged);
TalvuResult<CommitResult> git_commit_remote(ssh::SshManager& manager, const std::string& connection_id,
                                            const std::string& dir, const std::string& message);

// The remote argument text for git: fixed words, then the pathspecs of `files`
// quoted for the shell (see pathspecs_for()).
std::string remote_args_with_paths(const std::string& fixed, const std::vector<std::string>& pathspecs);

}  // namespace talvu::git
