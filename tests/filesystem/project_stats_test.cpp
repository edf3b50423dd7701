/*
 * Builds small folder trees in temporary directories and checks the totals, extension counts and
 * stack names that get_project_stats_local reports for them. A test lays out its tree with file(),
 * reads it through stats(), and looks up single extensions with count_of(). The error test calls
 * the function directly, because stats() treats an error as a test failure.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "filesystem/project_stats.hpp"
#include "temp_dir.hpp"

using namespace talvu;
using namespace talvu::filesystem;
using talvu::testing::TempDir;
namespace fs = std::filesystem;

namespace {

void file(const fs::path& p, std::size_t size = 0) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << std::string(size, 'x');
}

// A failed read marks the test as failed but still returns an empty ProjectStats, so the caller's
// own checks run on zeros rather than on a missing value.
ProjectStats stats(const fs::path& p) {
  auto r = get_project_stats_local(p.string());
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().to_string());
  return r.ok() ? r.value() : ProjectStats{};
}

std::uint32_t count_of(const ProjectStats& s, const std::string& ext) {
  for (const auto& e : s.extensions)
    if (e.ext == ext) return e.count;
  return 0;
}

}  // namespace

TEST(ProjectStats, NotADirectoryIsNotFound) {
  TempDir t;
  file(t / "f.txt");
  for (auto p : {(t / "f.txt").string(), (t / "missing").string()})
    EXPECT_EQ(get_project_stats_local(p).error().to_string(), "Not found: Not a directory: " + p);
}

TEST(ProjectStats, EmptyFolderAndItsJsonShape) {
  TempDir t;
  Json j = stats(t.path());
  EXPECT_EQ(j.dump(), R"({"extensions":[],"stack":[],"totalDirs":0,"totalFiles":0,"totalSizeBytes":0})");
}

TEST(ProjectStats, StackComesFromRegularFilesAtTheTopOnly) {
  TempDir t;
  // Five marker files give four names, since requirements.txt and pyproject.toml both mean Python.
  // The expected order is alphabetical, not the order of creation.
  for (auto n : {"package.json", "tsconfig.json", "vite.config.ts", "requirements.txt", "pyproject.toml"}) file(t / n);
  file(t / "sub" / "go.mod");
  file(t / "elsewhere" / "Cargo.toml");
  fs::create_symlink(t / "elsewhere" / "Cargo.toml", t / "Cargo.toml");
  EXPECT_EQ(stats(t.path()).stack, (std::vector<std::string>{"Node.js", "Python", "TypeScript", "Vite"}));
}

TEST(ProjectStats, CountsSizesAndExtensions) {
  TempDir t;
  file(t / "a.TS", 10);
  file(t / "b.ts", 20);
  file(t / "src" / "c.Ts", 30);
  file(t / "archive.tar.gz", 1);
  file(t / "Makefile", 2);
  file(t / "notes.", 3);
  // The name is "ÉTÉ.ÉXT" in UTF-8. Its extension is expected back as "éxt", so lowercasing has to
  // reach beyond ASCII.
  file(t / "\xC3\x89T\xC3\x89.\xC3\x89XT", 4);
  auto s = stats(t.path());
  EXPECT_EQ(s.total_files, 7u);
  EXPECT_EQ(s.total_dirs, 1u);
  // 10 + 20 + 30 + 1 + 2 + 3 + 4 bytes; files without an extension count towards the size too.
  EXPECT_EQ(s.total_size_bytes, 70u);
  EXPECT_EQ(count_of(s, "ts"), 3u);
  EXPECT_EQ(count_of(s, "gz"), 1u);
  // This one is "notes.", whose name ends in a dot.
  EXPECT_EQ(count_of(s, ""), 1u);
  EXPECT_EQ(count_of(s, "\xC3\xA9xt"), 1u);
  EXPECT_EQ(s.extensions.size(), 4u);  // ts, gz, "", ext; Makefile has none
  EXPECT_EQ(s.extensions.front(), (ExtensionCount{"ts", 3}));
}

TEST(ProjectStats, KeepsTheTenMostFrequentExtensions) {
  TempDir t;
  for (int e = 1; e <= 12; ++e)
    for (int i = 0; i < e; ++i) file(t / ("f" + std::to_string(i) + ".e" + std::to_string(e)));
  auto s = stats(t.path());
  ASSERT_EQ(s.extensions.size(), 10u);
  // i = 0 expects e12 with 12 files and i = 9 expects e3 with 3, so e1 and e2 fall out. Every
  // count differs, which leaves no ties to order.
  for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(s.extensions[i], (ExtensionCount{"e" + std::to_string(12 - i), 12 - static_cast<std::uint32_t>(i)}));
}

TEST(ProjectStats, IgnoredHiddenAndLinkedEntriesAreNotCounted) {
  TempDir t;
  for (auto dir : {"node_modules", "vendor", "build", "src/vendor", "src/target"}) file(t / dir / "inside.js");
  file(t / ".hidden" / "inside.js");
  file(t / "src" / ".env");
  file(t / "vendor.txt");
  file(t / "src" / "build");  // a file with an ignored folder's name is a file
  fs::create_directory_symlink(t / "src", t / "link-to-src");
  fs::create_symlink(t / "vendor.txt", t / "link-to-file");
  auto s = stats(t.path());
  EXPECT_EQ(s.total_dirs, 1u);   // src
  EXPECT_EQ(s.total_files, 2u);  // vendor.txt, src/build
}

TEST(ProjectStats, ReadsTenLevelsAndCountsTheEleventh) {
  TempDir t;
  fs::path dir = t.path();
  for (int level = 0; level <= 12; ++level) {
    file(dir / "f.txt", 1);
    if (level == 12) break;
    dir /= "d" + std::to_string(level + 1);
    fs::create_directory(dir);
  }
  auto s = stats(t.path());
  // Levels 0 to 10 give 11 files. The folder d11 is counted but not opened, so its f.txt and
  // everything in d12 stay out.
  EXPECT_EQ(s.total_files, 11u);
  EXPECT_EQ(s.total_dirs, 11u);
}

TEST(ProjectStats, TheRootMayBeALinkAndLoopsEnd) {
  TempDir t;
  file(t / "real" / "a.rs");
  fs::create_directory_symlink(t / "real", t / "real" / "loop");
  fs::create_directory_symlink(t / "real", t / "root-link");
  auto s = stats(t / "root-link");
  EXPECT_EQ(s.total_files, 1u);
  // Neither the root itself nor the link named loop counts as a folder.
  EXPECT_EQ(s.total_dirs, 0u);
}
