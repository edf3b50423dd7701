#pragma once

// Local git work on a project folder: the status the git panel shows, and the
// staging, diff and commit operations behind its buttons.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"
#include "git/status.hpp"

namespace talvu::git {

GitInfo get_git_info_local(const std::string& dir);

// The reply of git_commit.
struct CommitResult {
  std::string hash;
  std::string message;
};
void to_json(Json& j, const CommitResult& c);

// The file names come from the status listing (or the page): each is taken as one
// literal path from the top of the work tree, and "old -> new" of a listed rename
// stands for both of its paths.
TalvuResult<Unit> git_stage_local(const std::string& dir, const std::vector<std::string>& files);
TalvuResult<Unit> git_stage_all_local(const std::string& dir);
TalvuResult<Unit> git_unstage_local(const std::string& dir, const std::vector<std::string>& files);
TalvuResult<Unit> git_unstage_all_local(const std::string& dir);
TalvuResult<std::string> git_diff_local(const std::string& dir, const std::string& file, bool staged);
TalvuResult<CommitResult> git_commit_local(const std::string& dir, const std::string& message);

// The check every commit passes first, local or remote: a message of white space
// only is refused before any git runs.
TalvuResult<Unit> check_commit_message(const std::string& message);

// The pathspecs for the given file texts, as described above.
std::vector<std::string> pathspecs_for(const std::string& dir, const std::vector<std::string>& files);
// The same, with the status entries (raw paths, as `status --porcelain -z` gives
// them) read only when a file text looks like a rename.
std::vector<std::string> pathspecs_for(const std::vector<std::string>& files,
                                       const std::function<std::vector<StatusEntry>()>& read_status);
// One path taken literally (no glob characters, no magic), from the top of the work
// tree, where the status listing's paths start.
std::string literal_pathspec(std::string_view path);

}  // namespace talvu::git
