#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/app_config.hpp"

namespace talvu::config {

// Placeholders the two pages carry where the server puts a fresh nonce.
inline constexpr std::string_view kScriptNonceToken = "__TALVU_SCRIPT_NONCE__";
inline constexpr std::string_view kStyleNonceToken = "__TALVU_STYLE_NONCE__";

struct PageResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string header(std::string_view name) const;
};

// Answers one request of the internal scheme: the asset (or "/index.html" for any
// address that names none), decompressed anew, with the content-security policy,
// the script hashes and a fresh style nonce on pages.
PageResponse serve_page(const AppContext& ctx, std::string_view uri,
                        const std::function<std::uint64_t()>& random64);
PageResponse serve_page(const AppContext& ctx, std::string_view uri);

// The content type for a body requested under `path`: known signatures first, then
// the extension.
std::string content_type_for(std::string_view path, std::string_view body);

}  // namespace talvu::config
