#include "config/app_icon.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using talvu::config::app_icon_rgba;

struct Pixel {
  int r, g, b, a;
};

Pixel at(const std::vector<std::uint8_t>& px, int size, int x, int y) {
  const auto* p = &px[(static_cast<std::size_t>(y) * size + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

TEST(AppIcon, MarkOnTheDarkTileWithRoundedCorners) {
  for (int size : talvu::config::kWindowIconSizes) {
    SCOPED_TRACE(size);
    auto px = app_icon_rgba(size);
    ASSERT_EQ(px.size(), static_cast<std::size_t>(size) * size * 4);
    // The corners are outside the rounded tile.
    EXPECT_EQ(at(px, size, 0, 0).a, 0);
    EXPECT_EQ(at(px, size, size - 1, size - 1).a, 0);
    // The centre of the mark is the accent; the edge of the tile is the page colour.
    Pixel centre = at(px, size, size / 2, size / 2);
    EXPECT_EQ(centre.a, 255);
    EXPECT_NEAR(centre.r, 196, 8);
    EXPECT_NEAR(centre.g, 168, 8);
    EXPECT_NEAR(centre.b, 130, 8);
    Pixel edge = at(px, size, size / 2, 0);
    EXPECT_EQ(edge.a, 255);
    EXPECT_LE(edge.r + edge.g + edge.b, 40);
  }
  // The ring of the mark is light, between the centre and the tile.
  auto px = app_icon_rgba(256);
  Pixel ring = at(px, 256, 128, 128 - 70);
  EXPECT_GT(ring.r + ring.g + ring.b, 600);
  EXPECT_TRUE(app_icon_rgba(0).empty());
}

// The icon files shipped for the desktop are drawn by the same function.
TEST(AppIcon, FilesMatchTheDrawing) {
  const std::string dir = std::string(TALVU_SOURCE_DIR) + "/config/icons/";
  for (auto [file, size] : {std::pair{"32x32.png", 32}, {"128x128.png", 128}, {"128x128@2x.png", 256}}) {
    SCOPED_TRACE(file);
    GError* error = nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file((dir + file).c_str(), &error);
    ASSERT_NE(pixbuf, nullptr) << (error ? error->message : "");
    ASSERT_EQ(gdk_pixbuf_get_width(pixbuf), size);
    ASSERT_EQ(gdk_pixbuf_get_height(pixbuf), size);
    ASSERT_TRUE(gdk_pixbuf_get_has_alpha(pixbuf));
    auto expected = app_icon_rgba(size);
    const guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    int stride = gdk_pixbuf_get_rowstride(pixbuf);
    int differing = 0;
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x)
        for (int c = 0; c < 4; ++c) {
          int want = expected[(static_cast<std::size_t>(y) * size + x) * 4 + c];
          int got = pixels[y * stride + x * 4 + c];
          // Fully transparent pixels may carry any colour.
          if (c < 3 && expected[(static_cast<std::size_t>(y) * size + x) * 4 + 3] == 0) continue;
          if (std::abs(want - got) > 2) ++differing;
        }
    EXPECT_EQ(differing, 0) << "regenerate the icon files from app_icon_rgba";
    g_object_unref(pixbuf);
  }
}

}  // namespace
