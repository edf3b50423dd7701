#pragma once

// The rectangle a child web view covers, in logical pixels from the top left of the
// main window's content. The page sends it as {x, y, width, height} or as an array
// of exactly those four numbers.

#include "core/json_reader.hpp"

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
    auto r = TRY(RecordReader::open(j, "PreviewBounds", {"x", "y", "width", "height"}));
    preview::PreviewBounds b;
    b.x = TRY(r.field<double>(0));
    b.y = TRY(r.field<double>(1));
    b.width = TRY(r.field<double>(2));
    b.height = TRY(r.field<double>(3));
    return b;
  }
};

}  // namespace talvu
