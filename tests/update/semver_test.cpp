/*
 * Checks which version strings are accepted, how a version is split into its parts, and how
 * versions rank under the Semantic Versioning rules. The ranking is tested between neighbours in
 * one ascending list, so a new entry has to go exactly where it belongs.
 */
#include "platform/update/semver.hpp"

#include <gtest/gtest.h>

namespace talvu::update {
namespace {

TEST(UpdateSemver, ParsesValidVersionsAndRefusesInvalidOnes) {
  auto v = Version::parse("1.20.300-rc.1+build.7");
  ASSERT_TRUE(v) << v.error();
  EXPECT_EQ(v->major, 1u);
  EXPECT_EQ(v->minor, 20u);
  EXPECT_EQ(v->patch, 300u);
  // The pre-release part is split at its dots because ranking goes identifier by identifier; build
  // metadata stays one string.
  EXPECT_EQ(v->pre, (std::vector<std::string>{"rc", "1"}));
  EXPECT_EQ(v->build, "build.7");
  EXPECT_EQ(v->to_string(), "1.20.300-rc.1+build.7");

  // The last entry is above the largest 64-bit number, about 1.8e19, so an overflowing part has to
  // be refused and not wrapped around.
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "v1.2.3", "01.2.3", "1.02.3", "1.2.03", "1.2.3-", "1.2.3-a..b",
                          "1.2.3-01", "1.2.3+", "1.2.3-a_b", "1.2.x", " 1.2.3", "1.2.3 ", "-1.2.3",
                          "99999999999999999999.0.0"}) {
    auto r = Version::parse(bad);
    EXPECT_FALSE(r) << "accepted \"" << bad << "\"";
    if (!r) {
      EXPECT_NE(r.error().find("invalid version"), std::string::npos) << r.error();
    }
  }
  // Leading zeros are allowed in alphanumeric identifiers and in build metadata.
  EXPECT_TRUE(Version::parse("1.0.0-0a"));
  EXPECT_TRUE(Version::parse("1.0.0+001"));
}

TEST(UpdateSemver, OrdersByPrecedence) {
  // Each is lower than the next.
  const char* ascending[] = {
      "0.5.6",       "0.5.7-alpha",  "0.5.7-alpha.1", "0.5.7-alpha.beta", "0.5.7-beta", "0.5.7-beta.2",
      "0.5.7-beta.11", "0.5.7-rc.1", "0.5.7",         "0.5.8",            "0.5.10",     "0.6.0",
      "0.10.0",      "1.0.0",        "2.0.0",         "10.0.0",
  };
  // The 16 entries make 15 pairs. Pairs such as beta.2 and beta.11, or 0.5.8 and 0.5.10, would
  // fail if numbers were compared as text.
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    auto a = Version::parse(ascending[i]);
    auto b = Version::parse(ascending[i + 1]);
    ASSERT_TRUE(a && b) << ascending[i] << " " << ascending[i + 1];
    EXPECT_TRUE(*a < *b) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_TRUE(*b > *a) << ascending[i + 1] << " > " << ascending[i];
    EXPECT_FALSE(same_precedence(*a, *b));
  }
  // Build metadata does not count; numeric identifiers rank below alphanumeric ones.
  EXPECT_TRUE(same_precedence(*Version::parse("0.5.7+linux"), *Version::parse("0.5.7")));
  EXPECT_TRUE(*Version::parse("1.0.0-1") < *Version::parse("1.0.0-a"));
  EXPECT_TRUE(*Version::parse("1.0.0-9") < *Version::parse("1.0.0-10"));
}

}  // namespace
}  // namespace talvu::update
