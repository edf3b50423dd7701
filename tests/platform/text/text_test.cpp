#include <gtest/gtest.h>

#include "platform/text/text.hpp"

using namespace talvu;

TEST(LossyUtf8, ReplacesEachMaximalInvalidSubpart) {
  struct Case {
    std::string in, out;
  };
  const std::string R = "\xEF\xBF\xBD";
  for (const auto& c : std::vector<Case>{
           {"plain", "plain"},
           {"\xC3\xA9", "\xC3\xA9"},
           {"a\xff" "b", "a" + R + "b"},
           {"\xE2\x82", R},                      // truncated three-byte sequence: one replacement
           {"\xE2\x82" "A", R + "A"},
           {"\xED\xA0\x80", R + R + R},          // surrogate: each byte on its own
           {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
           {"\xF4\x90\x80\x80", R + R + R + R},  // above U+10FFFF
           {"\xC0\xAF", R + R},                  // overlong
       }) {
    EXPECT_EQ(text::lossy_utf8(c.in), c.out) << c.in;
    EXPECT_EQ(text::is_valid_utf8(c.in), c.in == c.out) << c.in;
  }
}

TEST(UnicodeWhitespace, TrimsBeyondAscii) {
  EXPECT_EQ(text::trim_white_space(" \t\n\xC2\xA0" "a b\xE3\x80\x80\r\n"), "a b");
  EXPECT_EQ(text::trim_end_white_space("  a \n"), "  a");
  EXPECT_EQ(text::trim_white_space("\xE2\x80\xA8\xE2\x80\x83"), "");
  EXPECT_EQ(text::trim_white_space("\xE2\x80\x8B" "a"), "\xE2\x80\x8B" "a");  // zero-width space is not white space
}

TEST(UnicodeLowercase, MapsAsciiAndBeyond) {
  EXPECT_EQ(text::unicode_lowercase("TS"), "ts");
  EXPECT_EQ(text::unicode_lowercase("\xC3\x89T\xC3\x89"), "\xC3\xA9t\xC3\xA9");  // ÉTÉ
  EXPECT_EQ(text::unicode_lowercase("\xD0\x96"), "\xD0\xB6");                    // Ж
}

TEST(Utf16Length, CountsWhatThePageCounts) {
  struct Case {
    std::string in;
    std::size_t units;
  };
  for (const auto& c : std::vector<Case>{
           {"", 0},
           {"seq\r\n", 5},
           {"\xC3\xA9", 1},                      // é
           {"\xE2\x94\x80\xE2\x94\x80", 2},      // ──
           {"\xF0\x9F\x98\x80", 2},              // one emoji: a surrogate pair
           {"a\xEF\xBF\xBD" "b", 3},             // a replacement character
       })
    EXPECT_EQ(text::utf16_length(c.in), c.units) << c.in;
}
