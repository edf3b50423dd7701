/*
 * Checks listing, reading and saving of local files against real temporary folders, including the
 * exact error texts. Set-up and checks mostly go through plain streams and system calls, so a
 * fault in the save function cannot hide itself. The save tests look at what a write leaves behind
 * as much as at the content: mode, owner, links, and the number of entries in the folder, which
 * shows whether a temporary file remained. Some cases depend on the user: permission checks mean
 * nothing for root, while switching users and mounting need it.
 */
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>

#include <filesystem>
#include <fstream>

#include "filesystem/files.hpp"
#include "temp_dir.hpp"

using namespace talvu;
using namespace talvu::filesystem;
using talvu::testing::TempDir;
namespace fs = std::filesystem;

namespace {

// Binary mode keeps bytes as given, and the stream closes on return, so the content is in the file
// before the next step reads it.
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

// Works for results of different value types. The result must hold an error.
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
  // Within folders and within files the order is by byte value: "R" (0x52), "T" (0x54), "_"
  // (0x5F), then lower case. Ignored names match whole and by case, so "Target" and
  // "node_modules2" stay while "target" and "node_modules" go.
  EXPECT_EQ(names(*listed), (std::vector<std::string>{"Docs", "src", "README.md", "Target", "_config.yml", "build",
                                                      "dist", "main.rs", "node_modules2"}));
  EXPECT_TRUE((*listed)[0].is_dir);
  EXPECT_FALSE((*listed)[2].is_dir);
  EXPECT_EQ((*listed)[0].path, t.path().string() + "/Docs");
}

TEST(ReadDir, ReplyObjectsHaveExactlyThreeKeysInOrder) {
  TempDir t;
  write_bytes(t / "a.txt", "");
  // The slash at the end must not be doubled in the entry's path.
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
  // The link points to a folder but is listed as a file, so it sorts after "real".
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
  // This is a plain file: ignored names are left out whatever their type.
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
  // The slash at the end stays in the message, which repeats the path as it was sent.
  std::string missing = (t / "nope").string() + "/";
  EXPECT_EQ(error_text(read_dir_local(missing)), "Not found: Not a directory: " + missing);
  // Root may open a folder whatever its mode, so the refusal can only be seen as another user.
  if (geteuid() != 0) {
    fs::create_directory(t / "locked");
    chmod((t / "locked").c_str(), 0);
    EXPECT_EQ(error_text(read_dir_local((t / "locked").string())), "IO error: Permission denied (os error 13)");
    // Gives the mode back so that the temporary folder can be removed.
    chmod((t / "locked").c_str(), 0755);
  }
}

TEST(ReadDir, RootListsItsFolders) {
  auto listed = read_dir_local("/");
  ASSERT_TRUE(listed.ok());
  bool has_etc = false;
  // Entries directly below the root have a single slash: "/etc", not "//etc".
  for (const auto& e : *listed) has_etc |= e.path == "/etc" && e.is_dir;
  EXPECT_TRUE(has_etc);
}

TEST(ReadFile, ReadsUpToTheLimitAndRefusesOneByteMore) {
  TempDir t;
  // The limit is inclusive: a file of exactly kMaxReadBytes is read, and one more byte is refused.
  write_bytes(t / "exact", std::string(kMaxReadBytes, 'a'));
  write_bytes(t / "over", std::string(kMaxReadBytes + 1, 'a'));
  auto exact = read_file_local((t / "exact").string());
  ASSERT_TRUE(exact.ok());
  EXPECT_EQ(exact->size(), kMaxReadBytes);
  EXPECT_EQ(error_text(read_file_local((t / "over").string())), "File too large (>1MB)");
}

TEST(ReadFile, ContentComesBackByteForByte) {
  TempDir t;
  // A byte order mark, mixed line ends and two-byte characters show that nothing is stripped or
  // converted.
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
  // A folder, a missing path and a device all give the same text.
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
  // The target is relative, so it is resolved from the link's own folder.
  fs::create_symlink("script.sh", t / "alias");
  ASSERT_TRUE(write_file_local((t / "alias").string(), "#!/bin/sh\n").ok());
  EXPECT_TRUE(fs::is_symlink(t / "alias"));
  EXPECT_EQ(read_bytes(t / "script.sh"), "#!/bin/sh\n");
  struct stat st {};
  ASSERT_EQ(stat((t / "script.sh").c_str(), &st), 0);
  // The mask drops the file type bits and keeps the permissions with the setuid, setgid and sticky
  // bits.
  EXPECT_EQ(st.st_mode & 07777, 0750u);
}

