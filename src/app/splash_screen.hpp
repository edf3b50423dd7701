#pragma once

#include <cairo.h>

namespace talvu::app {

// The start-up splash, drawn by the program itself so that it shows as soon as its
// window maps, without a web process of its own: the page background, the warm glow
// from the top edge and the logo pulsing every two seconds, as the splash page draws
// them. `seconds` is the time since the splash appeared.
void paint_splash(cairo_t* cr, int width, int height, double seconds);

// The logo's opacity `seconds` into its pulse: 1, down to 0.5 at one second, back to
// 1 at two, eased in and out on each half.
double splash_logo_opacity(double seconds);

}  // namespace talvu::app
