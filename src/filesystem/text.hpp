#pragma once

// Byte-level text helpers for file names and tool output. File names and git output
// are bytes; the page gets text, so invalid UTF-8 is replaced, never thrown on.
// FIXME: move to platform/text once that layer offers the same operations.

#include <string>
#include <string_view>

namespace talvu::filesystem {

bool is_valid_utf8(std::string_view bytes);
// Replaces each maximal invalid subsequence with U+FFFD.
std::string lossy_utf8(std::string_view bytes);
// Unicode White_Space at both ends / at the end only.
std::string_view trim_unicode_whitespace(std::string_view text);
std::string_view trim_end_unicode_whitespace(std::string_view text);
// Unicode lower-case mapping of valid UTF-8 text.
std::string unicode_lowercase(std::string_view text);

}  // namespace talvu::filesystem
