#pragma once

// Listing, reading and writing project files on the local disk, and the records
// that the local and the remote branches of the file commands build alike.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"

namespace talvu::filesystem {

// One child of a listed folder.
struct FileEntry {
  bool is_dir = false;
  std::string name;
  std::string path;
  bool operator==(const FileEntry&) const = default;
};
void to_json(Json& j, const FileEntry& e);

// An entry as a listing source (local directory or SFTP) reports it: the raw name
// bytes and whether the entry itself is a directory (never true for a link).
struct ListedEntry {
  std::string raw_name;
  bool is_dir = false;
};

// The four names the file tree never shows (besides every name beginning with ".").
bool listing_ignores(std::string_view raw_name);

// Filters and orders listed entries into the reply of read_dir: directories first,
// then by raw name bytes; `path` is the folder exactly as the caller sent it.
std::vector<FileEntry> build_listing(const std::string& path, std::vector<ListedEntry> entries);

// The editor's read limit: a file of exactly this size is read, a larger one is not.
inline constexpr std::uint64_t kMaxReadBytes = 1'048'576;

TalvuResult<std::vector<FileEntry>> read_dir_local(const std::string& path);
TalvuResult<std::string> read_file_local(const std::string& path);
// Replaces the file's whole content. The new content goes to a temporary file in the
// same folder that then takes the file's place, so a failure (disk full, no
// permission) leaves the old content whole.
TalvuResult<Unit> write_file_local(const std::string& path, const std::string& content);

// The parent folder of a path as the save checks it: "/a/b" for "/a/b/c.txt", "" for
// a bare name, nothing for "/" or "".
std::optional<std::string> parent_of(std::string_view path);

// Where a symbolic link at `link` with the text `target` points: a relative target
// is taken from the link's folder.
std::string link_target_path(const std::string& link, const std::string& target);

// A fresh hidden name in `dir`, next to the file `base`, for a save in progress that
// then takes the file's place.
std::string temp_name_for(const std::string& dir, std::string_view base);

}  // namespace talvu::filesystem
