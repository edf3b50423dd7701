/*
 * Turns the endpoint text into its parts and builds from them the two strings an upload needs, the
 * envelope URL and the auth header value. Parsing works from left to right and gives nothing at
 * the first part that does not fit. The builders join the parts without escaping, so they rely on
 * the checks made while parsing.
 */
#include "platform/crash/dsn.hpp"

#include <algorithm>
#include <cctype>

namespace talvu::crash {

namespace {

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

// Characters that would change the meaning of the URL or of the auth header if they
// slipped into a part: white space, controls, and the URL delimiters.
bool clean(std::string_view s) {
  // True for an empty text, so callers that need a value test for that themselves. The unsigned
  // type keeps bytes from 0x80 up from comparing as negative and passing for controls.
  return std::none_of(s.begin(), s.end(), [](unsigned char c) {
    return c <= 0x20 || c == 0x7f || c == '?' || c == '#' || c == '@' || c == ',' || c == '"' || c == '\\';
  });
}

}  // namespace

std::optional<Dsn> Dsn::parse(std::string_view text) {
  Dsn d;
  auto sep = text.find("://");
  if (sep == std::string_view::npos) return std::nullopt;
  d.scheme = std::string(text.substr(0, sep));
  if (d.scheme != "http" && d.scheme != "https") return std::nullopt;
  std::string_view rest = text.substr(sep + 3);

  auto at = rest.find('@');
  auto first_slash = rest.find('/');
  // An '@' after the first '/' belongs to the path, so such a text has no key.
  if (at == std::string_view::npos || (first_slash != std::string_view::npos && at > first_slash)) return std::nullopt;
  std::string_view userinfo = rest.substr(0, at);
  d.public_key = std::string(userinfo.substr(0, userinfo.find(':')));  // a legacy secret after ':' is ignored
  if (d.public_key.empty() || !clean(d.public_key)) return std::nullopt;
  rest.remove_prefix(at + 1);

  auto slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view authority = rest.substr(0, slash);
  std::string_view path = rest.substr(slash + 1);

  std::string_view host = authority;
  std::string_view port;
  // An IPv6 literal has colons of its own, so the port is looked for only after the closing
  // bracket.
  if (authority.starts_with('[')) {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(0, close + 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (!after.starts_with(':')) return std::nullopt;
      port = after.substr(1);
      if (port.empty()) return std::nullopt;
    }
    if (host.size() <= 2) return std::nullopt;
  } else {
    auto colon = authority.find(':');
    if (colon != std::string_view::npos) {
      host = authority.substr(0, colon);
      port = authority.substr(colon + 1);
      if (port.empty()) return std::nullopt;
    }
  }
  if (host.empty() || !clean(host) || host.find('/') != std::string_view::npos) return std::nullopt;
  if (!port.empty()) {
    // The length test comes before stoi, which then sees 99999 at most and cannot overflow. "0"
    // and "65536" are both refused.
    if (!all_digits(port) || port.size() > 5 || std::stoi(std::string(port)) == 0 ||
        std::stoi(std::string(port)) > 65535)
      return std::nullopt;
  }
  d.host = std::string(host);
  d.port = std::string(port);

  // The last segment is the project and the rest, with its final slash, the prefix: "a/b/42" gives
  // "a/b/" and "42", and "42" alone an empty prefix.
  auto last = path.rfind('/');
  std::string_view project = last == std::string_view::npos ? path : path.substr(last + 1);
  std::string_view prefix = last == std::string_view::npos ? std::string_view{} : path.substr(0, last + 1);
  if (project.empty() || !clean(project) || !clean(prefix)) return std::nullopt;
  if (prefix.find("//") != std::string_view::npos || prefix.starts_with('/')) return std::nullopt;
  d.project_id = std::string(project);
  d.path = std::string(prefix);
  return d;
}

std::string Dsn::envelope_url() const {
  std::string url = scheme + "://" + host;
  if (!port.empty()) url += ":" + port;
  // The prefix is empty or ends in a slash, so none is added after it: "a/b/" and "42" give
  // "/a/b/api/42/envelope/".
  url += "/" + path + "api/" + project_id + "/envelope/";
  return url;
}

std::string Dsn::auth_header(std::string_view client) const {
  std::string h = "Sentry sentry_version=7, sentry_key=" + public_key + ", sentry_client=";
  h.append(client);
  return h;
}

}  // namespace talvu::crash
