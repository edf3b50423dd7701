#pragma once

#include <cstdint>
#include <vector>

namespace talvu::config {

// The product's mark on its tile, as straight (not premultiplied) RGBA pixels, rows
// top to bottom, 4 bytes a pixel: the window icon and the icon files are all drawn
// by this one function, so they cannot drift apart from each other.
std::vector<std::uint8_t> app_icon_rgba(int size);

// The sizes a Linux desktop picks from for window lists, task bars and launchers.
inline constexpr int kWindowIconSizes[] = {16, 24, 32, 48, 64, 128, 256};
// The largest a window list or task bar shows.
inline constexpr int kWindowListIconSize = 48;

}  // namespace talvu::config
