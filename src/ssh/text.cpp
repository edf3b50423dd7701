/*
 * Turns remote bytes into valid text and trims views at white space. Trimming is one forward pass:
 * sequence_length sets the step, decode_at builds the code point and is_white_space judges it. The
 * result points into the caller's buffer, which must outlive it.
 */
#include "ssh/text.hpp"

#include <cstdint>

#include "platform/pty/utf8_decoder.hpp"

namespace talvu::ssh {

namespace {

bool is_white_space(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Length of the UTF-8 sequence starting with lead byte b (1 for anything unexpected).
std::size_t sequence_length(unsigned char b) {
  if (b >= 0xF0) return 4;
  if (b >= 0xE0) return 3;
  if (b >= 0xC0) return 2;
  return 1;
}

std::uint32_t decode_at(std::string_view text, std::size_t i, std::size_t len) {
  auto b = static_cast<unsigned char>(text[i]);
  if (len == 1) return b;
  // The mask drops the length bits: for E2 80 89 it is 0x0F, so c goes 2, 0x80, 0x2009, a white
  // space.
  std::uint32_t c = b & (0xFF >> (len + 1));
  for (std::size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  return c;
}

}  // namespace

std::string lossy_utf8(std::string_view bytes) {
  pty::Utf8Decoder decoder;
  std::string out;
  decoder.decode(bytes, out);
  // Flushes a character cut off at the end, which the decoder still holds.
  out += decoder.finish();
  return out;
}

std::string_view trim_white_space(std::string_view text, Trim trim) {
  // Find the first and the end of the last character that is not white space.
  std::size_t first = text.size(), last_end = 0;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t len = sequence_length(static_cast<unsigned char>(text[i]));
    // Without this, decode_at would read past the end of a cut-off sequence.
    if (i + len > text.size()) len = 1;
    if (!is_white_space(decode_at(text, i, len))) {
      if (first == text.size()) first = i;
      last_end = i + len;
    }
    i += len;
  }
  if (first == text.size()) return {};
  if (trim == Trim::EndOnly) first = 0;
  return text.substr(first, last_end - first);
}

}  // namespace talvu::ssh
