#pragma once

// Text for the page: the native side meets bytes (file names, tool and remote output)
// but the page gets text, so invalid UTF-8 is replaced, never thrown on. White space
// is Unicode's White_Space, not just ASCII blanks: a no-break or ideographic space
// pasted into a command counts too.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace talvu::text {

bool is_valid_utf8(std::string_view bytes);
// Replaces each maximal invalid subsequence with U+FFFD.
std::string lossy_utf8(std::string_view bytes);
// Without white space at both ends / at the end only. Bytes that do not decode
// count as text.
std::string_view trim_white_space(std::string_view text);
std::string_view trim_end_white_space(std::string_view text);
std::vector<std::string> split_white_space(std::string_view text);
// How many UTF-16 code units the page's string of this valid UTF-8 text has (what
// JavaScript calls its length).
std::size_t utf16_length(std::string_view text);
// Unicode lower-case mapping of valid UTF-8 text.
std::string unicode_lowercase(std::string_view text);

}  // namespace talvu::text
