/*
 * Decides which hosts the academy view accepts, once in C++ before a navigation and once in a
 * script inside the loaded page. Both apply the same rule, so a change to one has to be made in
 * the other.
 */
#include "academy/origins.hpp"

#include "config/app_config.hpp"
#include "core/json.hpp"
#include "platform/url/url.hpp"

namespace talvu::academy {

std::vector<std::string> allowed_hosts() {
  std::string maker = config::service_hosts().maker_site;
  return {maker, "www." + maker};
}

bool is_allowed_origin(std::string_view url, const std::vector<std::string>& hosts) {
  auto parsed = url::parse(url);
  if (!parsed.ok() || parsed->scheme() != "https") return false;
  auto host = parsed->host();
  if (!host || host->empty()) return false;
  for (const auto& allowed : hosts) {
    if (*host == allowed) return true;
    // With "a.dev" allowed, "x.a.dev" has a dot at index 7 - 5 - 1 = 1 and passes; "xa.dev" has
    // "x" at index 0 and is refused.
    if (host->size() > allowed.size() && host->ends_with(allowed) && (*host)[host->size() - allowed.size() - 1] == '.')
      return true;
  }
  return false;
}

std::string origin_check_js() {
  return "function (l, hosts) {\n"
         "    var h = String(l.hostname).toLowerCase();\n"
         "    return l.protocol === \"https:\" && hosts.some(function (e) {\n"
         "      return h === e || (h.length > e.length && h.slice(-(e.length + 1)) === \".\" + e);\n"
         "    });\n"
         "  }";
}

std::string init_script(const std::optional<std::string>& session_js, const std::vector<std::string>& hosts) {
  std::string out = "(function () {\n  window.__talvu_academy = true;\n";
  // The hosts go in as JSON, which reads as an array literal in the script. Returning here skips
  // the session script but leaves the mark set.
  out += "  if (!(" + origin_check_js() + ")(window.location, " + dump_json(json(hosts)) + ")) return;\n";
  out += "  " + session_js.value_or("") + "\n";
  out += "})();";
  return out;
}

}  // namespace talvu::academy
