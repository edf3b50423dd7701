#pragma once

// The crash-report endpoint, given as one URL-like text:
//   {scheme}://{public_key}[:{secret}]@{host}[:{port}]/{path}{project_id}
// Envelopes go to {scheme}://{host}[:{port}]/{path}api/{project_id}/envelope/.

#include <optional>
#include <string>
#include <string_view>

namespace talvu::crash {

struct Dsn {
  std::string scheme;      // "http" or "https"
  std::string public_key;
  std::string host;        // as written, brackets kept for an IPv6 literal
  std::string port;        // empty when the text names none
  std::string path;        // empty, or segments each ending in "/"
  std::string project_id;

  // Anything that is not a complete endpoint gives nothing: the client then stays off.
  static std::optional<Dsn> parse(std::string_view text);

  std::string envelope_url() const;
  // The value of the X-Sentry-Auth header; `client` is "name/version".
  std::string auth_header(std::string_view client) const;
};

}  // namespace talvu::crash
