#pragma once

// The repository status the git panel shows, and how git's short status listing is
// read into it. The records are shared by the local and the remote branches.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.hpp"

namespace talvu::git {

struct StagedFile {
  std::string file;
  std::string kind;
  bool operator==(const StagedFile&) const = default;
};
void to_json(Json& j, const StagedFile& f);

struct ChangedFile {
  std::string file;
  std::string kind;
  std::string status;
  bool operator==(const ChangedFile&) const = default;
};
void to_json(Json& j, const ChangedFile& f);

struct StatusLists {
  std::vector<StagedFile> staged;
  std::vector<StagedFile> unstaged;
  std::vector<ChangedFile> changed;
};

struct GitInfo {
  bool is_git = false;  // when false the reply is {"isGit": false} alone
  std::uint32_t ahead = 0;
  std::uint32_t behind = 0;
  std::string branch;
  std::string commit_hash;
  std::string commit_message;
  std::string commit_time;
  StatusLists lists;
};
void to_json(Json& j, const GitInfo& info);

// The kind word of one status character ("M" gives "modified").
std::string_view kind_word(char status);

// Adds one status entry (X, Y and its path text) to the three lists.
void add_status_entry(StatusLists& lists, char x, char y, const std::string& path_text);

// Reads `git status --porcelain` text output: paths exactly as git printed them.
StatusLists parse_status_porcelain(std::string_view listing);

// One entry of `git status --porcelain -z`: raw path bytes, and for a rename or copy
// the path it came from. `display` is what the page sees: the path decoded as text,
// "old -> new" for a rename or copy.
struct StatusEntry {
  char x = ' ';
  char y = ' ';
  std::string path;
  std::optional<std::string> from;
  std::string display;
};
std::vector<StatusEntry> parse_status_z(std::string_view listing);
StatusLists lists_from_entries(const std::vector<StatusEntry>& entries);

// `git status --porcelain=v2 --branch -z`: the same entries (an unchanged side
// spelled as a space, as the short format does), and from the header lines the
// branch ("" when HEAD is detached) and the distance to its upstream (0 and 0
// without one). One git run gives what would otherwise take three more.
struct StatusReport {
  std::string branch;
  std::uint32_t ahead = 0;
  std::uint32_t behind = 0;
  std::vector<StatusEntry> entries;
};
StatusReport parse_status_v2(std::string_view listing);

// "2\t5" gives {2, 5}; a missing or unreadable number gives 0.
std::pair<std::uint32_t, std::uint32_t> parse_ahead_behind(std::string_view text);

}  // namespace talvu::git
