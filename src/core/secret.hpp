#pragma once

// Per-run secrets that tell our own parties from anyone else who can reach the
// same door (a page's frames, other local programs).

#include <sys/random.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace talvu {

// 128 random bits from the system, as 32 lower-case hex digits.
inline std::string random_secret() {
  unsigned char bytes[16];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

// Compares without an early exit, so the time taken says nothing about the secret.
inline bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace talvu
