/*
 * Checks that public keys and minisign signatures are read correctly and that altered ones are
 * refused, using keys and signatures made while the tests run. Two keys and one artifact are built
 * once and shared by the tests. Damaged signatures come from splitting a good signature file into
 * lines, changing the text or the decoded bytes of one line, and joining the lines again. Many
 * refusals are compared by message, so that a failure for some other reason does not count as the
 * expected one.
 */
#include "platform/update/minisign.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <cstring>
#include <random>

#include "platform/update/updater.hpp"
#include "temp_dir.hpp"
#include "tools.hpp"

namespace talvu::update {
namespace {

using testing::MinisignKey;
using testing::read_file;
using testing::write_file;

std::string to_base64(const std::string& bytes) {
  // The length libsodium gives includes the terminating NUL, which the resize below cuts off: 3
  // bytes ask for 5 characters and end up as 4.
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(std::strlen(out.c_str()));
  return out;
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0, nl;
  while ((nl = text.find('\n', start)) != std::string::npos) {
    out.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  // A final newline adds no empty line: "a\nb\n" and "a\nb" both give "a" and "b".
  if (start < text.size()) out.push_back(text.substr(start));
  return out;
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string s;
  // Every line gets a newline, the last one too, so a file that lacked its final line end gains
  // one.
  for (const auto& l : lines) s += l + "\n";
  return s;
}

// Rewrites the decoded bytes of line `index` (1: algorithm, key id, signature; 3:
// global signature) of a signature file.
std::string patch_line(const std::string& sig, int index, const std::function<void(std::string&)>& change) {
  auto lines = split_lines(sig);
  // The chosen line has to be valid base64, as the decoded result is used without a check. That
  // rules out the two comment lines.
  std::string raw = *decode_base64(lines[index]);
  change(raw);
  lines[index] = to_base64(raw);
  return join_lines(lines);
}

class UpdateMinisign : public ::testing::Test {
 protected:
  // Runs once for the suite, so the tests share these objects and must leave the keys and the
  // artifact as they are.
  static void SetUpTestSuite() {
    dir_ = new talvu::testing::TempDir();
    key_ = new MinisignKey(dir_->path(), "release");
    other_ = new MinisignKey(dir_->path(), "other");
    // The fixed seed gives the same artifact on each run. Its size is 204813 bytes, an odd number,
    // so it does not end on a hash block boundary.
    std::mt19937 rng(7);
    std::string bytes(200 * 1024 + 13, '\0');
    for (auto& c : bytes) c = static_cast<char>(rng());
    write_file(dir_->path() / "talvu", bytes);
  }
  static void TearDownTestSuite() {
    // The keys go before the folder they were created in.
    delete other_;
    delete key_;
    delete dir_;
  }
  static std::filesystem::path artifact() { return dir_->path() / "talvu"; }
  static std::string bytes() { return read_file(artifact()); }

  static inline talvu::testing::TempDir* dir_ = nullptr;
  static inline MinisignKey* key_ = nullptr;
  static inline MinisignKey* other_ = nullptr;
};

TEST_F(UpdateMinisign, ReadsPublicKeysInEveryFormTheSettingMayHold) {
  std::string file = read_file(key_->public_key_file());
  auto from_file = PublicKey::parse(file);
  ASSERT_TRUE(from_file) << from_file.error();
  auto from_setting = PublicKey::from_setting(key_->public_key_setting());
  ASSERT_TRUE(from_setting) << from_setting.error();
  // The second line of the key file is the bare base64 key, without the comment above it.
  auto bare = PublicKey::from_setting(split_lines(file)[1]);
  ASSERT_TRUE(bare) << bare.error();
  EXPECT_EQ(from_file->key, from_setting->key);
  EXPECT_EQ(from_file->key_id, bare->key_id);
  // The key id minisign prints in its comment line (without leading zeros) is ours too.
  std::string id = key_id_text(from_file->key_id);
  // Brings our padded text into the printed form: an id starting "00A1" would then start "A1".
  id.erase(0, id.find_first_not_of('0'));
  EXPECT_NE(file.find("minisign public key " + id + "\n"), std::string::npos) << file;

  EXPECT_EQ(PublicKey::from_setting("").error(), "no update-signing public key is configured");
  for (const char* bad : {"not base64 at all!", "untrusted comment: x\nAAAA\n", "untrusted comment: x\n",
                          "RWQ=", "a\nb\nc\n"})
    EXPECT_FALSE(PublicKey::from_setting(bad)) << bad;
}

TEST_F(UpdateMinisign, VerifiesPrehashedAndLegacySignaturesAndRefusesEveryAlteration) {
  auto key = *PublicKey::from_setting(key_->public_key_setting());
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy Ed" : "prehashed ED");
    std::string sig_text = key_->sign(artifact(), legacy, "talvu 0.6.0");
    auto sig = Signature::parse(sig_text);
    ASSERT_TRUE(sig) << sig.error();
    // A legacy signature covers the artifact's bytes themselves, a prehashed one covers their
    // hash.
    EXPECT_EQ(sig->prehashed, !legacy);
    EXPECT_EQ(sig->trusted_comment, "talvu 0.6.0");

    std::string data = bytes();
    EXPECT_TRUE(verify(key, *sig, data));
    EXPECT_TRUE(verify_artifact(data, sig_text, key_->public_key_setting()));

    // One flipped bit, one byte more, one byte less.
    std::string flipped = data;
    // Changes the lowest bit of the middle byte and keeps the length, so only the content differs.
    flipped[flipped.size() / 2] ^= 0x01;
    EXPECT_EQ(verify(key, *sig, flipped).error(), "signature does not match the update");
    EXPECT_FALSE(verify(key, *sig, data + "x"));
    EXPECT_FALSE(verify(key, *sig, data.substr(0, data.size() - 1)));

    // Signed with another key: refused by its key id.
    std::string foreign_text = other_->sign(artifact(), legacy, "", dir_->path() / "foreign.minisig");
    auto foreign = *Signature::parse(foreign_text);
    auto r = verify(key, foreign, data);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("another key"), std::string::npos) << r.error();
    // ... and still refused when the key id is forged to ours.
    std::string forged = patch_line(foreign_text, 1, [&](std::string& raw) {
      // In the decoded line, bytes 0 and 1 are the algorithm tag and bytes 2 to 9 the key id. With
      // our id copied in, the key id check passes and the signature itself has to fail.
      std::memcpy(raw.data() + 2, key.key_id.data(), 8);
    });
    EXPECT_EQ(verify(key, *Signature::parse(forged), data).error(), "signature does not match the update");

    // The trusted comment is covered by the global signature.
    auto lines = split_lines(sig_text);
    // The artifact and its own signature are untouched here, so nothing but the global signature
    // can reveal the new comment.
    lines[2] = "trusted comment: talvu 9.9.9";
    EXPECT_EQ(verify(key, *Signature::parse(join_lines(lines)), data).error(),
              "trusted comment signature does not verify");
    // Flips one bit inside the global signature; the length stays right, so the file still parses
    // and verify() has to refuse it.
    std::string bad_global = patch_line(sig_text, 3, [](std::string& raw) { raw[5] ^= 0x40; });
    EXPECT_EQ(verify(key, *Signature::parse(bad_global), data).error(), "trusted comment signature does not verify");

    // Switching the algorithm tag makes the signature cover something else.
    std::string switched = patch_line(sig_text, 1, [&](std::string& raw) { raw[1] = legacy ? 'D' : 'd'; });
    // The swapped tag is itself a supported one, so parsing succeeds and the refusal has to come
    // from verify().
    EXPECT_FALSE(verify(key, *Signature::parse(switched), data));
  }
}

TEST_F(UpdateMinisign, RefusesMalformedSignatures) {
  std::string good = key_->sign(artifact());
  auto lines = split_lines(good);
  // Each pair holds a signature text and the message expected for it; with an empty message only
  // the refusal counts. The line cut to 40 characters is still valid base64 but decodes to 30
  // bytes, while tag, key id and signature need 2 + 8 + 64 = 74.
  std::vector<std::pair<std::string, std::string>> cases = {
      {"", "signature is not a minisign signature"},
      {"just text", "signature is not a minisign signature"},
      {join_lines({lines[0], lines[1], lines[2]}), "signature is not a minisign signature"},
      {join_lines({"comment", lines[1], lines[2], lines[3]}), "signature lacks its untrusted comment"},
      {join_lines({lines[0], lines[1], "comment: x", lines[3]}), "signature lacks its trusted comment"},
      {join_lines({lines[0], "@@@@", lines[2], lines[3]}), "signature: invalid base64"},
      {join_lines({lines[0], lines[1].substr(0, 40), lines[2], lines[3]}), ""},
      {join_lines({lines[0], lines[1], lines[2], "AAAA"}), "global signature has the wrong length"},
      {patch_line(good, 1, [](std::string& raw) { raw[0] = 'X'; }), "signature algorithm is not supported"},
  };
  for (const auto& [text, message] : cases) {
    auto r = Signature::parse(text);
    ASSERT_FALSE(r) << text;
    if (!message.empty()) {
      EXPECT_EQ(r.error(), message);
    }
  }
  // Windows line ends and a missing final line end are fine.
  std::string crlf;
  // Only the line ends differ from the good file, so a refusal here could only come from the added
  // \r.
  for (const auto& l : lines) crlf += l + "\r\n";
  EXPECT_TRUE(Signature::parse(crlf));
  EXPECT_TRUE(Signature::parse(good.substr(0, good.size() - 1)));
}

TEST_F(UpdateMinisign, VerifyArtifactNeedsAConfiguredKey) {
  std::string sig = key_->sign(artifact());
  auto r = verify_artifact(bytes(), sig, "");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "update refused: no update-signing public key is configured");
  // This setting is a well-formed key, so it is the key id in the signature that does not fit.
  auto wrong = verify_artifact(bytes(), sig, other_->public_key_setting());
  ASSERT_FALSE(wrong);
  // verify_artifact() puts "update refused: " before the reason, whereas the messages of verify()
  // come without it.
  EXPECT_NE(wrong.error().find("update refused: signature was made with another key"), std::string::npos);
}

}  // namespace
}  // namespace talvu::update
