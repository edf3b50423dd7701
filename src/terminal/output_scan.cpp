#include "terminal/output_scan.hpp"

#include <re2/re2.h>

#include <charconv>

namespace talvu::terminal {

namespace {

std::unique_ptr<re2::RE2> compile(std::string_view pattern) {
  re2::RE2::Options options;
  options.set_log_errors(false);
  return std::make_unique<re2::RE2>(re2::StringPiece(pattern.data(), pattern.size()), options);
}

}  // namespace

// Never destroyed: detached reader threads may still be scanning while the process
// exits.
const re2::RE2& escape_pattern() {
  static const re2::RE2* re = compile(kEscapePattern).release();
  return *re;
}

const re2::RE2& local_address_pattern() {
  static const re2::RE2* re = compile(kLocalAddressPattern).release();
  return *re;
}

std::unique_ptr<re2::RE2> compile_escape_pattern() { return compile(kEscapePattern); }

std::string strip_escapes(std::string_view text, const re2::RE2& pattern) {
  std::string out(text);
  // Every match starts with ESC; text without one is left as it is.
  if (text.find('\x1b') != std::string_view::npos) re2::RE2::GlobalReplace(&out, pattern, "");
  return out;
}

std::string strip_escapes(std::string_view text) { return strip_escapes(text, escape_pattern()); }

std::vector<std::uint16_t> PortScanner::scan(std::string_view text) {
  std::vector<std::uint16_t> found;
  // Every address has a colon, and removing escape sequences never adds one.
  if (text.find(':') == std::string_view::npos) return found;
  std::string clean = strip_escapes(text);
  re2::StringPiece input(clean);
  re2::StringPiece digits;
  while (re2::RE2::FindAndConsume(&input, local_address_pattern(), &digits)) {
    std::uint16_t port = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    if (ec != std::errc() || end != digits.data() + digits.size()) continue;  // above 65535
    if (port < 1024 || !seen_.insert(port).second) continue;
    found.push_back(port);
  }
  return found;
}

}  // namespace talvu::terminal
