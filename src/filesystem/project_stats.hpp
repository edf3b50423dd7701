#pragma once

// A short profile of a project folder: counts, sizes, frequent extensions and the
// kinds of project recognised from marker files at its top.

#include <cstdint>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"

namespace talvu::filesystem {

struct ExtensionCount {
  std::string ext;
  std::uint32_t count = 0;
  bool operator==(const ExtensionCount&) const = default;
};
void to_json(Json& j, const ExtensionCount& e);

struct ProjectStats {
  std::vector<ExtensionCount> extensions;  // at most 10, largest count first
  std::vector<std::string> stack;          // sorted, without repeats
  std::uint32_t total_dirs = 0;
  std::uint32_t total_files = 0;
  std::uint64_t total_size_bytes = 0;
};
void to_json(Json& j, const ProjectStats& s);

// The walk enters at most this many levels below the root.
inline constexpr int kMaxStatsDepth = 10;

TalvuResult<ProjectStats> get_project_stats_local(const std::string& path);

}  // namespace talvu::filesystem
