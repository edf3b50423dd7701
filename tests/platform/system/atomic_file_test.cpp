#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/system/atomic_file.hpp"
#include "temp_dir.hpp"

namespace talvu::sys {
namespace {

using talvu::testing::TempDir;

std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> names_in(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

mode_t mode_of(const std::filesystem::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(ReplaceFile, WritesANewFileAndReplacesAnOldOneWithNothingLeftBeside) {
  TempDir dir;
  auto target = (dir / "settings.json").string();
  ASSERT_TRUE(replace_file(target, "first", 0640).ok());
  EXPECT_EQ(read_text(target), "first");
  EXPECT_EQ(mode_of(target), 0640u);

  // A reader holding the old file keeps reading the old content: it was replaced,
  // not rewritten.
  std::ifstream old_reader(target);
  ASSERT_TRUE(replace_file(target, std::string(100000, 'n'), std::nullopt).ok());
  std::string old_text;
  std::getline(old_reader, old_text);
  EXPECT_EQ(old_text, "first");
  EXPECT_EQ(read_text(target), std::string(100000, 'n'));
  EXPECT_EQ(mode_of(target), 0600u);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"settings.json"});
}

TEST(ReplaceFile, FailsWithTheStepAndTheReason) {
  TempDir dir;
  auto missing = (dir / "no-folder" / "file").string();
  auto r = replace_file(missing, "x", std::nullopt);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "cannot write beside " + missing + ": No such file or directory");

  // A folder standing where the file should go cannot be replaced by a file.
  std::filesystem::create_directories(dir / "taken" / "inside");
  auto taken = (dir / "taken").string();
  r = replace_file(taken, "x", std::nullopt);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("could not replace " + taken + ": ", 0), 0u) << r.error();
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"taken"});
}

TEST(TempFile, IsRemovedUnlessCommitted) {
  TempDir dir;
  std::string path = (dir / ".work").string();
  {
    auto tmp = TempFile::create(path);
    ASSERT_TRUE(tmp.ok());
    EXPECT_EQ(tmp->write("half"), 0);
    EXPECT_TRUE(std::filesystem::exists(path));
    // The name is taken while it exists.
    auto again = TempFile::create(path);
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error(), EEXIST);
    TempFile moved = std::move(tmp).value();
    EXPECT_EQ(moved.path(), path);
  }
  EXPECT_TRUE(names_in(dir.path()).empty());

  {
    auto unique = TempFile::create_unique((dir / ".x-XXXXXX").string());
    ASSERT_TRUE(unique.ok());
    EXPECT_EQ(unique->path().find("XXXXXX"), std::string::npos);
    EXPECT_EQ(unique->write("done"), 0);
    EXPECT_EQ(unique->commit((dir / "x").string()), 0);
  }
  // Dropping a committed file leaves the result in place.
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"x"});
  EXPECT_EQ(read_text(dir / "x"), "done");
}

}  // namespace
}  // namespace talvu::sys
