#pragma once

#include <openssl/crypto.h>

#include <optional>
#include <string>

namespace talvu::ssh {

// A password or passphrase: wiped from memory when dropped, never copied by accident.
class Secret {
 public:
  Secret() = default;
  // Takes the text over and wipes the caller's copy.
  static Secret take(std::string& text) {
    Secret s;
    s.text_.reserve(text.size());
    s.text_.append(text);
    wipe(text);
    return s;
  }
  static std::optional<Secret> take(std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    auto s = take(*text);
    text.reset();
    return s;
  }
  ~Secret() { wipe(text_); }
  Secret(Secret&& other) noexcept {
    text_.reserve(other.text_.size());
    text_.append(other.text_);
    wipe(other.text_);
  }
  Secret& operator=(Secret&& other) noexcept {
    if (this != &other) {
      wipe(text_);
      text_.reserve(other.text_.size());
      text_.append(other.text_);
      wipe(other.text_);
    }
    return *this;
  }
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;

  const char* c_str() const { return text_.c_str(); }
  bool empty() const { return text_.empty(); }

  // Overwrites every byte the string owns (its whole capacity) and empties it.
  static void wipe(std::string& text) {
    if (text.capacity() > 0) OPENSSL_cleanse(text.data(), text.capacity());
    text.clear();
  }

 private:
  std::string text_;
};

}  // namespace talvu::ssh
