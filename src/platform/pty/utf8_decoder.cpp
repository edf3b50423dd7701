#include "platform/pty/utf8_decoder.hpp"

#include <cstdint>
#include <cstring>

namespace talvu::pty {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// For a lead byte: the sequence length and the range of the second byte; 0 for a
// byte that cannot start a sequence.
struct Lead {
  std::uint8_t len;
  std::uint8_t lo;
  std::uint8_t hi;
};

Lead lead_of(std::uint8_t b) {
  if (b >= 0xC2 && b <= 0xDF) return {2, 0x80, 0xBF};
  if (b == 0xE0) return {3, 0xA0, 0xBF};
  if (b >= 0xE1 && b <= 0xEC) return {3, 0x80, 0xBF};
  if (b == 0xED) return {3, 0x80, 0x9F};
  if (b >= 0xEE && b <= 0xEF) return {3, 0x80, 0xBF};
  if (b == 0xF0) return {4, 0x90, 0xBF};
  if (b >= 0xF1 && b <= 0xF3) return {4, 0x80, 0xBF};
  if (b == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

}  // namespace

std::size_t Utf8Decoder::decode_into(std::string_view bytes, std::string& out) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    // Runs of ASCII are copied in one go; terminal output is mostly ASCII.
    std::size_t run = i;
    while (run < n && s[run] < 0x80) ++run;
    if (run > i) {
      out.append(bytes.data() + i, run - i);
      i = run;
      if (i == n) break;
    }
    Lead lead = lead_of(s[i]);
    if (lead.len == 0) {
      out += kReplacement;
      ++i;
      continue;
    }
    std::size_t j = 1;
    bool bad = false;
    for (; j < lead.len; ++j) {
      if (i + j == n) return n - i;  // incomplete so far, but valid: hold it back
      std::uint8_t c = s[i + j];
      std::uint8_t lo = j == 1 ? lead.lo : 0x80;
      std::uint8_t hi = j == 1 ? lead.hi : 0xBF;
      if (c < lo || c > hi) {
        bad = true;
        break;
      }
    }
    if (bad) {
      out += kReplacement;  // the maximal valid prefix counts as one error
      i += j;
      continue;
    }
    out.append(bytes.data() + i, lead.len);
    i += lead.len;
  }
  return 0;
}

void Utf8Decoder::decode(std::string_view bytes, std::string& out) {
  out.clear();
  out.reserve(bytes.size() + 8);
  std::size_t held;
  if (carry_len_ > 0) {
    // Rare: only when the previous piece ended inside a character.
    std::string joined(carry_, carry_len_);
    joined.append(bytes);
    held = decode_into(joined, out);
    std::memcpy(carry_, joined.data() + joined.size() - held, held);
  } else {
    held = decode_into(bytes, out);
    std::memcpy(carry_, bytes.data() + bytes.size() - held, held);
  }
  carry_len_ = held;
}

std::string Utf8Decoder::finish() {
  std::string out;
  if (carry_len_ > 0) out = kReplacement;
  carry_len_ = 0;
  return out;
}


}  // namespace talvu::pty
