/*
 * Turns URL text into a `Url` with a byte-driven state machine, and offers the operations that
 * work on the parsed parts. Input is trimmed and repaired first, then a one-use `Parser` walks it,
 * filling the fields of its `Url` directly and drawing on the base when the reference is relative.
 * Host text goes to `detail::parse_host`, and the other components are percent-encoded as they are
 * stored. `serialize` must run after the last field change, because `href()` returns a stored
 * string; both the parser and `set_host` end with it.
 */
#include "platform/url/url.hpp"

#include <cstdint>
#include <utility>

#include "platform/url/host.hpp"

namespace talvu::url {

using detail::EncodeSet;
using detail::percent_encode_byte;

namespace {

// Bytes reach the parser as values 0 to 255, so -1 can't collide with one, not even with 0xFF.
constexpr int kEof = -1;

bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
char to_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (to_lower(a[i]) != to_lower(b[i])) return false;
  return true;
}

// The percent-encoded spellings count as dots too, so "/a/%2E%2e/b" resolves to "/b" exactly as
// "/a/../b" does.
bool is_single_dot(std::string_view s) { return s == "." || iequals(s, "%2e"); }
bool is_double_dot(std::string_view s) {
  return s == ".." || iequals(s, ".%2e") || iequals(s, "%2e.") || iequals(s, "%2e%2e");
}

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
// Stricter than the check above: "C|" fails here. Stored paths hold the colon form, since the Path
// state rewrites a leading "C|" in a file URL to "C:".
bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(s[0]) && s[1] == ':';
}
// The letter pair must be a whole segment: "C:", "C:/x" and "C|?q" match, while "C:x" does not and
// is treated as an ordinary relative name.
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

// Leading and trailing C0 controls and spaces are dropped, tabs and newlines anywhere,
// and ill-formed UTF-8 becomes U+FFFD.
std::string preprocess(std::string_view input) {
  std::size_t start = 0, end = input.size();
  while (start < end && static_cast<unsigned char>(input[start]) <= 0x20) ++start;
  while (end > start && static_cast<unsigned char>(input[end - 1]) <= 0x20) --end;
  std::string out;
  out.reserve(end - start);
  for (std::size_t i = start; i < end; ++i) {
    char c = input[i];
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  }
  // Repair comes after the removals, so it sees the byte sequences exactly as the parser will read
  // them.
  return detail::utf8_lossy(out);
}

// A state looks at one byte and the loop then moves on. A state that only decides where to go next
// steps `p_` back by one, so that its successor reads the same byte.
enum class State {
  SchemeStart,
  Scheme,
  NoScheme,
  SpecialRelativeOrAuthority,
  PathOrAuthority,
  Relative,
  RelativeSlash,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  Authority,
  Host,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment,
};

}  // namespace

// The comparison is exact, so callers must pass the scheme in lower case. The Scheme state stores
// it that way.
bool is_special_scheme(std::string_view s) {
  return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp" || s == "file";
}

std::optional<std::uint16_t> default_port(std::string_view s) {
  if (s == "http" || s == "ws") return 80;
  if (s == "https" || s == "wss") return 443;
  if (s == "ftp") return 21;
  return std::nullopt;
}

// The basic URL parser of the URL Standard, over UTF-8 bytes. Every character with a
// meaning to the parser is ASCII, and bytes of multi-byte characters are always
// percent-encoded or copied whole, so working on bytes gives the same result as
// working on code points.
class Parser {
 public:
  // Only the pointer to the base is kept, so the base must outlive `run`. Null means that there is
  // no base and relative input fails.
  Parser(std::string input, const Url* base) : in_(std::move(input)), base_(base) {}

