/*
 * Builds the profile of a local project folder in one recursive walk. The entry point checks the
 * path, opens the root and hands the descriptor to a Walk, whose counters grow across all levels;
 * it then ranks the extensions and tidies the stack for the reply. Links below the root are not
 * followed, so a link cycle cannot trap the walk, and a subfolder that cannot be opened is passed
 * over without failing the whole.
 */
#include "filesystem/project_stats.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "platform/text/text.hpp"

namespace talvu::filesystem {

namespace {

// Compared with folder names only, exactly and case-sensitively: a plain file called "build" is
// still counted.
constexpr std::array<std::string_view, 12> kStatsIgnored{"node_modules", "target", ".git",  "__pycache__",
                                                         ".next",        "dist",   "build", ".turbo",
                                                         ".cache",       "vendor", "venv",  ".venv"};

// Looked for at the root only. Several markers may name one kind, so repeats are removed after the
// walk.
constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kStackMarkers{{
    {"go.mod", "Go"},
    {"Cargo.toml", "Rust"},
    {"package.json", "Node.js"},
    {"tsconfig.json", "TypeScript"},
    {"pyproject.toml", "Python"},
    {"requirements.txt", "Python"},
    {"vite.config.ts", "Vite"},
    {"vite.config.js", "Vite"},
    {"next.config.js", "Next.js"},
    {"next.config.ts", "Next.js"},
    {"next.config.mjs", "Next.js"},
    {"tauri.conf.json", "Tauri"},
}};

struct Walk {
  std::unordered_map<std::string, std::uint32_t> extensions;
  std::vector<std::string> stack;
  std::uint32_t files = 0;
  std::uint32_t dirs = 0;
  std::uint64_t bytes = 0;

  // `name` must end in a NUL, since fstatat gets its data() pointer; walk passes a whole d_name. A
  // file whose status lookup fails still counts but adds no bytes.
  void count_file(int dirfd, std::string_view name, int depth) {
    ++files;
    struct stat st {};
    if (::fstatat(dirfd, name.data(), &st, AT_SYMLINK_NOFOLLOW) == 0) bytes += static_cast<std::uint64_t>(st.st_size);
    if (depth == 0)
      for (const auto& [marker, kind] : kStackMarkers)
        if (name == marker) stack.emplace_back(kind);
    // Only the text after the last dot counts, in lowercase: "a.tar.GZ" goes under "gz",
    // "Makefile" under nothing.
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return;
    std::string_view ext = name.substr(dot + 1);
    if (!text::is_valid_utf8(ext)) return;
    ++extensions[text::unicode_lowercase(ext)];
  }

  // Walks the open folder `fd` (taken over and closed here) at `depth`.
  void walk(int fd, int depth) {
    if (depth > kMaxStatsDepth) {
      ::close(fd);
      return;
    }
    // On success the stream owns `fd` and closedir closes it; only on failure is it still ours to
    // close.
    DIR* d = ::fdopendir(fd);
    if (!d) {
      ::close(fd);
      return;
    }
    int dfd = ::dirfd(d);
    while (dirent* ent = ::readdir(d)) {
      std::string_view name = ent->d_name;
      if (name.front() == '.') continue;  // hidden, and "." and ".."
      unsigned char type = ent->d_type;
      if (type == DT_UNKNOWN) {
        struct stat st {};
        if (::fstatat(dfd, ent->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        type = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : DT_LNK;
      }
      if (type == DT_REG) {
        count_file(dfd, name, depth);
      } else if (type == DT_DIR) {
        if (std::find(kStatsIgnored.begin(), kStatsIgnored.end(), name) != kStatsIgnored.end()) continue;
        ++dirs;
        // From depth 9 a child is opened at 10; from depth 10 it would be 11, so it is only
        // counted.
        if (depth + 1 > kMaxStatsDepth) continue;  // counted, not read
        // O_NOFOLLOW: a folder swapped for a link meanwhile is not entered.
        int child = ::openat(dfd, ent->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child >= 0) walk(child, depth + 1);
      }
    }
    ::closedir(d);
  }
};

}  // namespace

void to_json(Json& j, const ExtensionCount& e) {
  j = Json::object();
  j["count"] = e.count;
  j["ext"] = e.ext;
}

void to_json(Json& j, const ProjectStats& s) {
  j = Json::object();
  j["extensions"] = s.extensions;
  j["stack"] = s.stack;
  j["totalDirs"] = s.total_dirs;
  j["totalFiles"] = s.total_files;
  j["totalSizeBytes"] = s.total_size_bytes;
}

TalvuResult<ProjectStats> get_project_stats_local(const std::string& path) {
  struct stat st {};
  if (path.find('\0') != std::string::npos || ::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return Err{TalvuError::not_found("Not a directory: " + path)};
  Walk w;
  // A root that passes the check but cannot be opened gives a profile of zeros, not an error.
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) w.walk(fd, 0);

  std::vector<ExtensionCount> exts;
  exts.reserve(w.extensions.size());
  for (auto& [ext, count] : w.extensions) exts.push_back(ExtensionCount{ext, count});
  std::stable_sort(exts.begin(), exts.end(), [](const auto& a, const auto& b) { return a.count > b.count; });
  if (exts.size() > 10) exts.resize(10);

  // unique drops only neighbouring repeats, hence the sort: Vite, Go, Vite becomes Go, Vite, Vite
  // and then Go, Vite.
  std::sort(w.stack.begin(), w.stack.end());
  w.stack.erase(std::unique(w.stack.begin(), w.stack.end()), w.stack.end());

  ProjectStats s;
  s.extensions = std::move(exts);
  s.stack = std::move(w.stack);
  s.total_dirs = w.dirs;
  s.total_files = w.files;
  s.total_size_bytes = w.bytes;
  return s;
}

}  // namespace talvu::filesystem
