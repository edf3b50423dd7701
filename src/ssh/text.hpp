#pragma once

// Text from the remote side: bytes decoded leniently and trimmed at Unicode white space.
// FIXME: move to platform/text once that layer offers the same operations.

#include <string>
#include <string_view>

namespace talvu::ssh {

// Each invalid sequence becomes U+FFFD.
std::string lossy_utf8(std::string_view bytes);

enum class Trim { BothEnds, EndOnly };
std::string_view trim_white_space(std::string_view text, Trim trim = Trim::BothEnds);

}  // namespace talvu::ssh
