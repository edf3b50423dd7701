#include "git/repository.hpp"

#include <future>
#include <system_error>

#include "platform/text/text.hpp"
#include "git/runner.hpp"

namespace talvu::git {

namespace {

// Status as raw, NUL-separated entries: no quoting to undo, no arrow to split, and a
// name that is not valid UTF-8 costs only its own entry's spelling.
std::vector<StatusEntry> read_status(const std::string& dir) {
  auto ran = run_git(dir, {"status", "--porcelain", "-z"});
  if (!ran.ok() || !ran->exit_ok) return {};
  return parse_status_z(ran->out);
}

struct HeadCommit {
  std::string hash;
  std::string message;
  std::string time;
};

// The short hash, relative time and subject of HEAD from one log run; a field that
// is not valid UTF-8 (a subject written in another encoding) is left empty on its
// own, the others still show. Nothing before the first commit.
HeadCommit read_head_commit(const std::string& dir) {
  HeadCommit head;
  auto ran = run_git(dir, {"log", "-1", "--format=%h%x00%cr%x00%s"});
  if (!ran.ok() || !ran->exit_ok) return head;
  std::string_view rest = ran->out;
  auto field = [&rest](bool last) {
    auto nul = last ? std::string_view::npos : rest.find('\0');
    std::string_view f = rest.substr(0, nul);
    rest.remove_prefix(nul == std::string_view::npos ? rest.size() : nul + 1);
    return text::is_valid_utf8(f) ? std::string(text::trim_white_space(f)) : std::string();
  };
  head.hash = field(false);
  head.time = field(false);
  head.message = field(true);
  return head;
}

// Starts `work` on a thread of its own; when no thread can be had, it runs when its
// result is asked for, as the reads all did before.
template <typename F>
auto at_once(F work) {
  try {
    return std::async(std::launch::async, work);
  } catch (const std::system_error&) {
    return std::async(std::launch::deferred, std::move(work));
  }
}

}  // namespace

std::string literal_pathspec(std::string_view path) { return ":(top,literal)" + std::string(path); }

void to_json(Json& j, const CommitResult& c) {
  j = Json::object();
  j["hash"] = c.hash;
  j["message"] = c.message;
}

GitInfo get_git_info_local(const std::string& dir) {
  // Two git runs, started together: the status (the one that takes time in a large
  // tree, and with its branch header also the branch and the distance to the
  // upstream) and the last commit's details. Every other process started beside
  // the status only slows it down on a busy machine. The counts are asked for
  // outright, as the separate count did, whatever the status settings say.
  auto status = at_once([&dir] {
    return run_git(dir, {"status", "--porcelain=v2", "--branch", "--ahead-behind", "-z"});
  });
  auto head = at_once([&dir] { return read_head_commit(dir); });

  GitInfo info;
  auto ran = status.get();
  if (ran.ok() && ran->exit_ok) {
    info.is_git = true;
    auto report = parse_status_v2(ran->out);
    info.branch = std::move(report.branch);
    info.ahead = report.ahead;
    info.behind = report.behind;
    info.lists = lists_from_entries(report.entries);
  } else {
    // Outside a work tree the status fails; inside one whose status git cannot read
    // the panel still shows the branch, with no changes.
    auto in_tree = git_try(dir, {"rev-parse", "--is-inside-work-tree"});
    if (!in_tree || *in_tree != "true") return info;
    info.is_git = true;
    info.branch = git_try(dir, {"branch", "--show-current"}).value_or("");
    auto counts = parse_ahead_behind(
        git_try(dir, {"rev-list", "--left-right", "--count", "HEAD...@{upstream}"}).value_or(""));
    info.ahead = counts.first;
    info.behind = counts.second;
  }
  auto commit = head.get();
  info.commit_hash = std::move(commit.hash);
  info.commit_message = std::move(commit.message);
  info.commit_time = std::move(commit.time);
  return info;
}

std::vector<std::string> pathspecs_for(const std::string& dir, const std::vector<std::string>& files) {
  return pathspecs_for(files, [&] { return read_status(dir); });
}

std::vector<std::string> pathspecs_for(const std::vector<std::string>& files,
                                       const std::function<std::vector<StatusEntry>()>& read_status) {
  std::vector<std::string> specs;
  std::optional<std::vector<StatusEntry>> status;
  for (const auto& file : files) {
    if (file.find(" -> ") != std::string::npos) {
      if (!status) status = read_status();
      const StatusEntry* rename = nullptr;
      for (const auto& e : *status)
        if (e.from && e.display == file) rename = &e;
      if (rename) {
        specs.push_back(literal_pathspec(*rename->from));
        specs.push_back(literal_pathspec(rename->path));
        continue;
      }
    }
    specs.push_back(literal_pathspec(file));
  }
  return specs;
}

TalvuResult<Unit> git_stage_local(const std::string& dir, const std::vector<std::string>& files) {
  std::vector<std::string> args{"add", "--"};
  for (auto& spec : pathspecs_for(dir, files)) args.push_back(std::move(spec));
  TRY(git_run(dir, args));
  return Unit{};
}

TalvuResult<Unit> git_stage_all_local(const std::string& dir) {
  TRY(git_run(dir, {"add", "-A"}));
  return Unit{};
}

TalvuResult<Unit> git_unstage_local(const std::string& dir, const std::vector<std::string>& files) {
  std::vector<std::string> args{"reset", "HEAD", "--"};
  for (auto& spec : pathspecs_for(dir, files)) args.push_back(std::move(spec));
  TRY(git_run(dir, args));
  return Unit{};
}

TalvuResult<Unit> git_unstage_all_local(const std::string& dir) {
  // Without a revision, reset also works before the first commit, where "HEAD" names
  // nothing yet; with one it resets to HEAD all the same.
  TRY(git_run(dir, {"reset"}));
  return Unit{};
}

TalvuResult<std::string> git_diff_local(const std::string& dir, const std::string& file, bool staged) {
  std::vector<std::string> args{"diff"};
  if (staged) args.push_back("--cached");
  args.push_back("--");
  for (auto& spec : pathspecs_for(dir, {file})) args.push_back(std::move(spec));
  return git_run(dir, args);
}

TalvuResult<Unit> check_commit_message(const std::string& message) {
  if (text::trim_white_space(message).empty())
    return Err{TalvuError::other("Commit message cannot be empty")};
  return Unit{};
}

TalvuResult<CommitResult> git_commit_local(const std::string& dir, const std::string& message) {
  TRY(check_commit_message(message));
  TRY(git_run(dir, {"commit", "-m", message}));
  CommitResult result;
  result.hash = git_try(dir, {"rev-parse", "--short", "HEAD"}).value_or("");
  result.message = message;
  return result;
}

}  // namespace talvu::git
