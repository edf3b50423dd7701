#include "platform/pty/utf8_decoder.hpp"
#include "platform/text/text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talvu::pty {
namespace {

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

struct Case {
  const char* what;
  std::vector<std::string> pieces;
  std::vector<std::string> expected;  // text per piece; the last entry is finish()
};

TEST(Utf8Decoder, DecodesPiecesCarryingIncompleteCharacters) {
  const std::vector<Case> cases = {
      {"ascii", {"hello"}, {"hello", ""}},
      {"euro split 1+2", {"a\xE2", "\x82\xAC" "b"}, {"a", "\xE2\x82\xAC" "b", ""}},
      {"euro split 2+1", {"\xE2\x82", "\xAC"}, {"", "\xE2\x82\xAC", ""}},
      {"euro over three reads", {"\xE2", "\x82", "\xAC!"}, {"", "", "\xE2\x82\xAC!", ""}},
      {"four-byte split", {"x\xF0\x9F", "\x98\x80"}, {"x", "\xF0\x9F\x98\x80", ""}},
      {"truncated at end of stream", {"ok\xE2\x82"}, {"ok", R}},
      {"lone continuation byte", {"a\x80" "b"}, {"a" + R + "b", ""}},
      {"invalid lead byte", {"\xFF\xFE"}, {R + R, ""}},
      {"overlong is one error per byte", {"\xC0\xAF"}, {R + R, ""}},
      {"surrogate: maximal subpart", {"\xED\xA0\x80"}, {R + R + R, ""}},
      {"broken sequence then ascii", {"\xE2\x82" "A"}, {R + "A", ""}},
      {"carried start then invalid byte", {"\xE2", "A"}, {"", R + "A", ""}},
      {"carried start broken by another lead", {"\xE2", "\xE2\x82\xAC"}, {"", R + "\xE2\x82\xAC", ""}},
      {"read of only a lead byte", {"\xF0"}, {"", R}},
  };
  for (const auto& c : cases) {
    Utf8Decoder d;
    std::vector<std::string> got;
    std::string out;
    for (const auto& p : c.pieces) {
      d.decode(p, out);
      got.push_back(out);
    }
    got.push_back(d.finish());
    EXPECT_EQ(got, c.expected) << c.what;
  }
}

TEST(Utf8Decoder, ValidityCheck) {
  EXPECT_TRUE(text::is_valid_utf8(""));
  EXPECT_TRUE(text::is_valid_utf8("plain"));
  EXPECT_TRUE(text::is_valid_utf8("\xE2\x82\xAC \xF0\x9F\x98\x80"));
  EXPECT_FALSE(text::is_valid_utf8("\xE2\x82"));
  EXPECT_FALSE(text::is_valid_utf8("\xF0\x90\x80" "A"));  // same length as one replacement
  EXPECT_FALSE(text::is_valid_utf8("\xED\xA0\x80"));
  EXPECT_FALSE(text::is_valid_utf8("\xFF"));
}

}  // namespace
}  // namespace talvu::pty
