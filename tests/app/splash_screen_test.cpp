#include "app/splash_screen.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace talvu::app {
namespace {

TEST(SplashScreen, LogoPulsesBetweenFullAndHalfEveryTwoSeconds) {
  struct Case {
    double seconds;
    double opacity;
  };
  const Case cases[] = {{0, 1},    {0.5, 0.75}, {1, 0.5},    {1.5, 0.75}, {2, 1},
                        {3, 0.5},  {-1, 1},     {0.25, 0.9}, {1.75, 0.9}};
  for (const Case& c : cases) {
    if (c.opacity == 0.9) {
      // A quarter of the way through a half the eased curve has moved less than a
      // linear one would have: slow at the ends.
      EXPECT_GT(splash_logo_opacity(c.seconds), 0.875) << c.seconds;
      EXPECT_LT(splash_logo_opacity(c.seconds), 1.0) << c.seconds;
    } else {
      EXPECT_NEAR(splash_logo_opacity(c.seconds), c.opacity, 1e-6) << c.seconds;
    }
  }
}

struct Pixel {
  int r, g, b;
};

Pixel pixel_at(cairo_surface_t* s, int x, int y) {
  cairo_surface_flush(s);
  const unsigned char* row = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s);
  std::uint32_t v = reinterpret_cast<const std::uint32_t*>(row)[x];
  return {static_cast<int>((v >> 16) & 0xff), static_cast<int>((v >> 8) & 0xff), static_cast<int>(v & 0xff)};
}

TEST(SplashScreen, DarkWithAWarmGlowAtTheTopAndTheLogoInTheMiddle) {
  constexpr int kW = 420, kH = 260;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kW, kH);
  cairo_t* cr = cairo_create(s);
  paint_splash(cr, kW, kH, 0);
  cairo_destroy(cr);

  // The glow is brightest at the top middle, warm (red above blue), and fades
  // towards the bottom to nearly the page background #08080a.
  Pixel top = pixel_at(s, kW / 2, 0);
  Pixel bottom = pixel_at(s, 2, kH - 1);
  EXPECT_GT(top.r, 20);
  EXPECT_GT(top.r, top.b);
  EXPECT_LT(bottom.r, 16);
  EXPECT_LT(bottom.b, 16);
  EXPECT_GT(top.r, bottom.r);

  // The logo is 180 x 46 px, centred: the mark's filled ring at its left end is the
  // logo colour #5a5854, its hole shows the background, and the stem of the "T"
  // is drawn.
  double scale = 180.0 / 1024;
  int left = (kW - 180) / 2, y0 = (kH - 46) / 2;
  auto at = [&](double ux, double uy) { return pixel_at(s, left + static_cast<int>(ux * scale), y0 + static_cast<int>(uy * scale + 0.3)); };
  Pixel ring = at(40, 129);
  EXPECT_NEAR(ring.r, 0x5a, 3);
  EXPECT_NEAR(ring.g, 0x58, 3);
  EXPECT_NEAR(ring.b, 0x54, 3);
  EXPECT_LT(at(129, 129).r, 40);
  EXPECT_NEAR(at(388, 150).r, 0x5a, 3);
  // Between the mark and the letters there is nothing but the glow.
  EXPECT_LT(at(290, 129).r, 40);
  cairo_surface_destroy(s);
}

TEST(SplashScreen, HalfwayThroughThePulseTheLogoIsDimmer) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 420, 260);
  cairo_t* cr = cairo_create(s);
  paint_splash(cr, 420, 260, 1.0);
  cairo_destroy(cr);
  Pixel ring = pixel_at(s, (420 - 180) / 2 + static_cast<int>(40 * 180.0 / 1024), (260 - 46) / 2 + static_cast<int>(129 * 180.0 / 1024));
  EXPECT_GT(ring.r, 40);
  EXPECT_LT(ring.r, 60);
  cairo_surface_destroy(s);
}

}  // namespace
}  // namespace talvu::app
