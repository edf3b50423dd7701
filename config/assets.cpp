/*
 * Finds front-end files built into the executable and unpacks them. get() looks the path up by
 * exact comparison and runs the entry's Brotli data through brotli_decompress() on every call, so
 * nothing is cached and the caller owns the returned string.
 */
#include "config/assets.hpp"

#include <brotli/decode.h>

namespace talvu::config {

const EmbeddedAsset* AssetSet::find(std::string_view path) const {
  for (const auto& e : entries)
    if (path == e.path) return &e;
  return nullptr;
}

std::optional<std::string> AssetSet::get(std::string_view path) const {
  const EmbeddedAsset* e = find(path);
  if (!e) return std::nullopt;
  return brotli_decompress(e->data, e->size);
}

std::vector<std::string> AssetSet::hashes_for(std::string_view) const { return script_hashes; }

std::optional<std::string> brotli_decompress(const unsigned char* data, std::size_t size) {
  BrotliDecoderState* st = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!st) return std::nullopt;
  std::string out;
  // Only a first guess at the unpacked size; the string still grows as 64 KiB pieces are appended.
  out.reserve(size * 4);
  const uint8_t* next_in = data;
  size_t avail_in = size;
  uint8_t buf[65536];
  BrotliDecoderResult r;
  do {
    uint8_t* next_out = buf;
    size_t avail_out = sizeof buf;
    r = BrotliDecoderDecompressStream(st, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.append(reinterpret_cast<char*>(buf), sizeof buf - avail_out);
  } while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
  BrotliDecoderDestroyInstance(st);
  // All input was handed over at once, so a truncated stream stops the loop by asking for more and
  // ends here, its partial output dropped.
  if (r != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
  return out;
}

}  // namespace talvu::config
