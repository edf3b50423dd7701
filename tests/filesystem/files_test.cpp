#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "filesystem/files.hpp"
#include "temp_dir.hpp"

using namespace talvu;
using namespace talvu::filesystem;
using talvu::testing::TempDir;
namespace fs = std::filesystem;

namespace {

void write_bytes(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary);
  out << bytes;
}

std::string read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> names(const std::vector<FileEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.name);
  return out;
}

std::string error_text(const auto& result) { return result.error().to_string(); }

}  // namespace

TEST(ReadDir, FoldersFirstThenRawByteOrderWithIgnoredNamesLeftOut) {
  TempDir t;
  fs::create_directory(t / "src");
  fs::create_directory(t / "Docs");
  fs::create_directory(t / "node_modules");
  fs::create_directory(t / ".github");
  for (auto name : {"README.md", "main.rs", "_config.yml", ".env", "target", "Target", "node_modules2", "dist", "build"})
    write_bytes(t / name, "x");

  auto listed = read_dir_local(t.path().string());
  ASSERT_TRUE(listed.ok());
  EXPECT_EQ(names(*listed), (std::vector<std::string>{"Docs", "src", "README.md", "Target", "_config.yml", "build",
                                                      "dist", "main.rs", "node_modules2"}));
  EXPECT_TRUE((*listed)[0].is_dir);
  EXPECT_FALSE((*listed)[2].is_dir);
  EXPECT_EQ((*listed)[0].path, t.path().string() + "/Docs");
}

TEST(ReadDir, ReplyObjectsHaveExactlyThreeKeysInOrder) {
  TempDir t;
  write_bytes(t / "a.txt", "");
  auto listed = read_dir_local(t.path().string() + "/");
  ASSERT_TRUE(listed.ok());
  Json j = *listed;
  ASSERT_EQ(j.size(), 1u);
  EXPECT_EQ(j[0].dump(), R"({"isDir":false,"name":"a.txt","path":")" + t.path().string() + R"(/a.txt"})");
}

TEST(ReadDir, SymlinksAreNeverFoldersButALinkedRootIsFollowed) {
  TempDir t;
  fs::create_directory(t / "real");
  write_bytes(t / "real" / "inside.txt", "");
  fs::create_directory_symlink(t / "real", t / "link");
  auto listed = read_dir_local(t.path().string());
  ASSERT_TRUE(listed.ok());
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0], (FileEntry{true, "real", t.path().string() + "/real"}));
  EXPECT_EQ((*listed)[1], (FileEntry{false, "link", t.path().string() + "/link"}));

  auto through = read_dir_local((t / "link").string());
  ASSERT_TRUE(through.ok());
  ASSERT_EQ(through->size(), 1u);
  EXPECT_EQ((*through)[0].path, (t / "link" / "inside.txt").string());
}

TEST(ReadDir, NonUtf8NamesAreReplacedAndOrderedByRawBytes) {
  TempDir t;
  write_bytes(t / std::string("b\xff.txt"), "");
  write_bytes(t / "b~.txt", "");  // '~' (0x7e) sorts before 0xff
  write_bytes(t / "c.txt", "");
  auto listed = read_dir_local(t.path().string());
  ASSERT_TRUE(listed.ok());
  EXPECT_EQ(names(*listed), (std::vector<std::string>{"b~.txt", "b\xEF\xBF\xBD.txt", "c.txt"}));
  EXPECT_EQ((*listed)[1].path, t.path().string() + "/b\xEF\xBF\xBD.txt");
}

TEST(ReadDir, EmptyAndAllIgnoredFoldersGiveEmptyLists) {
  TempDir t;
  auto empty = read_dir_local(t.path().string());
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());
  fs::create_directory(t / ".git");
  write_bytes(t / "__pycache__", "");
  auto ignored = read_dir_local(t.path().string());
  ASSERT_TRUE(ignored.ok());
  EXPECT_TRUE(ignored->empty());
}

TEST(ReadDir, ErrorsCarryThePathAsSent) {
  TempDir t;
  write_bytes(t / "file.txt", "");
  std::string file = (t / "file.txt").string();
  EXPECT_EQ(error_text(read_dir_local(file)), "Not found: Not a directory: " + file);
  std::string missing = (t / "nope").string() + "/";
  EXPECT_EQ(error_text(read_dir_local(missing)), "Not found: Not a directory: " + missing);
  if (geteuid() != 0) {
    fs::create_directory(t / "locked");
    chmod((t / "locked").c_str(), 0);
    EXPECT_EQ(error_text(read_dir_local((t / "locked").string())), "IO error: Permission denied (os error 13)");
    chmod((t / "locked").c_str(), 0755);
  }
}

TEST(ReadDir, RootListsItsFolders) {
  auto listed = read_dir_local("/");
  ASSERT_TRUE(listed.ok());
  bool has_etc = false;
  for (const auto& e : *listed) has_etc |= e.path == "/etc" && e.is_dir;
  EXPECT_TRUE(has_etc);
}

TEST(ReadFile, ReadsUpToTheLimitAndRefusesOneByteMore) {
  TempDir t;
  write_bytes(t / "exact", std::string(kMaxReadBytes, 'a'));
  write_bytes(t / "over", std::string(kMaxReadBytes + 1, 'a'));
  auto exact = read_file_local((t / "exact").string());
  ASSERT_TRUE(exact.ok());
  EXPECT_EQ(exact->size(), kMaxReadBytes);
  EXPECT_EQ(error_text(read_file_local((t / "over").string())), "File too large (>1MB)");
}

