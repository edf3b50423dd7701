#pragma once

// WHATWG URL parsing (the URL Standard's basic URL parser, UTF-8 only).
//
//   Result<Url> url::parse(std::string_view input);                  // absolute URL
//   Result<Url> url::parse(std::string_view input, const Url& base); // relative to base
//
// On failure the error is one of the fixed texts below (kEmptyHost, kInvalidPort, ...),
// which commands pass on to the page unchanged. A parsed `Url` is immutable except for
// `set_host`; its accessors give the serialized parts:
//
//   href()      "https://user:pw@example.com:8080/a/b?q#f"
//   scheme()    "https"                   (lower case, without ":")
//   username()  "user",  password() "pw"  (percent-encoded; empty when absent)
//   host()      "example.com"             (std::nullopt when the URL has no host; domains in
//                                          lower-case ASCII form, "[::1]" for IPv6, dotted IPv4)
//   host_kind() HostKind::Domain / Ipv4 / Ipv6 / Opaque / Empty / None
//   port()      8080                      (std::nullopt when absent or the scheme's default)
//   port_or_known_default()               (the port, else 80/443/21 for the special schemes)
//   path()      "/a/b"                    (serialized; the opaque path for "mailto:x" etc.)
//   query()     "q", fragment() "f"       (std::nullopt when absent; empty when just "?" / "#")
//   origin()    "https://example.com:8080" (the serialized origin; "null" for opaque origins)
//   is_special(), cannot_be_a_base()
//
// Thread-safe: parsing keeps no state beyond one immutable IDNA converter.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace talvu::url {

// The parser's failure texts.
inline constexpr std::string_view kEmptyHost = "empty host";
inline constexpr std::string_view kInvalidIdna = "invalid international domain name";
inline constexpr std::string_view kInvalidPort = "invalid port number";
inline constexpr std::string_view kInvalidIpv4 = "invalid IPv4 address";
inline constexpr std::string_view kInvalidIpv6 = "invalid IPv6 address";
inline constexpr std::string_view kInvalidDomainCharacter = "invalid domain character";
inline constexpr std::string_view kRelativeWithoutBase = "relative URL without a base";
inline constexpr std::string_view kRelativeWithCannotBeABaseBase = "relative URL with a cannot-be-a-base base";
inline constexpr std::string_view kSetHostOnCannotBeABase =
    "a cannot-be-a-base URL doesn\u2019t have a host to set";
inline constexpr std::string_view kOverflow = "URLs more than 4 GB are not supported";

enum class HostKind { None, Empty, Domain, Opaque, Ipv4, Ipv6 };

class Url {
 public:
  const std::string& href() const { return href_; }
  std::string_view scheme() const { return scheme_; }
  std::string_view username() const { return username_; }
  std::string_view password() const { return password_; }
  std::optional<std::string_view> host() const {
    if (host_kind_ == HostKind::None) return std::nullopt;
    return std::string_view(host_);
  }
  HostKind host_kind() const { return host_kind_; }
  std::optional<std::uint16_t> port() const { return port_; }
  std::optional<std::uint16_t> port_or_known_default() const;
  std::string path() const;
  std::optional<std::string_view> query() const {
    if (!query_) return std::nullopt;
    return std::string_view(*query_);
  }
  std::optional<std::string_view> fragment() const {
    if (!fragment_) return std::nullopt;
    return std::string_view(*fragment_);
  }
  std::string origin() const;
  bool is_special() const;
  bool cannot_be_a_base() const { return opaque_path_.has_value(); }

  // Replaces the host (and the port when the input carries one), as the URL
  // Standard's host setter does; a URL with an opaque path has no host to set.
  Result<Unit> set_host(std::string_view input);

 private:
  friend class Parser;
  void serialize();

  std::string href_;
  std::string scheme_;
  std::string username_;
  std::string password_;
  HostKind host_kind_ = HostKind::None;
  std::string host_;
  std::optional<std::uint16_t> port_;
  std::vector<std::string> path_;
  std::optional<std::string> opaque_path_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

// Parses `input` as an absolute URL.
Result<Url> parse(std::string_view input);
// Parses `input` against `base` (a relative reference is resolved).
Result<Url> parse(std::string_view input, const Url& base);

// The default port of a special scheme ("http" 80, "https" 443, "ws" 80, "wss" 443,
// "ftp" 21), or nothing ("file" and every other scheme).
std::optional<std::uint16_t> default_port(std::string_view scheme);
bool is_special_scheme(std::string_view scheme);

}  // namespace talvu::url