  Result<Url> run() {
    State state = State::SchemeStart;
    // Holds the piece being read: scheme, userinfo, host, port digits, path segment or query. It
    // must be empty when a new piece starts, with one exception: FileHost hands a drive letter on
    // to Path through it.
    std::string buffer;
    bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
    Url& url = url_;

    for (p_ = 0;; ++p_) {
      const int c = at(p_);
      switch (state) {
        case State::SchemeStart:
          if (is_alpha(c)) {
            buffer.push_back(to_lower(static_cast<char>(c)));
            state = State::Scheme;
          } else {
            // Stepping back from position 0 makes `p_` -1, which is why it is signed. Empty input
            // takes this route too and reaches NoScheme with the end marker.
            state = State::NoScheme;
            --p_;
          }
          break;

        case State::Scheme:
          if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
            buffer.push_back(to_lower(static_cast<char>(c)));
          } else if (c == ':') {
            url.scheme_ = std::move(buffer);
            // A moved-from string has an unspecified value, so it is cleared before the next state
            // appends to it.
            buffer.clear();
            if (url.scheme_ == "file") {
              state = State::File;
            } else if (special() && base_ != nullptr && base_->scheme_ == url.scheme_) {
              state = State::SpecialRelativeOrAuthority;
            } else if (special()) {
              state = State::SpecialAuthoritySlashes;
            } else if (at(p_ + 1) == '/') {
              state = State::PathOrAuthority;
              ++p_;
            } else {
              // With no slash after the colon, as in "mailto:x", the rest is one opaque string.
              // Having a value here, even an empty one, is what marks the URL as cannot-be-a-base.
              url.opaque_path_ = std::string();
              state = State::OpaquePath;
            }
          } else {
            // What was read so far was not a scheme, as in "a/b", so the input is read again from
            // the start. -1 becomes 0 when the loop advances.
            buffer.clear();
            state = State::NoScheme;
            p_ = -1;
          }
          break;

        case State::NoScheme:
          if (base_ == nullptr) return err(std::string(kRelativeWithoutBase));
          // An opaque base has no segments to resolve against, so only a fragment reference works
          // with it. Even an empty reference is refused, since the end marker is not '#'.
          if (base_->opaque_path_ && c != '#') return err(std::string(kRelativeWithCannotBeABaseBase));
          if (base_->opaque_path_ && c == '#') {
            url.scheme_ = base_->scheme_;
            url.opaque_path_ = base_->opaque_path_;
            url.query_ = base_->query_;
            url.fragment_ = std::string();
            state = State::Fragment;
          } else if (base_->scheme_ != "file") {
            state = State::Relative;
            --p_;
          } else {
            state = State::File;
            --p_;
          }
          break;

        case State::SpecialRelativeOrAuthority:
          if (c == '/' && at(p_ + 1) == '/') {
            state = State::SpecialAuthorityIgnoreSlashes;
            ++p_;
          } else {
            state = State::Relative;
            --p_;
          }
          break;

        case State::PathOrAuthority:
          if (c == '/') {
            state = State::Authority;
          } else {
            state = State::Path;
            --p_;
          }
          break;

        case State::Relative:
          // Must come first, because `special()` reads the scheme of the URL being built and
          // decides below whether a backslash counts as a slash.
          url.scheme_ = base_->scheme_;
          if (c == '/') {
            state = State::RelativeSlash;
          } else if (special() && c == '\\') {
            state = State::RelativeSlash;
          } else {
            copy_authority_from_base();
            url.path_ = base_->path_;
            url.query_ = base_->query_;
            if (c == '?') {
              url.query_ = std::string();
              state = State::Query;
            } else if (c == '#') {
              url.fragment_ = std::string();
              state = State::Fragment;
            } else if (c != kEof) {
              url.query_.reset();
              shorten_path();
              state = State::Path;
              --p_;
            }
          }
          break;

        case State::RelativeSlash:
          if (special() && (c == '/' || c == '\\')) {
            state = State::SpecialAuthorityIgnoreSlashes;
          } else if (c == '/') {
            state = State::Authority;
          } else {
            // "/x" keeps the base's authority but not its path: `path_` is still empty here, so
            // the segments start afresh.
            copy_authority_from_base();
            state = State::Path;
            --p_;
          }
          break;

        case State::SpecialAuthoritySlashes:
          state = State::SpecialAuthorityIgnoreSlashes;
          if (c == '/' && at(p_ + 1) == '/') {
            ++p_;
          } else {
            --p_;
          }
          break;

        case State::SpecialAuthorityIgnoreSlashes:
          if (c != '/' && c != '\\') {
            state = State::Authority;
            --p_;
          }
          break;

        case State::Authority:
          if (c == '@') {
            // An earlier '@' turned out to be part of the userinfo, so it is put back in encoded
            // form. In "a@b@h" the second '@' finds "b" in the buffer, makes it "%40b", and the
            // username becomes "a%40b".
            if (at_sign_seen) buffer.insert(0, "%40");
            at_sign_seen = true;
            for (char b : buffer) {
              // Only the first colon separates the username from the password; later ones are
              // encoded as part of the password. The flag outlives this loop, so text after a
              // further '@' continues the password.
              if (b == ':' && !password_token_seen) {
                password_token_seen = true;
                continue;
              }
              percent_encode_byte(static_cast<unsigned char>(b), EncodeSet::Userinfo,
                                  password_token_seen ? url.password_ : url.username_);
            }
            buffer.clear();
          } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
            if (at_sign_seen && buffer.empty()) return err(std::string(kEmptyHost));
            p_ -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
            buffer.clear();
            state = State::Host;
          } else {
            buffer.push_back(static_cast<char>(c));
          }
          break;

        case State::Host:
          // Colons between brackets belong to an IPv6 address, so in "[::1]:80" only the last one
          // starts the port.
          if (c == ':' && !inside_brackets) {
            if (buffer.empty()) return err(std::string(kEmptyHost));
            TRY(set_parsed_host(buffer));
            buffer.clear();
            state = State::Port;
          } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
            // PathStart has to see the delimiter itself, since '?' and '#' lead to different
            // states there.
            --p_;
            if (special() && buffer.empty()) return err(std::string(kEmptyHost));
            TRY(set_parsed_host(buffer));
            buffer.clear();
            state = State::PathStart;
          } else {
            if (c == '[') inside_brackets = true;
            if (c == ']') inside_brackets = false;
            buffer.push_back(static_cast<char>(c));
          }
          break;

