/*
 * Tests how known-hosts text is matched against a server, and how a server's key is then accepted,
 * refused or recorded. ssh-keygen makes the key files once for the KnownHosts suite, in a folder
 * its tests share, so that program must be on the path. Name forms, patterns, fingerprints and
 * lookup verdicts are compared with literal expectations or with ssh-keygen's own output. The
 * tests of check_server_key work on real paths in a fresh folder each and look at both the
 * decision and, where a file can exist, what it holds afterwards.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/text/base64.hpp"
#include "ssh/known_hosts.hpp"
#include "sshd_fixture.hpp"

using namespace talvu;
using namespace talvu::ssh;
using talvu::testing::read_text;
using talvu::testing::run_program;
using talvu::testing::TempDir;
using talvu::testing::write_text;

namespace {

// Two real ed25519 public keys from ssh-keygen, as type and blob.
struct Key {
  std::string type, b64, blob;
};

// Cuts the line at its first two spaces: type before the first, base64 between them, and the
// comment after the second dropped. The comment matters: without a second space the rest of the
// line, line feed included, would end up in b64.
Key key_from_pub(const std::filesystem::path& pub) {
  std::string line = read_text(pub);
  auto a = line.find(' '), b = line.find(' ', a + 1);
  Key k{line.substr(0, a), line.substr(a + 1, b - a - 1), {}};
  k.blob = *text::base64_decode(k.b64);
  return k;
}

// The folder is static, so the costly key generation runs once per suite and key() rereads the
// .pub files on demand. Tests must leave a, b and c as they are, since later tests read them too.
class KnownHosts : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    // Both keys have the same type, so b can play the changed key of a host recorded with a. The
    // empty passphrase keeps ssh-keygen from prompting.
    for (const char* name : {"a", "b"})
      run_program({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", (*dir_ / name).string()});
    // A key of another type, for hosts that are recorded but not with the type presented.
    run_program({"ssh-keygen", "-q", "-t", "ecdsa", "-N", "", "-f", (*dir_ / "c").string()});
  }
  static void TearDownTestSuite() { delete dir_; }
  static Key key(const char* name) { return key_from_pub(*dir_ / (std::string(name) + ".pub")); }
  // One whole known-hosts entry with its line feed, so entries can be joined with + and a marker
  // such as "@revoked " can be put in front.
  static std::string line(const std::string& hosts, const Key& k) { return hosts + " " + k.type + " " + k.b64 + "\n"; }
  static TempDir* dir_;
};
TempDir* KnownHosts::dir_ = nullptr;

}  // namespace

TEST(HostForm, BareNameOnPort22BracketsOtherwiseAndLowerCase) {
  EXPECT_EQ(host_form("Example.COM", 22), "example.com");
  EXPECT_EQ(host_form("Example.COM", 2222), "[example.com]:2222");
  // Port 0 gets brackets like any port other than 22; it is not taken to mean the default.
  EXPECT_EQ(host_form("127.0.0.1", 0), "[127.0.0.1]:0");
}

TEST_F(KnownHosts, FingerprintMatchesSshKeygen) {
  std::string out;
  ASSERT_TRUE(run_program({"ssh-keygen", "-l", "-E", "sha256", "-f", (*dir_ / "a.pub").string()}, &out));
  // "256 SHA256:... comment (ED25519)"
  auto fp = out.substr(out.find(' ') + 1);
  // The first cut dropped the key size, this one drops the comment, which leaves the "SHA256:..."
  // field in between.
  fp = fp.substr(0, fp.find(' '));
  EXPECT_EQ(fingerprint_sha256(key("a").blob), fp);
}

TEST(HostPatterns, PlainWildcardAndNegated) {
  // The host is given in the form host_form makes, so brackets and port are matched as ordinary
  // characters. "?" takes exactly one character: "host?" selects host1 but not host12. A negated
  // pattern that matches wins wherever it stands in the list, which is why both orders are tried.
  struct Case {
    const char* patterns;
    const char* host;
    bool match;
  } cases[] = {
      {"example.com", "example.com", true},
      {"EXAMPLE.com", "example.com", true},
      {"other.com,example.com", "example.com", true},
      {"example.com", "[example.com]:2222", false},
      {"[example.com]:2222", "[example.com]:2222", true},
      {"*.example.com", "www.example.com", true},
      {"*.example.com", "example.com", false},
      {"host?", "host1", true},
      {"host?", "host12", false},
      {"[*]:2222", "[anything]:2222", true},
      {"*", "[10.0.0.1]:2200", true},
      {"*.example.com,!bad.example.com", "bad.example.com", false},
      {"!bad.example.com,*.example.com", "bad.example.com", false},
      {"*.example.com,!bad.example.com", "good.example.com", true},
      {"!bad.example.com", "good.example.com", false},  // only negated patterns never select
      {"", "example.com", false},
  };
  for (const auto& c : cases) EXPECT_EQ(host_patterns_match(c.patterns, c.host), c.match) << c.patterns << " / " << c.host;
}

TEST_F(KnownHosts, HashedNamesMatchLikePlainOnes) {
  // Let ssh-keygen hash a file holding both forms; the hashed lines must select
  // exactly the hosts the plain ones did.
  auto file = *dir_ / "hashed_hosts";
  auto a = key("a");
  write_text(file, line("example.com", a) + line("[127.0.0.1]:2222", a));
  // -H rewrites the file in place, replacing the host names with salted hashes.
  ASSERT_TRUE(run_program({"ssh-keygen", "-H", "-f", file.string()}));
  std::string text = read_text(file);
  // Hashed names begin with "|1|". Together with the next check this proves that no plain name is
  // left through which the lookups below could succeed.
  ASSERT_NE(text.find("|1|"), std::string::npos);
  ASSERT_EQ(text.find("example.com"), std::string::npos);
  EXPECT_EQ(lookup_host_key(text, "example.com", a.type, a.blob), HostKeyVerdict::Known);
  EXPECT_EQ(lookup_host_key(text, "[127.0.0.1]:2222", a.type, a.blob), HostKeyVerdict::Known);
  EXPECT_EQ(lookup_host_key(text, "127.0.0.1", a.type, a.blob), HostKeyVerdict::Unknown);
  EXPECT_EQ(lookup_host_key(text, "[127.0.0.1]:2223", a.type, a.blob), HostKeyVerdict::Unknown);
  // The hashed name still selects its line, so another key of the same type counts as changed and
  // not as an unknown host.
  EXPECT_EQ(lookup_host_key(text, "example.com", a.type, key("b").blob), HostKeyVerdict::Changed);
}

TEST_F(KnownHosts, Verdicts) {
  auto a = key("a"), b = key("b"), c = key("c");
  const std::string host = "[127.0.0.1]:2222";
  // The rows fix the precedence: a revoked line for the presented key beats a plain line holding
  // it, one matching line is enough whatever the host's other lines hold, and a host with only
  // non-matching lines is Changed. An unreadable key still counts as a record of the host, but a
  // line with no key field does not.
  struct Case {
    std::string name, file;
    Key presented;
    HostKeyVerdict verdict;
  } cases[] = {
      {"empty file", "", a, HostKeyVerdict::Unknown},
      {"known", line(host, a), a, HostKeyVerdict::Known},
      {"changed", line(host, b), a, HostKeyVerdict::Changed},
      {"one of two keys", line(host, b) + line(host, a), a, HostKeyVerdict::Known},
      {"other host only", line("[127.0.0.1]:2223", b), a, HostKeyVerdict::Unknown},
      {"port 22 line does not cover 2222", line("127.0.0.1", a), a, HostKeyVerdict::Unknown},
      // A host recorded only with a key of another type is refused like a changed key.
      {"other type only", line(host, c), a, HostKeyVerdict::Changed},
      {"other type and this key", line(host, c) + line(host, a), a, HostKeyVerdict::Known},
      {"revoked", "@revoked " + line(host, a) + line(host, a), a, HostKeyVerdict::Revoked},
      {"revoked other key", "@revoked " + line(host, b) + line(host, a), a, HostKeyVerdict::Known},
      {"cert authority ignored", "@cert-authority " + line(host, a), a, HostKeyVerdict::Unknown},
      {"comments and blanks", "# " + line(host, b) + "\n   \n" + line(host, a), a, HostKeyVerdict::Known},
      {"negated host", line("[127.0.0.1]:*,!" + host, b), a, HostKeyVerdict::Unknown},
      {"wildcard", line("[127.0.0.*]:2222", a), a, HostKeyVerdict::Known},
      {"no final line feed", line(host, b) + line(host, a).substr(0, line(host, a).size() - 1), a,
       HostKeyVerdict::Known},
      {"CRLF line ends", host + " " + a.type + " " + a.b64 + " comment\r\n", a, HostKeyVerdict::Known},
      {"broken base64", host + " " + a.type + " @@@@\n", a, HostKeyVerdict::Changed},
      {"short line", host + " " + a.type + "\n", a, HostKeyVerdict::Unknown},
  };
  // This c is a table row and hides the ecdsa key c above.
  for (const auto& c : cases)
    EXPECT_EQ(lookup_host_key(c.file, host, c.presented.type, c.presented.blob), c.verdict) << c.name;
}

TEST_F(KnownHosts, CheckCreatesFolderAndFileAndAddsOneLine) {
  TempDir home;
  auto file = home / ".ssh/known_hosts";
  auto a = key("a");
  // The mixed-case name must be recorded in lower case, or the second check below, with
  // "localhost", would not find it.
  auto first = check_server_key(file, "LocalHost", 2222, a.type, a.blob);
  EXPECT_TRUE(first.accepted);
  struct stat st;
  ASSERT_EQ(::stat((home / ".ssh").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(read_text(file), "[localhost]:2222 " + a.type + " " + a.b64 + "\n");
  // The key is known by now, so the file must stay the same to the byte, with no second copy of
  // the line.
  EXPECT_TRUE(check_server_key(file, "localhost", 2222, a.type, a.blob).accepted);
  EXPECT_EQ(read_text(file), "[localhost]:2222 " + a.type + " " + a.b64 + "\n");
  // Port 22 is recorded under the bare name.
  EXPECT_TRUE(check_server_key(file, "localhost", 22, a.type, a.blob).accepted);
  // The line feed in the search ties the name to the start of a line and shows that the entry was
  // appended after the first one.
  EXPECT_NE(read_text(file).find("\nlocalhost " + a.type + " "), std::string::npos);
}

TEST_F(KnownHosts, CheckEndsAnUnterminatedLastLineFirst) {
  TempDir home;
  auto file = home / "known_hosts";
  auto a = key("a"), b = key("b");
  std::string existing = "other.example " + b.type + " " + b.b64;  // no final line feed
  write_text(file, existing);
  EXPECT_TRUE(check_server_key(file, "example.com", 22, a.type, a.blob).accepted);
  // Without the added line feed the new entry would run straight on from b's base64 and spoil both
  // lines.
  EXPECT_EQ(read_text(file), existing + "\nexample.com " + a.type + " " + a.b64 + "\n");
}

TEST_F(KnownHosts, CheckRefusesChangedRevokedAndOtherTypeWithoutWriting) {
  TempDir home;
  auto file = home / "known_hosts";
  auto a = key("a"), b = key("b"), c = key("c");
  // In order these give the verdicts Changed, Revoked and Changed again, the last because the host
  // is known only by a key of another type.
  for (const std::string& text : {line("example.com", b), "@revoked " + line("example.com", a),
                                  line("example.com", c)}) {
    write_text(file, text);
    auto d = check_server_key(file, "example.com", 22, a.type, a.blob);
    EXPECT_FALSE(d.accepted);
    // The wording is the same for all three causes.
    EXPECT_EQ(d.refusal, "Host key verification failed for example.com");
    EXPECT_EQ(read_text(file), text);
  }
}

TEST_F(KnownHosts, UnreadableFileRefusesWithItsPath) {
  TempDir home;
  auto file = home / "known_hosts";
  // On Linux a folder can be opened for reading, and it is the read that fails, with error 21.
  std::filesystem::create_directory(file);  // a folder where the file should be
  auto a = key("a");
  auto d = check_server_key(file, "example.com", 22, a.type, a.blob);
  EXPECT_FALSE(d.accepted);
  EXPECT_EQ(d.refusal, "Cannot read known hosts file " + file.string() + ": Is a directory (os error 21)");
}

TEST_F(KnownHosts, FailureToAddStillAccepts) {
  TempDir home;
  // ".ssh" is a file, so neither the folder nor the known-hosts file can be made.
  write_text(home / ".ssh", "");
  auto a = key("a");
  // Not being able to record an unknown host's key does not turn the connection down, whereas the
  // test above refuses when an existing path cannot be read.
  EXPECT_TRUE(check_server_key(home / ".ssh/known_hosts", "example.com", 22, a.type, a.blob).accepted);
}
