#pragma once

// The rectangle a child web view covers, in logical pixels from the top left of the
// main window's content. The page sends it as {x, y, width, height} or as an array
// of exactly those four numbers.

#include <cmath>
#include <string>

#include "core/json_reader.hpp"
#include "core/child_view.hpp"

namespace talvu::preview {

struct PreviewBounds {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// The toolkit takes whole pixels as int, and the windowing system nothing past
// 32767; anything outside is refused here rather than wrapped into a negative size.
inline constexpr double kMaxPreviewCoordinate = 32767;

inline Result<PreviewBounds> check_bounds(const PreviewBounds& b) {
  const std::pair<const char*, double> fields[] = {{"x", b.x}, {"y", b.y}, {"width", b.width}, {"height", b.height}};
  for (const auto& [name, value] : fields) {
    const bool size = name[0] == 'w' || name[0] == 'h';
    const double low = size ? 0 : -kMaxPreviewCoordinate;
    if (!std::isfinite(value) || value < low || value > kMaxPreviewCoordinate) {
      std::string shown = std::isfinite(value) ? dump_json(Json(value)) : std::string("not a finite number");
      return err("invalid preview bounds: " + std::string(name) + " " + shown + " is outside " +
                 (size ? std::string("0") : std::string("-32767")) + " to 32767");
    }
  }
  return b;
}

}  // namespace talvu::preview

namespace talvu {

template <>
struct JsonReader<preview::PreviewBounds> {
  static std::string expected() { return "struct PreviewBounds"; }
  static Result<preview::PreviewBounds> read(const json& j) {
    auto b = TRY(read_view_bounds(j, "PreviewBounds"));
    return preview::check_bounds({b.x, b.y, b.width, b.height});
  }
};

}  // namespace talvu
