/*
 * Exercises read_dir, read_file and write_file through a real SFTP server on this machine. Since
 * the remote side shares the disk, a test prepares files through RemoteDir, sends a command over
 * connection c1 and then inspects the result directly with local calls. Files change owner between
 * root and the test user, so the tests expect to run as root. The derived fixtures near the end
 * replace SetUp to connect through a proxy that can be cut, to a server without SFTP, or to one
 * that withholds file modes.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "remote_fixture.hpp"
#include "ssh/manager.hpp"
#include "ssh/sftp.hpp"

using namespace talvu;
using namespace talvu::testing;
namespace fs = std::filesystem;

namespace {

using RemoteFiles = RemoteTest;

// Sorted because directory iteration has no fixed order. Dot files are included, so a temporary
// copy left behind by a save shows up in the comparison.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Follows links. The zeroed struct makes a path that cannot be examined come back as mode 0, which
// none of the expected modes equal.
mode_t mode_of(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

}  // namespace

TEST_F(RemoteFiles, ListingMatchesTheLocalOne) {
  RemoteDir d;
  for (auto dir : {"src", "Docs", "node_modules", "__pycache__", ".github", "build"}) d.mkdir(dir);
  // "target" is left out of the listing even as a plain file, while "Target" and "node_modules2"
  // stay: the skipped names are compared whole and by case.
  for (auto file : {"README.md", "main.rs", "_config.yml", ".env", "target", "Target", "node_modules2"}) d.put(file, "x");
  fs::create_directory_symlink(d / "src", d / "linked");
  // The byte 0xff is not valid UTF-8, so the listing must show U+FFFD in its place to be valid
  // JSON text.
  d.put("bad\xff-name.txt", "x");

  // A trailing slash must change nothing, least of all put a double slash into the entries' paths.
  for (std::string path : {d.str(), d.str() + "/"}) {
    auto remote = call("read_dir", {{"path", path}});
    ASSERT_TRUE(remote.ok()) << remote.error();
    // An explicit null selects the local listing; call() fills in c1 only when the key is absent.
    auto local = call("read_dir", {{"path", path}, {"connectionId", nullptr}});
    ASSERT_TRUE(local.ok()) << local.error();
    EXPECT_EQ(remote->dump(), local->dump());
    std::vector<std::string> names;
    for (const auto& e : *remote) names.push_back(e["name"]);
    // Folders come first, then everything else, each group in byte order: "Docs" goes before
    // "build" because capitals sort below small letters, and "_" falls between the two.
    EXPECT_EQ(names, (std::vector<std::string>{"Docs", "build", "src", "README.md", "Target", "_config.yml",
                                               "bad\xEF\xBF\xBD-name.txt", "linked", "main.rs", "node_modules2"}));
    EXPECT_EQ((*remote)[0]["path"], d.str() + "/Docs");
    EXPECT_EQ((*remote)[7]["isDir"], false);  // a link to a folder is no folder
  }
  auto root = call("read_dir", {{"path", "/"}});
  ASSERT_TRUE(root.ok());
  bool etc = false;
  // The root already ends in a slash, so the entry must read "/etc" and not "//etc".
  for (const auto& e : *root) etc = etc || (e["path"] == "/etc" && e["isDir"] == true);
  EXPECT_TRUE(etc);
}

TEST_F(RemoteFiles, ListingErrorsNameTheFolder) {
  RemoteDir d;
  d.put("plain.txt", "x");
  EXPECT_EQ(error_of("read_dir", {{"path", d.str() + "/missing"}}),
            "SFTP error: Read dir " + d.str() + "/missing: No such file");
  // Only the start is compared, as the reason after the path is left to the server.
  EXPECT_EQ(error_of("read_dir", {{"path", d.str() + "/plain.txt"}}).rfind("SFTP error: Read dir " + d.str() + "/plain.txt: ", 0),
            0u);
}

TEST_F(RemoteFiles, ReadsUpToTheLimitByteForByte) {
  RemoteDir d;
  // 1,048,576 bytes is the largest size accepted; over.txt has one byte more and must be refused.
  std::string exact(1'048'576, 'a');
  // Swaps nine bytes for nine (three of byte order mark, four letters, CR and LF), so the size
  // stays at the limit. Neither the mark nor the CR may be lost in reading.
  exact.replace(0, 9, "\xEF\xBB\xBFline\r\n");
  d.put("exact.txt", exact);
  d.put("over.txt", std::string(1'048'577, 'a'));
  d.put("empty.txt", "");
  // 0xC3 opens a two-byte sequence and "(" cannot continue it.
  d.put("bad.txt", "ok\xC3(");
  fs::create_symlink(d / "exact.txt", d / "link.txt");

  auto read = call("read_file", {{"path", d.str() + "/exact.txt"}});
  ASSERT_TRUE(read.ok()) << read.error();
  {
    auto got = read->get<std::string>();
    ASSERT_EQ(got.size(), exact.size());
    // On a mismatch this prints the first differing offset instead of two megabyte strings. The
    // size check before it has to stay fatal, since std::mismatch reads as many bytes from exact
    // as got holds.
    EXPECT_TRUE(got == exact) << std::mismatch(got.begin(), got.end(), exact.begin()).first - got.begin();
  }
  EXPECT_TRUE(call("read_file", {{"path", d.str() + "/link.txt"}})->get<std::string>() == exact);
  EXPECT_EQ(*call("read_file", {{"path", d.str() + "/empty.txt"}}), Json(""));
  EXPECT_EQ(error_of("read_file", {{"path", d.str() + "/over.txt"}}), "File too large (>1MB)");
  EXPECT_EQ(error_of("read_file", {{"path", d.str() + "/bad.txt"}}), "File is not valid UTF-8");
}

TEST_F(RemoteFiles, ReadRefusalsAndErrors) {
  RemoteDir d;
  d.mkdir("folder");
  ASSERT_EQ(::mkfifo((d / "pipe").c_str(), 0666), 0);
  // mkfifo leaves the pipe with root; handing it over makes sure the refusal is about the file
  // type and not about permissions.
  RemoteDir::give_to_test_user(d / "pipe");
  // put() gives the file to the test user, and the next two calls take it back for root with mode
  // 0600. The server can then still stat it but not open it, hence "Open" in the message.
  d.put("secret.txt", "s");
  ::chown((d / "secret.txt").c_str(), 0, 0);
  ::chmod((d / "secret.txt").c_str(), 0600);

  // Only regular files are read: a pipe would hang the server's side.
  for (auto name : {"folder", "pipe"})
    EXPECT_EQ(error_of("read_file", {{"path", d.str() + "/" + name}}), "Not found: Not a file: " + d.str() + "/" + name);
  EXPECT_EQ(error_of("read_file", {{"path", d.str() + "/missing"}}), "SFTP error: Stat " + d.str() + "/missing: No such file");
  EXPECT_EQ(error_of("read_file", {{"path", d.str() + "/secret.txt"}}),
            "SFTP error: Open " + d.str() + "/secret.txt: Permission denied");
}

TEST_F(RemoteFiles, WritesCreateReplaceAndLeaveNoTrace) {
  RemoteDir d;
  auto p = d.str() + "/doc.txt";
  ASSERT_TRUE(call("write_file", {{"path", p}, {"content", "a long first version\n"}}).ok());
  EXPECT_EQ(read_text(p), "a long first version\n");
  struct stat st {};
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  // The file belongs to the test user because the server's process creates it, not this one.
  EXPECT_EQ(st.st_uid, ::getpwnam(kTestUser)->pw_uid);
  EXPECT_EQ(st.st_mode & 0777, 0644u);  // what the server gives a new file

  ::chmod(p.c_str(), 0640);
  // The mode was just set to 0640, unlike the 0644 of a new file, so a save that forgot to carry
  // it over would show. The content shrinks from 21 bytes to 5, so a missing truncation would
  // leave 16 old bytes behind.
  auto replaced = call("write_file", {{"path", p}, {"content", "short"}});
  ASSERT_TRUE(replaced.ok()) << replaced.error();
  EXPECT_EQ(read_text(p), "short");
  EXPECT_EQ(mode_of(p), 0640u);
  ASSERT_TRUE(call("write_file", {{"path", p}, {"content", ""}}).ok());
  EXPECT_EQ(read_text(p), "");

  // Larger than any single request, read back whole.
  std::string big;
  // Stops within one line past 1,000,000 bytes, still below the 1,048,576 limit, so read_file can
  // fetch it back. Numbered lines make a lost or swapped block visible.
  for (int i = 0; big.size() < 1'000'000; ++i) big += "line " + std::to_string(i) + "\n";
  ASSERT_TRUE(call("write_file", {{"path", p}, {"content", big}}).ok());
  EXPECT_TRUE(read_text(p) == big);
  EXPECT_TRUE(call("read_file", {{"path", p}})->get<std::string>() == big);

  // Through a link: the linked file changes, the link stays.
  fs::create_symlink("doc.txt", d / "link.txt");
  ASSERT_TRUE(call("write_file", {{"path", d.str() + "/link.txt"}, {"content", "via link"}}).ok());
  EXPECT_TRUE(fs::is_symlink(d / "link.txt"));
  EXPECT_EQ(read_text(p), "via link");

  // After all these saves no temporary copy may remain beside the file and its link.
  EXPECT_EQ(names_in(d.path()), (std::vector<std::string>{"doc.txt", "link.txt"}));
}

// A save cut off before its rename leaves its temporary copy; the next save of that
// file clears it, and only copies of that file.
TEST_F(RemoteFiles, TheNextSaveClearsTheCopiesAnInterruptedSaveLeft) {
  RemoteDir d;
  d.put("doc.txt", "old");
  d.put(".doc.txt.talvu-save-0123456789abcdef", "half a save");
  d.put(".doc.txt.talvu-save-fedcba9876543210", "another");
  d.put(".other.txt.talvu-save-0123456789abcdef", "not ours");
  // The ending has 16 characters like a real copy's, but they are not all hexadecimal digits, so
  // the clean-up must leave this file alone.
  d.put(".doc.txt.talvu-save-notahexname00000", "not a copy");
  ASSERT_TRUE(call("write_file", {{"path", d.str() + "/doc.txt"}, {"content", "new"}}).ok());
  EXPECT_EQ(read_text(d / "doc.txt"), "new");
  EXPECT_EQ(names_in(d.path()), (std::vector<std::string>{".doc.txt.talvu-save-notahexname00000",
                                                          ".other.txt.talvu-save-0123456789abcdef", "doc.txt"}));
}

TEST_F(RemoteFiles, WriteErrorsCreateNothing) {
  RemoteDir d;
  auto missing = d.str() + "/no/such/file.txt";
  EXPECT_EQ(error_of("write_file", {{"path", missing}, {"content", "x"}}), "SFTP error: Create " + missing + ": No such file");
  // Missing parent folders are not created on the way.
  EXPECT_FALSE(fs::exists(d / "no"));
  d.mkdir("folder");
  EXPECT_EQ(error_of("write_file", {{"path", d.str() + "/folder"}, {"content", "x"}}).rfind("SFTP error: Create " + d.str() + "/folder: ", 0),
            0u);
  EXPECT_EQ(names_in(d.path()), (std::vector<std::string>{"folder"}));
}

// A folder the user may not create files in can still hold a file the user may
// write: that file is saved in place.
TEST_F(RemoteFiles, AFileInAClosedFolderIsSavedInPlace) {
  RemoteDir d;
  d.mkdir("closed");
  // put() hands both the folder and the file to the test user. The two calls after it return only
  // the folder to root, so the user can write open.txt but can neither create a file beside it nor
  // rename one over it.
  d.put("closed/open.txt", "old");
  ::chown((d / "closed").c_str(), 0, 0);
  ::chmod((d / "closed").c_str(), 0755);
  ASSERT_TRUE(call("write_file", {{"path", d.str() + "/closed/open.txt"}, {"content", "new"}}).ok());
  EXPECT_EQ(read_text(d / "closed/open.txt"), "new");
  // Saving in place needs an existing file; for a new one the folder's refusal is final.
  EXPECT_EQ(error_of("write_file", {{"path", d.str() + "/closed/other.txt"}, {"content", "x"}}),
            "SFTP error: Create " + d.str() + "/closed/other.txt: Permission denied");
}

TEST_F(RemoteFiles, AFailedSaveLeavesTheOldContentWhole) {
  RemoteDir d;
  d.mkdir("small");
  // A 64 KiB file system makes a write run out of room without filling the real disk. Mounting
  // needs privileges, so the test is skipped where it fails.
  if (std::system(("mount -t tmpfs -o size=64k tmpfs " + (d / "small").string() + " 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "cannot mount tmpfs here";
  // Has to follow the mount: the mounted root is a new folder owned by root, which hides the one
  // made by mkdir.
  RemoteDir::give_to_test_user(d / "small");
  auto p = d.str() + "/small/doc.txt";
  std::string old(20000, 'o');
  ASSERT_TRUE(call("write_file", {{"path", p}, {"content", old}}).ok());
  // 200,000 bytes cannot fit in 65,536, so the write fails partway. The 20,000 old bytes must
  // survive and the partial copy must be gone.
  auto failed = call("write_file", {{"path", p}, {"content", std::string(200000, 'n')}});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().rfind("SFTP error: Write " + p + ": ", 0), 0u) << failed.error();
  EXPECT_EQ(read_text(p), old);
  EXPECT_EQ(names_in(d / "small"), (std::vector<std::string>{"doc.txt"}));
  // Unmounting comes before RemoteDir's destructor, which could not remove a folder that is still
  // a mount point.
  [[maybe_unused]] int rc = std::system(("umount " + (d / "small").string()).c_str());
}

TEST_F(RemoteFiles, UnknownInactiveAndLostConnections) {
  RemoteDir d;
  for (auto name : {"read_dir", "read_file"})
    EXPECT_EQ(error_of(name, {{"path", d.str()}, {"connectionId", "nope"}}), "Connection not found: nope");
  // An empty id is looked up like any other and does not fall back to the local file system.
  EXPECT_EQ(error_of("write_file", {{"path", d.str() + "/x"}, {"content", "x"}, {"connectionId", ""}}),
            "Connection not found: ");
  { (*manager().lock())->connections.at("c1").status = ssh::SshConnectionStatus::Error; }
  // The session itself is still up here; the status in the registry is enough to refuse.
  EXPECT_EQ(error_of("read_dir", {{"path", d.str()}}), "SSH error: Connection is not active");
  EXPECT_FALSE(fs::exists(d / "x"));
}

// An SFTP session taken before the disconnect fails at once afterwards, as on a
// lost connection, and the connection's remote files are gone with it.
TEST_F(RemoteFiles, ADisconnectEndsSftpSessionsAlreadyOpen) {
  RemoteDir d;
  d.put("a.txt", "a");
  auto sftp = ssh::create_sftp(manager(), "c1");
  ASSERT_TRUE(sftp.ok()) << sftp.error().to_string();
  // Shows that the session worked, so the failure below can only come from the disconnect.
  ASSERT_TRUE((*sftp)->stat((d / "a.txt").string()).ok());
  ASSERT_TRUE(cmd.call("ssh_disconnect", {{"connectionId", "c1"}}).ok());
  auto after = (*sftp)->stat((d / "a.txt").string());
  ASSERT_FALSE(after.ok());
  EXPECT_EQ(after.error().text, "Connection lost");
  // Disconnecting removes the entry, so the id is unknown rather than inactive.
  EXPECT_EQ(error_of("read_dir", {{"path", d.str()}}), "Connection not found: c1");
}

// Connects through the proxy, which gives the tests cut() to break the link beneath a live
// session.
class RemoteFilesCut : public RemoteTest {
 protected:
  void SetUp() override { connect({}, true); }
};

// The server side is gone while the registry still holds the connection.
TEST_F(RemoteFilesCut, ALostSessionFailsAtTheChannel) {
  RemoteDir d;
  ASSERT_TRUE(call("read_dir", {{"path", d.str()}}).ok());
  proxy->cut();
  std::string e;
  // The loss may take a moment to be noticed, so the call is repeated until the error has the
  // expected start; e keeps the last error for the failure message.
  ASSERT_TRUE(eventually([&] {
    e = error_of("read_dir", {{"path", d.str()}});
    return e.rfind("SFTP error: Open SFTP channel: ", 0) == 0;
  })) << e;
  // Git commands open a command channel instead of an SFTP one, and so report the same loss under
  // their own prefix.
  auto ran = call("git_stage_all", {{"path", d.str()}});
  ASSERT_FALSE(ran.ok());
  EXPECT_EQ(ran.error().rfind("SSH error: Open channel: ", 0), 0u) << ran.error();
}

class RemoteFilesNoSftp : public RemoteTest {
 protected:
  void SetUp() override { connect(SshdOptions{.sftp = false}); }
};

// Logging in works, as SetUp already proved; it is only the start of the SFTP session that fails.
TEST_F(RemoteFilesNoSftp, AHostWithoutSftpFailsAtTheSessionStart) {
  auto e = error_of("read_dir", {{"path", "/"}});
  EXPECT_EQ(e.rfind("SFTP error: Init SFTP session: ", 0), 0u) << e;
}

// Runs the test's own SFTP server program in place of the usual one, told to leave modes out of
// its replies.
class RemoteFilesWithoutModes : public RemoteTest {
 protected:
  void SetUp() override { connect(SshdOptions{.sftp_server = std::string(TALVU_TEST_SFTP_SERVER) + " --strip-modes"}); }
};

// A server that tells no file's mode: a save cannot copy the mode onto a new file, so
// it rewrites the file where it is and the mode stays what it was.
TEST_F(RemoteFilesWithoutModes, ASaveKeepsTheModeTheServerDoesNotTell) {
  RemoteDir d;
  // None of these is 0644, the mode a new file gets in the test of writes above, so a save that
  // swapped in a fresh file would be caught each time.
  for (mode_t mode : {0640u, 0755u, 0600u}) {
    d.put("doc.txt", "old");
    ::chmod((d / "doc.txt").c_str(), mode);
    auto saved = call("write_file", {{"path", d.str() + "/doc.txt"}, {"content", "new text"}});
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_EQ(read_text(d / "doc.txt"), "new text");
    EXPECT_EQ(mode_of(d / "doc.txt"), mode);
  }
  EXPECT_EQ(names_in(d.path()), (std::vector<std::string>{"doc.txt"}));
}
