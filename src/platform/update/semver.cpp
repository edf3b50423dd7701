/*
 * Turns version text into a Version and orders two versions by precedence. Parsing cuts pieces off
 * the end: build metadata at the first '+', then the pre-release at the first '-', and what
 * remains must be exactly three numbers. The '+' has to go first because build metadata may itself
 * contain '-'. Comparison leans on the parser, which has already refused leading zeros in numeric
 * identifiers.
 */
#include "platform/update/semver.hpp"

#include <limits>

namespace talvu::update {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ident_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
bool all_digits(std::string_view s) {
  for (char c : s)
    if (!is_digit(c)) return false;
  // An empty string is not a number, so the empty middle part of "1..2" is refused by
  // parse_number.
  return !s.empty();
}

Result<std::uint64_t> parse_number(std::string_view s, std::string_view what) {
  if (!all_digits(s)) return err("invalid " + std::string(what) + " number");
  if (s.size() > 1 && s[0] == '0') return err(std::string(what) + " number has a leading zero");
  std::uint64_t v = 0;
  for (char c : s) {
    auto d = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so v never wraps: 18446744073709551615 still fits, while a final
    // 6 in place of the 5 is refused.
    if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return err(std::string(what) + " number is too large");
    v = v * 10 + d;
  }
  return v;
}

std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    auto dot = s.find('.', start);
    // Empty pieces are kept: "a..b" gives "a", "" and "b", and empty input gives one empty piece.
    // The callers need them to refuse empty identifiers.
    out.push_back(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return out;
}

}  // namespace

Result<Version> Version::parse(std::string_view text) {
  auto fail = [&](const std::string& why) { return err("invalid version \"" + std::string(text) + "\": " + why); };
  Version v;
  std::string_view rest = text;
  if (auto plus = rest.find('+'); plus != std::string_view::npos) {
    std::string_view build = rest.substr(plus + 1);
    for (auto id : split_dots(build)) {
      if (id.empty()) return fail("empty build identifier");
      for (char c : id)
        if (!is_ident_char(c)) return fail("invalid character in build metadata");
    }
    v.build = std::string(build);
    rest = rest.substr(0, plus);
  }
  // Only the first '-' separates; later ones belong to identifiers, so "1.0.0-rc-1" has the single
  // identifier "rc-1".
  if (auto dash = rest.find('-'); dash != std::string_view::npos) {
    for (auto id : split_dots(rest.substr(dash + 1))) {
      if (id.empty()) return fail("empty pre-release identifier");
      for (char c : id)
        if (!is_ident_char(c)) return fail("invalid character in pre-release");
      // Applies to purely numeric identifiers: "01" is refused, "0" and "01a" pass.
      if (all_digits(id) && id.size() > 1 && id[0] == '0') return fail("pre-release number has a leading zero");
      v.pre.emplace_back(id);
    }
    rest = rest.substr(0, dash);
  }
  auto core = split_dots(rest);
  if (core.size() != 3) return fail("expected MAJOR.MINOR.PATCH");
  const char* names[] = {"major", "minor", "patch"};
  std::uint64_t* fields[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    auto n = parse_number(core[i], names[i]);
    if (!n) return fail(n.error());
    *fields[i] = *n;
  }
  return v;
}

std::string Version::to_string() const {
  std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  for (std::size_t i = 0; i < pre.size(); ++i) s += (i == 0 ? "-" : ".") + pre[i];
  if (!build.empty()) s += "+" + build;
  return s;
}

namespace {

std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
  bool an = all_digits(a), bn = all_digits(b);
  if (an && bn) {
    // No leading zeros, so the longer number is the larger one.
    if (a.size() != b.size()) return a.size() <=> b.size();
    // Digit strings of equal length sort as text exactly as they do as numbers, so identifiers too
    // long for 64 bits still compare correctly.
    return a.compare(b) <=> 0;
  }
  if (an != bn) return an ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

std::strong_ordering compare(const Version& a, const Version& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  if (a.pre.empty() || b.pre.empty()) {
    if (a.pre.empty() && b.pre.empty()) return std::strong_ordering::equal;
    return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  for (std::size_t i = 0; i < a.pre.size() && i < b.pre.size(); ++i)
    if (auto c = compare_identifier(a.pre[i], b.pre[i]); c != 0) return c;
  // All shared identifiers are equal here, so "1.0.0-rc" ranks below "1.0.0-rc.1".
  return a.pre.size() <=> b.pre.size();
}

}  // namespace talvu::update