        case State::Port:
          if (is_digit(c)) {
            buffer.push_back(static_cast<char>(c));
          } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
            if (!buffer.empty()) {
              TRY(set_port(buffer));
              buffer.clear();
            }
            state = State::PathStart;
            --p_;
          } else {
            return err(std::string(kInvalidPort));
          }
          break;

        case State::File:
          url.scheme_ = "file";
          url.host_kind_ = HostKind::Empty;
          url.host_.clear();
          if (c == '/' || c == '\\') {
            state = State::FileSlash;
          } else if (base_ != nullptr && base_->scheme_ == "file") {
            url.host_kind_ = base_->host_kind_;
            url.host_ = base_->host_;
            url.path_ = base_->path_;
            url.query_ = base_->query_;
            if (c == '?') {
              url.query_ = std::string();
              state = State::Query;
            } else if (c == '#') {
              url.fragment_ = std::string();
              state = State::Fragment;
            } else if (c != kEof) {
              url.query_.reset();
              // A reference that begins with a drive letter replaces the base path altogether.
              // Otherwise just the last segment goes, as for other schemes.
              if (!starts_with_windows_drive_letter(rest(p_))) {
                shorten_path();
              } else {
                url.path_.clear();
              }
              state = State::Path;
              --p_;
            }
          } else {
            state = State::Path;
            --p_;
          }
          break;

        case State::FileSlash:
          if (c == '/' || c == '\\') {
            state = State::FileHost;
          } else {
            if (base_ != nullptr && base_->scheme_ == "file") {
              url.host_kind_ = base_->host_kind_;
              url.host_ = base_->host_;
              if (!starts_with_windows_drive_letter(rest(p_)) && !base_->path_.empty() &&
                  is_normalized_windows_drive_letter(base_->path_[0])) {
                url.path_.push_back(base_->path_[0]);
              }
            }
            state = State::Path;
            --p_;
          }
          break;

        case State::FileHost:
          if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
            --p_;
            if (is_windows_drive_letter(buffer)) {
              // The drive letter stays in the buffer and becomes the first path segment.
              state = State::Path;
            } else if (buffer.empty()) {
              url.host_kind_ = HostKind::Empty;
              url.host_.clear();
              state = State::PathStart;
            } else {
              TRY(set_parsed_host(buffer));
              // "localhost" means the same as no host in a file URL. The check follows parsing, so
              // it compares the parsed form of the host.
              if (url.host_ == "localhost") {
                url.host_kind_ = HostKind::Empty;
                url.host_.clear();
              }
              buffer.clear();
              state = State::PathStart;
            }
          } else {
            buffer.push_back(static_cast<char>(c));
          }
          break;

        case State::PathStart:
          if (special()) {
            state = State::Path;
            if (c != '/' && c != '\\') --p_;
          } else if (c == '?') {
            url.query_ = std::string();
            state = State::Query;
          } else if (c == '#') {
            url.fragment_ = std::string();
            state = State::Fragment;
          } else if (c != kEof) {
            state = State::Path;
            if (c != '/') --p_;
          }
          break;

        case State::Path:
          if (c == kEof || c == '/' || (special() && c == '\\') || c == '?' || c == '#') {
            const bool slash = c == '/' || (special() && c == '\\');
            if (is_double_dot(buffer)) {
              shorten_path();
              // A dot segment at the end of the path leaves an empty segment, which keeps the
              // trailing slash: "/a/b/.." pops "b" and gives "/a/". Before another slash nothing
              // is added, so "/a/../b" gives "/b".
              if (!slash) url.path_.emplace_back();
            } else if (is_single_dot(buffer) && !slash) {
              url.path_.emplace_back();
            } else if (!is_single_dot(buffer)) {
              if (url.scheme_ == "file" && url.path_.empty() && is_windows_drive_letter(buffer)) buffer[1] = ':';
              url.path_.push_back(buffer);
            }
            buffer.clear();
            if (c == '?') {
              url.query_ = std::string();
              state = State::Query;
            }
            if (c == '#') {
              url.fragment_ = std::string();
              state = State::Fragment;
            }
          } else {
            percent_encode_byte(static_cast<unsigned char>(c), EncodeSet::Path, buffer);
          }
          break;

        case State::OpaquePath:
          if (c == '?') {
            url.query_ = std::string();
            state = State::Query;
          } else if (c == '#') {
            url.fragment_ = std::string();
            state = State::Fragment;
          } else if (c == ' ') {
            // A space right before the query or fragment would be lost when the URL is
            // serialized and read again, so it is kept encoded there.
            int next = at(p_ + 1);
            // Just the last space of a run is encoded, because the lookahead covers one byte: two
            // spaces before '?' become one plain space and "%20".
            if (next == '?' || next == '#') url.opaque_path_->append("%20");
            else url.opaque_path_->push_back(' ');
          } else if (c != kEof) {
            percent_encode_byte(static_cast<unsigned char>(c), EncodeSet::C0Control, *url.opaque_path_);
          }
          break;

        case State::Query:
          if (c == '#' || c == kEof) {
            EncodeSet set = special() ? EncodeSet::SpecialQuery : EncodeSet::Query;
            // Dereferencing is valid because each transition into Query first gives `query_` a
            // value. The transitions into Fragment do the same for `fragment_`.
            for (char b : buffer) percent_encode_byte(static_cast<unsigned char>(b), set, *url.query_);
            buffer.clear();
            if (c == '#') {
              url.fragment_ = std::string();
              state = State::Fragment;
            }
          } else {
            buffer.push_back(static_cast<char>(c));
          }
          break;

        case State::Fragment:
          if (c != kEof) percent_encode_byte(static_cast<unsigned char>(c), EncodeSet::Fragment, *url.fragment_);
          break;
      }
      // Tested after the state has run, so the end marker is processed too. A state that stepped
      // back at the end leaves `p_` below the size, and its successor then gets the end marker as
      // well.
      if (p_ >= static_cast<std::ptrdiff_t>(in_.size())) break;
    }
    url.serialize();
    return std::move(url_);
  }

 private:
  // Any position outside the input reads as the end marker, so lookahead with `p_ + 1` needs no
  // bounds check. The unsigned cast keeps bytes from 0x80 up from turning negative.
  int at(std::ptrdiff_t i) const {
    if (i < 0 || static_cast<std::size_t>(i) >= in_.size()) return kEof;
    return static_cast<unsigned char>(in_[static_cast<std::size_t>(i)]);
  }
  // `from` must lie between 0 and the input size. The size itself is valid and gives an empty
  // view, which FileSlash needs at the end of the input.
  std::string_view rest(std::ptrdiff_t from) const {
    return std::string_view(in_).substr(static_cast<std::size_t>(from));
  }
  bool special() const { return is_special_scheme(url_.scheme_); }

  void copy_authority_from_base() {
    url_.username_ = base_->username_;
    url_.password_ = base_->password_;
    url_.host_kind_ = base_->host_kind_;
    url_.host_ = base_->host_;
    url_.port_ = base_->port_;
  }

  void shorten_path() {
    auto& path = url_.path_;
    if (url_.scheme_ == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0])) return;
    if (!path.empty()) path.pop_back();
  }

  Result<Unit> set_parsed_host(std::string_view text) {
    // The scheme must be set before this call, because it decides whether the text is read as a
    // domain or address or kept as an opaque host.
    detail::ParsedHost host = TRY(detail::parse_host(text, !special()));
    url_.host_kind_ = host.kind;
    url_.host_ = std::move(host.text);
    return Unit{};
  }

  // Expects digits only, which the Port state ensures. Leading zeros are harmless: "0080" gives
  // 80.
  Result<Unit> set_port(std::string_view digits) {
    std::uint32_t port = 0;
    for (char d : digits) {
      port = port * 10 + static_cast<std::uint32_t>(d - '0');
      // Checked after each digit, so the value never exceeds 65535 * 10 + 9 and long digit strings
      // can't overflow.
      if (port > 65535) return err(std::string(kInvalidPort));
    }
    if (default_port(url_.scheme_) == static_cast<std::uint16_t>(port)) url_.port_.reset();
    else url_.port_ = static_cast<std::uint16_t>(port);
    return Unit{};
  }

  std::string in_;
  const Url* base_;
  Url url_;
  std::ptrdiff_t p_ = 0;
};

