#pragma once

// Semantic versions (MAJOR.MINOR.PATCH with optional pre-release and build parts)
// and their precedence, used to decide whether an offered update is newer than the
// running program.

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace talvu::update {

struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;  // dot-separated pre-release identifiers; empty for a release
  std::string build;             // build metadata; ignored by precedence

  // Strict form: no leading "v", no leading zeros in numbers, no empty identifiers.
  static Result<Version> parse(std::string_view text);
  std::string to_string() const;
};

// Precedence: numbers first, then a pre-release ranks below its release; pre-release
// identifiers compare one by one (numeric ones numerically and below alphanumeric
// ones, alphanumeric ones in ASCII order), and a longer list wins when all shared
// identifiers are equal. Build metadata does not count.
std::strong_ordering compare(const Version& a, const Version& b);

inline bool operator<(const Version& a, const Version& b) { return compare(a, b) < 0; }
inline bool operator>(const Version& a, const Version& b) { return compare(a, b) > 0; }
inline bool same_precedence(const Version& a, const Version& b) { return compare(a, b) == 0; }

}  // namespace talvu::update