TEST(WriteFile, NewFilesGetTheUsualPermissions) {
  TempDir t;
  // The umask belongs to the whole process, so it is restored straight after the save. With 022, a
  // usual request of 0666 becomes 0644.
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
  // The parent exists but is a file, so the missing-parent check lets it pass and the system's own
  // error comes through.
  EXPECT_EQ(error_text(write_file_local((t / "plain" / "x.txt").string(), "x")),
            "IO error: Not a directory (os error 20)");
  fs::create_directory(t / "dir");
  EXPECT_EQ(error_text(write_file_local((t / "dir").string(), "x")), "IO error: Is a directory (os error 21)");
}

TEST(WriteFile, PipesAndDevicesAreRefusedWithoutWaiting) {
  TempDir t;
  const auto fifo = (t / "fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  // Nobody reads the pipe: the save must neither wait for a reader nor write to it.
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(error_text(write_file_local(fifo, "x")), "IO error: Not a regular file: " + fifo);
  EXPECT_EQ(error_text(read_file_local(fifo)), "Not found: Not a file: " + fifo);
  // With a reader holding it open, it is still no file to save.
  int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  // O_NONBLOCK lets the reading end open although no writer exists; a plain open would wait for
  // one.
  ASSERT_GE(reader, 0);
  EXPECT_EQ(error_text(write_file_local(fifo, "x")), "IO error: Not a regular file: " + fifo);
  char byte;
  // The read gives 0 when no writer is connected or -1 when no data is there. A result of 1 would
  // mean that the save had written into the pipe.
  EXPECT_LE(read(reader, &byte, 1), 0);  // nothing was written into it
  close(reader);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  // A save that moved a new file over the path would have turned the pipe into a regular file.
  struct stat st {};
  ASSERT_EQ(stat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));

  EXPECT_EQ(error_text(write_file_local("/dev/null", "x")), "IO error: Not a regular file: /dev/null");
  ASSERT_EQ(stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST(WriteFile, EveryHardLinkSeesTheNewText) {
  TempDir t;
  write_bytes(t / "a.txt", "old text that is longer");
  fs::create_hard_link(t / "a.txt", t / "b.txt");
  // Moving a new file over a.txt would leave b.txt with the old text, so the shared file itself
  // has to change. The first text is shorter than the old one and the second longer, which covers
  // both cutting off and growing.
  ASSERT_TRUE(write_file_local((t / "a.txt").string(), "new").ok());
  EXPECT_EQ(read_bytes(t / "a.txt"), "new");
  EXPECT_EQ(read_bytes(t / "b.txt"), "new");
  ASSERT_TRUE(write_file_local((t / "b.txt").string(), "newer and longer than before").ok());
  EXPECT_EQ(read_bytes(t / "a.txt"), "newer and longer than before");
  EXPECT_EQ(fs::hard_link_count(t / "a.txt"), 2u);
  EXPECT_EQ(std::distance(fs::directory_iterator(t.path()), fs::directory_iterator()), 2);
}

TEST(WriteFile, AnInterruptedSavesTemporaryFileIsRemovedByTheNextSave) {
  TempDir t;
  write_bytes(t / "doc.txt", "v1");
  // What a save killed half-way leaves behind, and one of a save still running
  // (its lock held), and another file's.
  write_bytes(t / ".doc.txt.talvu-save-0123456789abcdef", std::string(4096, 'x'));
  write_bytes(t / ".doc.txt.talvu-save-fedcba9876543210", "busy");
  write_bytes(t / ".other.txt.talvu-save-0123456789abcdef", "other");
  // A flock belongs to the open file description, so it also blocks a second open made in the same
  // process. That is how this test can play the part of another save that is still running.
  int busy = open((t / ".doc.txt.talvu-save-fedcba9876543210").c_str(), O_RDONLY);
  ASSERT_GE(busy, 0);
  ASSERT_EQ(flock(busy, LOCK_EX), 0);
  ASSERT_TRUE(write_file_local((t / "doc.txt").string(), "v2").ok());
  EXPECT_EQ(read_bytes(t / "doc.txt"), "v2");
  EXPECT_FALSE(fs::exists(t / ".doc.txt.talvu-save-0123456789abcdef"));
  EXPECT_TRUE(fs::exists(t / ".doc.txt.talvu-save-fedcba9876543210"));
  EXPECT_TRUE(fs::exists(t / ".other.txt.talvu-save-0123456789abcdef"));
  close(busy);
}

namespace {

// Runs `body` in a child process as the user "nobody" and answers what it returned
// (or "crashed"); as a user other than root, runs it as that user.
std::string as_other_user(const std::function<std::string()>& body) {
  // Without root there is no user to switch to, and the current one is already subject to
  // permission checks.
  if (geteuid() != 0) return body();
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return "no pipe";
  pid_t pid = fork();
  if (pid == 0) {
    close(pipe_fds[0]);
    std::string out = "cannot switch user";
    // Groups first, then the group id, then the user id: once the user id is given up, the process
    // may no longer change the others.
    if (setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0) out = body();
    [[maybe_unused]] auto n = write(pipe_fds[1], out.data(), out.size());
    // _exit skips destructors and exit handlers, so the child neither deletes the parent's
    // temporary folder nor carries on with the test run.
    _exit(0);
  }
  // The parent's copy of the writing end has to be closed, or the read loop below would never see
  // the end of the stream.
  close(pipe_fds[1]);
  std::string out;
  char buf[512];
  ssize_t n;
  while ((n = read(pipe_fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  close(pipe_fds[0]);
  int status = 0;
  // Collects the child only after its output is read to the end, so a child blocked on a full pipe
  // cannot hold up both sides.
  waitpid(pid, &status, 0);
  return out.empty() ? "crashed" : out;
}

// Puts the outcome into one string, since text is all that comes back from the child process.
std::string save_result(const std::string& path, const std::string& content) {
  auto r = write_file_local(path, content);
  return r.ok() ? "ok" : r.error().to_string();
}

}  // namespace

TEST(WriteFile, ASaveNeverDoesMoreThanWritingTheFileCould) {
  TempDir t;
  // A folder anyone may change holding a read-only file: replacing the file would
  // need only the folder's permission, writing it is refused.
  fs::create_directory(t / "open");
  chmod((t / "open").c_str(), 0777);
  // The other user must be able to pass through the temporary folder to reach the file.
  chmod(t.path().c_str(), 0755);
  const auto locked = t / "open" / "locked.txt";
  write_bytes(locked, "keep me");
  chmod(locked.c_str(), 0444);
  // As root, the file is handed to the user who will try to save it. Even its owner is refused by
  // mode 0444, although that owner could change the mode.
  if (geteuid() == 0) ASSERT_EQ(chown(locked.c_str(), 65534, 65534), 0);
  EXPECT_EQ(as_other_user([&] { return save_result(locked.string(), "overwritten"); }),
            "IO error: Permission denied (os error 13)");
  EXPECT_EQ(read_bytes(locked), "keep me");
  EXPECT_EQ(std::distance(fs::directory_iterator(t / "open"), fs::directory_iterator()), 1);
}

TEST(WriteFile, AnotherUsersFileWeMayWriteKeepsItsOwnerEvenInAStickyFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "needs a second user";
  TempDir t;
  fs::create_directory(t / "shared");
  chmod((t / "shared").c_str(), 01777);  // like /tmp
  chmod(t.path().c_str(), 0755);
  const auto doc = t / "shared" / "doc.txt";
  write_bytes(doc, "root's text");
  // The last digit lets other users write the file. In a sticky folder they still may not replace
  // or remove a file of someone else, so the save has to write into the existing one, which also
  // keeps root as its owner.
  chmod(doc.c_str(), 0646);
  EXPECT_EQ(as_other_user([&] { return save_result(doc.string(), "nobody's text"); }), "ok");
  EXPECT_EQ(read_bytes(doc), "nobody's text");
  struct stat st {};
  ASSERT_EQ(stat(doc.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_mode & 07777, 0646u);
  EXPECT_EQ(std::distance(fs::directory_iterator(t / "shared"), fs::directory_iterator()), 1);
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
  // 20000 bytes fit into the 64 KiB file system, and the 200000 of the second save cannot.
  std::string old(20000, 'o');
  ASSERT_TRUE(write_file_local(p, old).ok());
  auto failed = write_file_local(p, std::string(200000, 'n'));
  EXPECT_FALSE(failed.ok());
  if (!failed.ok()) {
    EXPECT_EQ(failed.error().to_string(), "IO error: No space left on device (os error 28)");
  }
  EXPECT_EQ(read_bytes(p), old);
  // The partly written temporary file must be gone as well.
  EXPECT_EQ(std::distance(fs::directory_iterator(t / "small"), fs::directory_iterator()), 1);
  // Unmounted before the temporary folder is removed, as a mount point cannot be deleted.
  [[maybe_unused]] int rc = system(("umount " + (t / "small").string()).c_str());
}

TEST(ParentOf, MatchesTheSaveCheck) {
  EXPECT_EQ(parent_of("/a/b/c.txt"), "/a/b");
  // A slash at the end does not count as a component of its own: the last one is "b", so the
  // parent is "/a".
  EXPECT_EQ(parent_of("/a/b/"), "/a");
  EXPECT_EQ(parent_of("/a"), "/");
  EXPECT_EQ(parent_of("a//b"), "a");
  // A bare name has an empty parent, which is different from the root and the empty path, which
  // have none.
  EXPECT_EQ(parent_of("name"), "");
  EXPECT_EQ(parent_of("/"), std::nullopt);
  EXPECT_EQ(parent_of(""), std::nullopt);
}