namespace {

Result<Url> parse_with(std::string_view input, const Url* base) {
  // The limit applies to the raw input, before anything is copied or trimmed.
  if (input.size() > 0xFFFFFFFFull) return err(std::string(kOverflow));
  return Parser(preprocess(input), base).run();
}

}  // namespace

Result<Url> parse(std::string_view input) { return parse_with(input, nullptr); }
Result<Url> parse(std::string_view input, const Url& base) { return parse_with(input, &base); }

std::optional<std::uint16_t> Url::port_or_known_default() const {
  if (port_) return port_;
  return default_port(scheme_);
}

bool Url::is_special() const { return is_special_scheme(scheme_); }

// Each segment brings its own leading slash, so no segments give "" and one empty segment gives
// "/".
std::string Url::path() const {
  if (opaque_path_) return *opaque_path_;
  std::string out;
  for (const auto& segment : path_) {
    out.push_back('/');
    out += segment;
  }
  return out;
}

void Url::serialize() {
  std::string out = scheme_;
  out.push_back(':');
  if (host_kind_ != HostKind::None) {
    out += "//";
    // Either part is enough for the '@': a password without a username is written as ":pw@".
    if (!username_.empty() || !password_.empty()) {
      out += username_;
      if (!password_.empty()) {
        out.push_back(':');
        out += password_;
      }
      out.push_back('@');
    }
    out += host_;
    if (port_) {
      out.push_back(':');
      out += std::to_string(*port_);
    }
  } else if (!opaque_path_ && path_.size() > 1 && path_[0].empty()) {
    // Keeps "web+demo:/.//not-a-host/" from reading back as a URL with a host.
    out += "/.";
  }
  out += path();
  if (query_) {
    out.push_back('?');
    out += *query_;
  }
  if (fragment_) {
    out.push_back('#');
    out += *fragment_;
  }
  href_ = std::move(out);
}

