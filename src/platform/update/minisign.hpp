#pragma once

// Minisign public keys and signatures, and their verification with libsodium.
//
// A public-key file is an untrusted-comment line and one base64 line holding
// "Ed" (2 bytes), the key id (8 bytes) and the Ed25519 public key (32 bytes).
// A signature file has four lines: an untrusted comment; base64 of the algorithm
// ("Ed": Ed25519 over the data itself, "ED": over its BLAKE2b-512 hash), the key id
// and the 64-byte signature; "trusted comment: " and its text; base64 of the
// 64-byte global signature over the signature followed by the trusted comment.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace talvu::update {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};

  // The text of a public-key file, or just its base64 key line.
  static Result<PublicKey> parse(std::string_view text);
  // The form our settings hold: base64 of a whole public-key file. A bare key line
  // is accepted too.
  static Result<PublicKey> from_setting(std::string_view setting);
};

struct Signature {
  bool prehashed = false;  // "ED"
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};

  static Result<Signature> parse(std::string_view text);
};

// Checks the key id, the signature over `data` and the global signature over the
// trusted comment. Any failure is an error; success means all three hold.
Status<> verify(const PublicKey& key, const Signature& sig, std::span<const std::uint8_t> data);
Status<> verify(const PublicKey& key, const Signature& sig, std::string_view data);

// Key ids are shown as minisign shows them: 16 upper-case hex digits, most
// significant byte first (the stored bytes are little-endian).
std::string key_id_text(const KeyId& id);

// Decodes standard base64 (with padding) with white space around it; errors on
// anything else.
Result<std::string> decode_base64(std::string_view text);

}  // namespace talvu::update
