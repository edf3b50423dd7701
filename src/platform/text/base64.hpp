#pragma once

// Standard base64 (RFC 4648, "+/" alphabet, "=" padding).

#include <optional>
#include <string>
#include <string_view>

namespace talvu::text {

std::string base64_encode(std::string_view bytes);

// Decodes padded standard base64 and refuses anything else: a length that is not a
// multiple of four, a byte outside the alphabet, padding anywhere but at the end,
// or unused bits that are not zero (so each byte string has exactly one form).
// Empty text decodes to no bytes.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace talvu::text