std::string Url::origin() const {
  if (scheme_ == "blob") {
    // A blob URL carries another URL as its path and takes its origin from that. Only http and
    // https are accepted inside, so the recursion goes one level deep.
    auto inner = parse(path());
    if (inner && (inner->scheme_ == "http" || inner->scheme_ == "https")) return inner->origin();
    return "null";
  }
  if (scheme_ == "http" || scheme_ == "https" || scheme_ == "ws" || scheme_ == "wss" || scheme_ == "ftp") {
    std::string out = scheme_ + "://" + host_;
    if (port_) out += ":" + std::to_string(*port_);
    return out;
  }
  return "null";
}

Result<Unit> Url::set_host(std::string_view input) {
  if (opaque_path_) return err(std::string(kSetHostOnCannotBeABase));
  std::string in = preprocess(input);
  const bool special = is_special();
  // The host ends where a path, query or fragment would start; a port may follow it.
  std::size_t end = 0;
  bool brackets = false;
  std::optional<std::size_t> colon;
  for (; end < in.size(); ++end) {
    char c = in[end];
    if (c == '/' || c == '?' || c == '#' || (special && c == '\\')) break;
    if (c == '[') brackets = true;
    if (c == ']') brackets = false;
    // Records the first colon outside brackets: in "[::1]:80" that is index 5, which leaves
    // "[::1]" as the host and "80" as the digits.
    if (c == ':' && !brackets && !colon) colon = end;
  }
  std::string_view host_text = std::string_view(in).substr(0, colon.value_or(end));
  if (host_text.empty() && special) return err(std::string(kEmptyHost));
  if (scheme_ == "file" && colon) return err(std::string(kInvalidPort));
  detail::ParsedHost host = TRY(detail::parse_host(host_text, !special));
  // Starts from the current port, so "h" and "h:" both keep it. Digits are read up to the first
  // other character: "h:81x" sets 81, and "h:80" on an http URL removes the port.
  std::optional<std::uint16_t> port = port_;
  if (colon) {
    std::string_view digits = std::string_view(in).substr(*colon + 1, end - *colon - 1);
    std::size_t n = 0;
    std::uint32_t value = 0;
    while (n < digits.size() && is_digit(digits[n])) {
      value = value * 10 + static_cast<std::uint32_t>(digits[n] - '0');
      if (value > 65535) return err(std::string(kInvalidPort));
      ++n;
    }
    if (n > 0) {
      if (default_port(scheme_) == static_cast<std::uint16_t>(value)) port.reset();
      else port = static_cast<std::uint16_t>(value);
    }
  }
  if (scheme_ == "file" && host.text == "localhost") {
    host.kind = HostKind::Empty;
    host.text.clear();
  }
  // Members are assigned only after every check has passed, so a failed call leaves the URL as it
  // was.
  host_kind_ = host.kind;
  host_ = std::move(host.text);
  port_ = port;
  serialize();
  return Unit{};
}

}  // namespace talvu::url
