#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace talvu::terminal {

// Trimming and splitting at Unicode White_Space characters (not just ASCII blanks:
// a no-break space or an ideographic space pasted into a command counts too). The
// text is expected to be UTF-8; bytes that do not decode are kept as they are.
std::string_view trim_white_space(std::string_view text);
std::vector<std::string> split_white_space(std::string_view text);

}  // namespace talvu::terminal
