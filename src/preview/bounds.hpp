#pragma once

// The rectangle a child web view covers, in logical pixels from the top left of the
// main window's content. The page sends it as {x, y, width, height} or as an array
// of exactly those four numbers.

#include "core/json_reader.hpp"
#include "platform/webview/child_view.hpp"

namespace talvu::preview {

struct PreviewBounds {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

}  // namespace talvu::preview

namespace talvu {

template <>
struct JsonReader<preview::PreviewBounds> {
  static std::string expected() { return "struct PreviewBounds"; }
  static Result<preview::PreviewBounds> read(const json& j) {
    auto b = TRY(webview::read_bounds(j, "PreviewBounds"));
    return preview::PreviewBounds{b.x, b.y, b.width, b.height};
  }
};

}  // namespace talvu
