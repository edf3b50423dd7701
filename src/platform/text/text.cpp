/*
 * Walks UTF-8 text one code point at a time to validate, repair, trim and split it. sequence_at is
 * the shared decoder: its result is positive for a well-formed sequence and negative for a broken
 * one but never zero, so a loop that advances by its size makes progress. Validation stops at a
 * broken sequence, lossy_utf8 replaces it, and trimming and splitting keep its bytes. The trimming
 * functions return views into the caller's text, which must outlive them.
 */
#include "platform/text/text.hpp"

#include <glib.h>

#include <cstdint>

namespace talvu::text {


namespace {

// Length of the well-formed sequence starting at s[i], or the length of its maximal
// invalid prefix as a negative number (at least one byte).
int sequence_at(std::string_view s, std::size_t i, char32_t* cp) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) {
    *cp = c;
    return 1;
  }
  int need;
  // These bounds apply to the second byte only. After E0 and F0 the raised lower bound refuses
  // overlong forms; after ED the upper one refuses surrogates, and after F4 it refuses values
  // above U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  char32_t value;
  // C0 and C1 could only start overlong forms, so they end in the -1 branch with stray
  // continuation bytes and everything from F5 up.
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
    value = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    value = c & 0x0F;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    value = c & 0x07;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return -1;
  }
  std::size_t j = i + 1;
  for (int k = 0; k < need; ++k, ++j) {
    if (j >= s.size()) return -static_cast<int>(j - i);
    unsigned char t = b(j);
    unsigned char l = k == 0 ? lo : 0x80, h = k == 0 ? hi : 0xBF;
    // The offending byte is not counted: E2 82 41 gives -2, and the caller then decodes 41 afresh
    // as "A".
    if (t < l || t > h) return -static_cast<int>(j - i);
    value = (value << 6) | (t & 0x3F);
  }
  *cp = value;
  return need + 1;
}

bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    char32_t cp;
    int n = sequence_at(bytes, i, &cp);
    if (n < 0) return false;
    i += static_cast<std::size_t>(n);
  }
  return true;
}

std::size_t utf16_length(std::string_view text) {
  std::size_t units = 0;
  for (char c : text) {
    auto b = static_cast<unsigned char>(c);
    // Every lead byte starts one unit; a four-byte sequence is a surrogate pair.
    if ((b & 0xC0) != 0x80) ++units;
    // The bytes F0 9F 98 80 (U+1F600) count 2 in all: one for the lead byte above and one more
    // here.
    if (b >= 0xF0) ++units;
  }
  return units;
}

std::string lossy_utf8(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  // Only a first guess at the size, as a single bad byte grows to the three bytes of U+FFFD.
  out.reserve(bytes.size() + 8);
  std::size_t i = 0;
  while (i < bytes.size()) {
    char32_t cp;
    int n = sequence_at(bytes, i, &cp);
    if (n > 0) {
      out.append(bytes.substr(i, static_cast<std::size_t>(n)));
      i += static_cast<std::size_t>(n);
    } else {
      out += "\xEF\xBF\xBD";
      i += static_cast<std::size_t>(-n);
    }
  }
  return out;
}

std::string_view trim_end_white_space(std::string_view text) {
  std::size_t end = 0, i = 0;
  while (i < text.size()) {
    char32_t cp = 0;
    int n = sequence_at(text, i, &cp);
    std::size_t len = static_cast<std::size_t>(n > 0 ? n : -n);
    // end moves past each piece that is not white space, so inner blanks stay: "a b  " ends at 3.
    // Text of white space alone leaves it at 0 and gives an empty view.
    if (n < 0 || !is_space(cp)) end = i + len;
    i += len;
  }
  return text.substr(0, end);
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t cp = 0;
    int n = sequence_at(text, i, &cp);
    if (n < 0 || !is_space(cp)) break;
    i += static_cast<std::size_t>(n);
  }
  return trim_end_white_space(text.substr(i));
}

std::string unicode_lowercase(std::string_view text) {
  bool ascii = true;
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
  // ASCII takes a path without locale: "I" becomes "i" here, while g_utf8_strdown follows the
  // current locale and may map it otherwise, as in Turkish.
  if (ascii) {
    std::string out(text);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  // The length is passed because a string_view need not end in a NUL. The result is a new
  // allocation that we must free.
  gchar* lowered = g_utf8_strdown(text.data(), static_cast<gssize>(text.size()));
  std::string out = lowered ? lowered : std::string(text);
  g_free(lowered);
  return out;
}


std::vector<std::string> split_white_space(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t cp = 0;
    int n = sequence_at(text, i, &cp);
    std::size_t len = static_cast<std::size_t>(n > 0 ? n : -n);
    if (n > 0 && is_space(cp)) {
      if (!word.empty()) words.push_back(std::move(word));
      // A moved-from string has no specified content, so it is cleared before the next word is
      // built in it.
      word.clear();
    } else {
      word.append(text.substr(i, len));
    }
    i += len;
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

}  // namespace talvu::text
