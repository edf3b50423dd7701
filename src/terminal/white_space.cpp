/*
 * Trims and splits UTF-8 text at Unicode white space. Both public functions step through the text
 * with next_char, which yields a code point and its length, and test each with is_white_space.
 * Malformed bytes count as ordinary characters and stay in the result unchanged. trim_white_space
 * returns a view into its input, while split_white_space returns copies.
 */
#include "terminal/white_space.hpp"

#include <cstdint>

namespace talvu::terminal {

namespace {

bool is_white_space(char32_t c) {
  switch (c) {
    case 0x0009: case 0x000A: case 0x000B: case 0x000C: case 0x000D: case 0x0020:
    case 0x0085: case 0x00A0: case 0x1680: case 0x2028: case 0x2029: case 0x202F:
    case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// Decodes the character at `i`; returns its length (1 for a byte that does not
// start a well-formed sequence, which is then never white space).
std::size_t next_char(std::string_view s, std::size_t i, char32_t& c) {
  auto b = static_cast<std::uint8_t>(s[i]);
  // The high bits of the lead byte give the length: 0xE3 >> 4 is 0xE, so 3. A stray continuation
  // byte such as 0x80 gives 0.
  std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || i + len > s.size()) {
    c = 0xFFFD;
    return 1;
  }
  c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
  for (std::size_t k = 1; k < len; ++k) {
    auto cb = static_cast<std::uint8_t>(s[i + k]);
    if ((cb & 0xC0) != 0x80) {
      c = 0xFFFD;
      // Only the lead byte is consumed, so in E2 20 41 the space after the broken lead still
      // separates words.
      return 1;
    }
    // E3 80 80 goes 3, 0xC0, 0x3000, the ideographic space.
    c = (c << 6) | (cb & 0x3F);
  }
  return len;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    char32_t c;
    std::size_t len = next_char(text, start, c);
    if (!is_white_space(c)) break;
    start += len;
  }
  // Scans forward because characters vary in length; inner white space is passed over once a later
  // character moves end. For all-white text end stays at start, giving an empty view.
  std::size_t end = start;  // end of the last non-white character seen
  for (std::size_t i = start; i < text.size();) {
    char32_t c;
    std::size_t len = next_char(text, i, c);
    i += len;
    if (!is_white_space(c)) end = i;
  }
  return text.substr(start, end - start);
}

std::vector<std::string> split_white_space(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  for (std::size_t i = 0; i < text.size();) {
    char32_t c;
    std::size_t len = next_char(text, i, c);
    if (is_white_space(c)) {
      // The check keeps runs of white space from producing empty words.
      if (!word.empty()) words.push_back(std::move(word));
      // A moved-from string has an unspecified value, so it is cleared before reuse.
      word.clear();
    } else {
      word.append(text.substr(i, len));
    }
    i += len;
  }
  // The last word has no white space after it to push it.
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

}  // namespace talvu::terminal
