#pragma once

// Host parsing of the URL parser: domains (through IDNA), IPv4, IPv6 and opaque hosts.

#include <string>
#include <string_view>

#include "core/result.hpp"
#include "platform/url/url.hpp"

namespace talvu::url::detail {

struct ParsedHost {
  HostKind kind = HostKind::None;
  std::string text;  // the serialized host
};

// Parses a host as it appears in a URL. `opaque` is true for the hosts of
// non-special schemes, which are kept percent-encoded instead of read as domains.
Result<ParsedHost> parse_host(std::string_view input, bool opaque);

// Replaces every ill-formed UTF-8 sequence of `in` by U+FFFD.
std::string utf8_lossy(std::string_view in);

// Percent-encoding sets of the URL Standard.
enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };
bool in_encode_set(unsigned char c, EncodeSet set);
void percent_encode_byte(unsigned char c, EncodeSet set, std::string& out);

}  // namespace talvu::url::detail
