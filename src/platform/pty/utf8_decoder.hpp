#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace talvu::pty {

// Turns a byte stream that arrives in arbitrary pieces (terminal reads) into valid
// UTF-8 text. Each invalid byte sequence becomes one U+FFFD (per maximal subpart,
// as Unicode recommends); a sequence that is merely incomplete at the end of a piece
// is held back and completed by the next piece instead of being replaced.
class Utf8Decoder {
 public:
  // Decodes `bytes`, appending the text to `out` (which is cleared first).
  void decode(std::string_view bytes, std::string& out);
  // Flushes a sequence still held back at the end of the stream as U+FFFD.
  std::string finish();
  bool holding() const { return carry_len_ > 0; }

 private:
  // Decodes `bytes`; returns how many trailing bytes form an incomplete sequence.
  static std::size_t decode_into(std::string_view bytes, std::string& out);
  char carry_[3] = {};
  std::size_t carry_len_ = 0;
};


}  // namespace talvu::pty
