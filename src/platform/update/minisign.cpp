/*
 * Reads minisign public keys and signatures and checks data against them with libsodium's Ed25519.
 * Parsing copies the decoded fields into a PublicKey and a Signature, and checks their form only.
 * verify() then compares the key ids, checks the signature over the data, and last checks the
 * global signature, which covers the first signature and the trusted comment. Nothing in a parsed
 * Signature, its trusted comment included, is proven until verify() succeeds.
 */
#include "platform/update/minisign.hpp"

#include <sodium.h>

#include <cstring>
#include <vector>

#include "platform/text/base64.hpp"

namespace talvu::update {

namespace {

bool sodium_ready() {
  // The static runs sodium_init once, even with several threads calling. It returns 1 when the
  // library was already initialised, which counts as success too.
  static const bool ok = sodium_init() >= 0;
  return ok;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Lines without their line ends; trailing empty lines dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
  // The views point into `text`, so it must outlive them.
  std::vector<std::string_view> out;
  std::size_t start = 0;
  // Text that ends in a line end yields one more empty line here, which the loop at the end drops;
  // empty lines in the middle stay and count.
  while (start <= text.size()) {
    auto nl = text.find('\n', start);
    std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  while (!out.empty() && trim(out.back()).empty()) out.pop_back();
  return out;
}

constexpr std::string_view kUntrusted = "untrusted comment:";
// The space belongs to the prefix, because what follows it is the comment exactly as signed.
constexpr std::string_view kTrusted = "trusted comment: ";

}  // namespace

Result<std::string> decode_base64(std::string_view text) {
  auto decoded = text::base64_decode(trim(text));
  if (!decoded) return err("invalid base64");
  return std::move(*decoded);
}

std::string key_id_text(const KeyId& id) {
  static const char* hex = "0123456789ABCDEF";
  std::string s;
  // The id is stored with its lowest byte first, so it is printed from the last byte back: 01 02
  // ... 08 reads 0807060504030201.
  for (int i = 7; i >= 0; --i) {
    s += hex[id[i] >> 4];
    s += hex[id[i] & 15];
  }
  return s;
}

Result<PublicKey> PublicKey::parse(std::string_view text) {
  auto lines = lines_of(text);
  if (lines.empty()) return err("public key is empty");
  std::string_view key_line;
  if (lines.size() == 1) {
    key_line = lines[0];
  } else if (lines.size() == 2 && lines[0].starts_with(kUntrusted)) {
    key_line = lines[1];
  } else {
    return err("public key is not a minisign public key");
  }
  auto raw = decode_base64(key_line);
  if (!raw) return err("public key: " + raw.error());
  // 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the key, which gives the offsets
  // 2 and 10 below.
  if (raw->size() != 42) return err("public key has the wrong length");
  if (raw->compare(0, 2, "Ed") != 0) return err("public key algorithm is not Ed25519");
  PublicKey k;
  std::memcpy(k.key_id.data(), raw->data() + 2, 8);
  std::memcpy(k.key.data(), raw->data() + 10, 32);
  return k;
}

Result<PublicKey> PublicKey::from_setting(std::string_view setting) {
  setting = trim(setting);
  if (setting.empty()) return err("no update-signing public key is configured");
  // A setting takes one of three forms: the key file's text, its bare key line, or the whole file
  // encoded once more in base64. The text form is tested first, since its comment line is not
  // base64 and decoding would fail.
  if (setting.starts_with(kUntrusted)) return parse(setting);
  auto decoded = decode_base64(setting);
  if (!decoded) return err("public key: " + decoded.error());
  // A bare key line decodes to the 42 key bytes; a whole file decodes to text.
  if (decoded->size() == 42 && decoded->starts_with("Ed")) return parse(setting);
  return parse(*decoded);
}

Result<Signature> Signature::parse(std::string_view text) {
  auto lines = lines_of(text);
  // The lines are the untrusted comment, the signature, the trusted comment and the global
  // signature.
  if (lines.size() != 4) return err("signature is not a minisign signature");
  if (!lines[0].starts_with(kUntrusted)) return err("signature lacks its untrusted comment");
  if (!lines[2].starts_with(kTrusted)) return err("signature lacks its trusted comment");
  auto raw = decode_base64(lines[1]);
  if (!raw) return err("signature: " + raw.error());
  // 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the signature.
  if (raw->size() != 74) return err("signature has the wrong length");
  Signature s;
  // The case of the second letter decides what was signed: "ED" the hash of the data, "Ed" the
  // data itself.
  if (raw->compare(0, 2, "ED") == 0) {
    s.prehashed = true;
  } else if (raw->compare(0, 2, "Ed") == 0) {
    s.prehashed = false;
  } else {
    return err("signature algorithm is not supported");
  }
  std::memcpy(s.key_id.data(), raw->data() + 2, 8);
  std::memcpy(s.signature.data(), raw->data() + 10, 64);
  // Kept untrimmed, because the global signature covers these bytes exactly and a dropped blank
  // would make it fail.
  s.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  auto global = decode_base64(lines[3]);
  if (!global) return err("global signature: " + global.error());
  if (global->size() != 64) return err("global signature has the wrong length");
  std::memcpy(s.global_signature.data(), global->data(), 64);
  return s;
}

Status<> verify(const PublicKey& key, const Signature& sig, std::span<const std::uint8_t> data) {
  if (!sodium_ready()) return err("libsodium could not be initialised");
  // A matching id proves nothing by itself. This check gives a clearer message than a failed
  // signature would when the key is simply another one.
  if (sig.key_id != key.key_id)
    return err("signature was made with another key (key id " + key_id_text(sig.key_id) + ", expected " +
               key_id_text(key.key_id) + ")");
  int rc;
  if (sig.prehashed) {
    std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
    static_assert(crypto_generichash_BYTES_MAX == 64);
    // A BLAKE2b hash of 64 bytes, with no key. Its length must match what the signer used, hence
    // the assertion above.
    crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
    rc = crypto_sign_verify_detached(sig.signature.data(), digest.data(), digest.size(), key.key.data());
  } else {
    rc = crypto_sign_verify_detached(sig.signature.data(), data.data(), data.size(), key.key.data());
  }
  if (rc != 0) return err("signature does not match the update");
  // The signed message is the 64 signature bytes followed by the comment, so a comment of 10 bytes
  // makes 74. This ties the comment to this one signature: it cannot be moved to another.
  std::vector<std::uint8_t> global_message(sig.signature.begin(), sig.signature.end());
  global_message.insert(global_message.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
  if (crypto_sign_verify_detached(sig.global_signature.data(), global_message.data(), global_message.size(),
                                  key.key.data()) != 0)
    return err("trusted comment signature does not verify");
  return {};
}

Status<> verify(const PublicKey& key, const Signature& sig, std::string_view data) {
  return verify(key, sig, std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
}

}  // namespace talvu::update
