#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvu::config {

// One asset of the built front end, stored as a Brotli stream.
struct EmbeddedAsset {
  const char* path;  // "/index.html", "/assets/index-<hash>.js"
  const unsigned char* data;
  std::size_t size;
};

// The front end as built into the executable, with the content-security hashes of
// its scripts (computed when the program is built).
struct AssetSet {
  std::vector<EmbeddedAsset> entries;
  std::vector<std::string> script_hashes;

  const EmbeddedAsset* find(std::string_view path) const;
  // The decompressed bytes, or nothing when the path is absent or its stream does
  // not decompress.
  std::optional<std::string> get(std::string_view path) const;
  // The script hashes followed by the page's own inline-script hashes (none).
  std::vector<std::string> hashes_for(std::string_view page) const;
};

// Generated at build time from the front end's dist folder.
AssetSet embedded_assets();

// Brotli-decodes a whole stream; nothing on a corrupt or truncated stream.
std::optional<std::string> brotli_decompress(const unsigned char* data, std::size_t size);

}  // namespace talvu::config
