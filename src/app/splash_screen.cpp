#include "app/splash_screen.hpp"

#include <algorithm>
#include <cmath>

namespace talvu::app {

namespace {

constexpr double kBackground[] = {8 / 255.0, 8 / 255.0, 10 / 255.0};
constexpr double kAccent[] = {196 / 255.0, 168 / 255.0, 130 / 255.0};
constexpr double kLogo[] = {0x5a / 255.0, 0x58 / 255.0, 0x54 / 255.0};

// The glow layer reaches this far beyond each edge of the window.
constexpr double kGlowOutset = 40;
// The logo's box on screen and the units its shapes are drawn in.
constexpr double kLogoWidth = 180, kLogoHeight = 46;
constexpr double kLogoUnitsWidth = 1024, kLogoUnitsHeight = 258;
constexpr double kPulseSeconds = 2;

// Progress through the "ease-in-out" timing curve, a cubic Bézier from (0,0) to (1,1)
// with control points (0.42,0) and (0.58,1): the curve's y where its x is `x`.
double ease_in_out(double x) {
  constexpr double x1 = 0.42, x2 = 0.58, y1 = 0, y2 = 1;
  auto at = [](double t, double a, double b) {
    double u = 1 - t;
    return 3 * u * u * t * a + 3 * u * t * t * b + t * t * t;
  };
  // x grows with t on this curve: halve the interval until it is tight.
  double lo = 0, hi = 1, t = x;
  for (int i = 0; i < 30; ++i) {
    t = (lo + hi) / 2;
    (at(t, x1, x2) < x ? lo : hi) = t;
  }
  return at(t, y1, y2);
}

// The logo in its own units: the mark (a diamond with a diamond-shaped hole, filled)
// and the letters (strokes 30 units wide with round joins).
void logo_mark(cairo_t* cr) {
  cairo_move_to(cr, 129, 8);
  cairo_line_to(cr, 250, 129);
  cairo_line_to(cr, 129, 250);
  cairo_line_to(cr, 8, 129);
  cairo_close_path(cr);
  cairo_move_to(cr, 129, 74);
  cairo_line_to(cr, 74, 129);
  cairo_line_to(cr, 129, 184);
  cairo_line_to(cr, 184, 129);
  cairo_close_path(cr);
}

void logo_letters(cairo_t* cr) {
  // T
  cairo_move_to(cr, 330, 64);
  cairo_line_to(cr, 446, 64);
  cairo_move_to(cr, 388, 64);
  cairo_line_to(cr, 388, 194);
  // A
  cairo_move_to(cr, 470, 194);
  cairo_line_to(cr, 525, 64);
  cairo_line_to(cr, 580, 194);
  cairo_move_to(cr, 492, 146);
  cairo_line_to(cr, 558, 146);
  // L
  cairo_move_to(cr, 616, 64);
  cairo_line_to(cr, 616, 194);
  cairo_line_to(cr, 706, 194);
  // V
  cairo_move_to(cr, 734, 64);
  cairo_line_to(cr, 790, 194);
  cairo_line_to(cr, 846, 64);
  // U
  cairo_move_to(cr, 880, 64);
  cairo_line_to(cr, 880, 146);
  cairo_curve_to(cr, 880, 176, 902, 194, 935, 194);
  cairo_curve_to(cr, 968, 194, 990, 176, 990, 146);
  cairo_line_to(cr, 990, 64);
}

}  // namespace

double splash_logo_opacity(double seconds) {
  double phase = std::fmod(std::max(seconds, 0.0), kPulseSeconds) / kPulseSeconds;
  if (phase < 0.5) return 1 - 0.5 * ease_in_out(phase * 2);
  return 0.5 + 0.5 * ease_in_out(phase * 2 - 1);
}

void paint_splash(cairo_t* cr, int width, int height, double seconds) {
  cairo_save(cr);
  cairo_set_source_rgb(cr, kBackground[0], kBackground[1], kBackground[2]);
  cairo_paint(cr);

  // The glow: an ellipse centred on the top middle of a layer 40 px larger than the
  // window on every side, 140% of the layer's width and 90% of its height across,
  // the accent colour at 12% at its centre, 6% at 40% of the way out, gone at 80%.
  double layer_w = width + 2 * kGlowOutset, layer_h = height + 2 * kGlowOutset;
  double rx = 1.4 * layer_w, ry = 0.9 * layer_h;
  cairo_save(cr);
  cairo_translate(cr, width / 2.0, -kGlowOutset);
  cairo_scale(cr, rx, ry);
  cairo_pattern_t* glow = cairo_pattern_create_radial(0, 0, 0, 0, 0, 1);
  cairo_pattern_add_color_stop_rgba(glow, 0.0, kAccent[0], kAccent[1], kAccent[2], 0.12);
  cairo_pattern_add_color_stop_rgba(glow, 0.4, kAccent[0], kAccent[1], kAccent[2], 0.06);
  cairo_pattern_add_color_stop_rgba(glow, 0.8, kAccent[0], kAccent[1], kAccent[2], 0.0);
  cairo_set_source(cr, glow);
  cairo_paint(cr);
  cairo_pattern_destroy(glow);
  cairo_restore(cr);

  // The logo, centred, its units fitted into its box keeping their proportions.
  double scale = std::min(kLogoWidth / kLogoUnitsWidth, kLogoHeight / kLogoUnitsHeight);
  double x = (width - kLogoWidth) / 2 + (kLogoWidth - kLogoUnitsWidth * scale) / 2;
  double y = (height - kLogoHeight) / 2 + (kLogoHeight - kLogoUnitsHeight * scale) / 2;
  // Drawn as one layer and laid on at the pulse's opacity: the letters' strokes meet,
  // and where they do the colour must not darken.
  cairo_rectangle(cr, std::floor(x) - 1, std::floor(y) - 1, kLogoWidth + 2, kLogoHeight + 2);
  cairo_clip(cr);
  cairo_push_group(cr);
  cairo_translate(cr, x, y);
  cairo_scale(cr, scale, scale);
  cairo_set_source_rgb(cr, kLogo[0], kLogo[1], kLogo[2]);
  logo_mark(cr);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_fill(cr);
  logo_letters(cr);
  cairo_set_line_width(cr, 30);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_stroke(cr);
  cairo_pop_group_to_source(cr);
  cairo_paint_with_alpha(cr, splash_logo_opacity(seconds));
  cairo_restore(cr);
}

}  // namespace talvu::app
