#include "config/app_icon.hpp"

#include <algorithm>
#include <cmath>

namespace talvu::config {

namespace {

struct Rgb {
  double r, g, b;
};

// The colours of the dark theme: the page background as the tile, the primary text
// colour for the mark's ring and the accent for its centre.
constexpr Rgb kTile{8, 8, 10};
constexpr Rgb kRing{236, 232, 225};
constexpr Rgb kCentre{196, 168, 130};

// Shapes in the unit square: the tile's rounded corners (radius 114 of 512, as the
// page's icon tile) and the mark, a diamond with a diamond-shaped centre (the logo's
// 258-unit mark, scaled into the tile with a margin).
constexpr double kCornerRadius = 114.0 / 512.0;
constexpr double kMarkHalf = 0.34;                 // centre to a point of the outer diamond
constexpr double kHoleHalf = kMarkHalf * 55 / 121;  // the logo's inner diamond
constexpr double kGap = 0.035;                      // between the ring and the centre

bool inside_tile(double x, double y) {
  double cx = std::clamp(x, kCornerRadius, 1 - kCornerRadius);
  double cy = std::clamp(y, kCornerRadius, 1 - kCornerRadius);
  double dx = x - cx, dy = y - cy;
  return dx * dx + dy * dy <= kCornerRadius * kCornerRadius;
}

// Which colour a point of the unit square has; nullptr outside the tile.
const Rgb* colour_at(double x, double y) {
  if (!inside_tile(x, y)) return nullptr;
  double d = std::abs(x - 0.5) + std::abs(y - 0.5);
  if (d <= kHoleHalf) return &kCentre;
  if (d >= kHoleHalf + kGap && d <= kMarkHalf) return &kRing;
  return &kTile;
}

}  // namespace

std::vector<std::uint8_t> app_icon_rgba(int size) {
  if (size <= 0) return {};
  std::vector<std::uint8_t> out(static_cast<std::size_t>(size) * size * 4);
  // Each pixel averages a grid of samples, which smooths the diagonal edges.
  constexpr int kSamples = 8;
  for (int py = 0; py < size; ++py)
    for (int px = 0; px < size; ++px) {
      double r = 0, g = 0, b = 0;
      int covered = 0;
      for (int sy = 0; sy < kSamples; ++sy)
        for (int sx = 0; sx < kSamples; ++sx) {
          double x = (px + (sx + 0.5) / kSamples) / size;
          double y = (py + (sy + 0.5) / kSamples) / size;
          const Rgb* c = colour_at(x, y);
          if (!c) continue;
          r += c->r, g += c->g, b += c->b;
          ++covered;
        }
      std::uint8_t* p = &out[(static_cast<std::size_t>(py) * size + px) * 4];
      if (covered == 0) continue;  // fully transparent
      p[0] = static_cast<std::uint8_t>(std::lround(r / covered));
      p[1] = static_cast<std::uint8_t>(std::lround(g / covered));
      p[2] = static_cast<std::uint8_t>(std::lround(b / covered));
      p[3] = static_cast<std::uint8_t>(std::lround(255.0 * covered / (kSamples * kSamples)));
    }
  return out;
}

}  // namespace talvu::config