TEST(ReadFile, ContentComesBackByteForByte) {
  TempDir t;
  std::string content = "\xEF\xBB\xBFline one\r\nline two\n\xC3\xA9t\xC3\xA9";
  write_bytes(t / "f", content);
  write_bytes(t / "empty", "");
  fs::create_symlink(t / "f", t / "link");
  EXPECT_EQ(read_file_local((t / "f").string()).value(), content);
  EXPECT_EQ(read_file_local((t / "link").string()).value(), content);
  EXPECT_EQ(read_file_local((t / "empty").string()).value(), "");
}

TEST(ReadFile, RefusalsAndTheirTexts) {
  TempDir t;
  write_bytes(t / "bin", std::string("ok\xff\xfe", 4));
  EXPECT_EQ(error_text(read_file_local((t / "bin").string())), "IO error: stream did not contain valid UTF-8");
  for (std::string p : {t.path().string(), (t / "missing").string(), std::string("/dev/null")})
    EXPECT_EQ(error_text(read_file_local(p)), "Not found: Not a file: " + p);
}

TEST(WriteFile, CreatesReplacesAndShortensWithoutTrace) {
  TempDir t;
  auto p = (t / "a.txt").string();
  ASSERT_TRUE(write_file_local(p, "a long first version\n").ok());
  EXPECT_EQ(read_bytes(p), "a long first version\n");
  ASSERT_TRUE(write_file_local(p, "short").ok());
  EXPECT_EQ(read_bytes(p), "short");
  ASSERT_TRUE(write_file_local(p, "").ok());
  EXPECT_EQ(read_bytes(p), "");
  ASSERT_TRUE(write_file_local((t / "new-empty").string(), "").ok());
  EXPECT_TRUE(fs::exists(t / "new-empty"));
  // No temporary file stays behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(t.path()), fs::directory_iterator()), 2);
}

TEST(WriteFile, KeepsTheModeOfAnExistingFileAndTheLinkThatPointsToIt) {
  TempDir t;
  write_bytes(t / "script.sh", "old");
  chmod((t / "script.sh").c_str(), 0750);
  fs::create_symlink("script.sh", t / "alias");
  ASSERT_TRUE(write_file_local((t / "alias").string(), "#!/bin/sh\n").ok());
  EXPECT_TRUE(fs::is_symlink(t / "alias"));
  EXPECT_EQ(read_bytes(t / "script.sh"), "#!/bin/sh\n");
  struct stat st {};
  ASSERT_EQ(stat((t / "script.sh").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);
}

TEST(WriteFile, NewFilesGetTheUsualPermissions) {
  TempDir t;
  mode_t old = umask(022);
  ASSERT_TRUE(write_file_local((t / "n").string(), "x").ok());
  umask(old);
  struct stat st {};
  ASSERT_EQ(stat((t / "n").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST(WriteFile, MissingParentNamesTheFilesOwnParentAndCreatesNothing) {
  TempDir t;
  std::string p = (t / "a" / "b" / "c.txt").string();
  EXPECT_EQ(error_text(write_file_local(p, "x")),
            "Not found: Parent directory does not exist: " + (t / "a" / "b").string());
  EXPECT_FALSE(fs::exists(t / "a"));
}

TEST(WriteFile, SystemFailuresAreIoErrors) {
  TempDir t;
  write_bytes(t / "plain", "");
  EXPECT_EQ(error_text(write_file_local((t / "plain" / "x.txt").string(), "x")),
            "IO error: Not a directory (os error 20)");
  fs::create_directory(t / "dir");
  EXPECT_EQ(error_text(write_file_local((t / "dir").string(), "x")), "IO error: Is a directory (os error 21)");
}

TEST(WriteFile, DevicesAreWrittenToNotReplaced) {
  ASSERT_TRUE(write_file_local("/dev/null", "discarded").ok());
  struct stat st {};
  ASSERT_EQ(stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// A save that cannot finish (here: the file system is full) must leave the old
// content whole; writing in place would have left it truncated.
TEST(WriteFile, AFailedSaveLeavesTheOldContentWhole) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  TempDir t;
  fs::create_directory(t / "small");
  if (system(("mount -t tmpfs -o size=64k tmpfs " + (t / "small").string() + " 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "cannot mount tmpfs here";
  auto p = (t / "small" / "doc.txt").string();
  std::string old(20000, 'o');
  ASSERT_TRUE(write_file_local(p, old).ok());
  auto failed = write_file_local(p, std::string(200000, 'n'));
  EXPECT_FALSE(failed.ok());
  if (!failed.ok()) {
    EXPECT_EQ(failed.error().to_string(), "IO error: No space left on device (os error 28)");
  }
  EXPECT_EQ(read_bytes(p), old);
  EXPECT_EQ(std::distance(fs::directory_iterator(t / "small"), fs::directory_iterator()), 1);
  [[maybe_unused]] int rc = system(("umount " + (t / "small").string()).c_str());
}

TEST(ParentOf, MatchesTheSaveCheck) {
  EXPECT_EQ(parent_of("/a/b/c.txt"), "/a/b");
  EXPECT_EQ(parent_of("/a/b/"), "/a");
  EXPECT_EQ(parent_of("/a"), "/");
  EXPECT_EQ(parent_of("a//b"), "a");
  EXPECT_EQ(parent_of("name"), "");
  EXPECT_EQ(parent_of("/"), std::nullopt);
  EXPECT_EQ(parent_of(""), std::nullopt);
}
