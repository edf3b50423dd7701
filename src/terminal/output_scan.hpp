#pragma once

// What the terminal layer looks for in a child's output: escape sequences (removed
// before searching, and from AI tool answers) and local server addresses.

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace re2 {
class RE2;
}

namespace talvu::terminal {

// A control sequence (ESC "[" digits/semicolons and a letter) or an operating-system
// command ended by BEL.
inline constexpr std::string_view kEscapePattern = R"(\x1b\[[0-9;]*[a-zA-Z]|\x1b\].*?\x07)";
// "localhost" or "127.0.0.1", optionally after "http://" or "https://", a colon and
// two to five digits (group 1).
inline constexpr std::string_view kLocalAddressPattern = R"((?:https?://)?(?:localhost|127\.0\.0\.1):(\d{2,5}))";

// The shared compiled copies, built on first use.
const re2::RE2& escape_pattern();
const re2::RE2& local_address_pattern();
// A fresh compiled copy of the escape-sequence pattern (AI tool runs keep their own).
std::unique_ptr<re2::RE2> compile_escape_pattern();

// `text` without any match of `pattern`.
std::string strip_escapes(std::string_view text, const re2::RE2& pattern);
std::string strip_escapes(std::string_view text);

// Finds local server ports in the reads of one session, each port reported once.
class PortScanner {
 public:
  // The ports in this read (escape sequences removed first) not seen before in
  // this session, in order of appearance; ports below 1024 are not servers we show.
  std::vector<std::uint16_t> scan(std::string_view text);

 private:
  std::set<std::uint16_t> seen_;
};

}  // namespace talvu::terminal
