#pragma once

// Which addresses the academy web view may open, and the script it injects.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvu::academy {

// The maker's site and its www subdomain.
std::vector<std::string> allowed_hosts();

// True when `url` parses as an absolute URL with the scheme "https" whose host is one
// of `hosts` or a subdomain of one. Port, user information, path, query and fragment
// play no part.
bool is_allowed_origin(std::string_view url, const std::vector<std::string>& hosts);

// The text of a script function `(location, hosts) => boolean` that makes the same
// test in the page, on `location.protocol` and `location.hostname`.
std::string origin_check_js();

// Runs at document start on every page of the view: marks the page with
// `__talvu_academy`, then runs the caller's session script, but only on pages of
// the allowed hosts, since the view follows links and redirects to anywhere.
std::string init_script(const std::optional<std::string>& session_js, const std::vector<std::string>& hosts);

}  // namespace talvu::academy
