// The accent glows of the page, drawn once per size onto canvases of their own. As
// CSS gradients they were painted again, pixel by pixel, for every frame anything
// over them drew: a terminal's flood repainted three of them thirty times a second.
// Drawing from a finished picture instead costs a fraction of that.

/** An elliptic radial gradient in the accent colour. */
export interface Glow {
  /** Its centre, in CSS pixels from the top left of the box. */
  cx: number;
  cy: number;
  /** Radii of the ellipse the stops are measured along, in CSS pixels. */
  rx: number;
  ry: number;
  /** Alpha of the accent colour at each offset (0..1 along the radii). */
  stops: ReadonlyArray<readonly [offset: number, alpha: number]>;
}

const ACCENT = '196, 168, 130';

/** Every glow of the page lights its box from the top middle. */
const fromTopMiddle = (width: number, rx: number, ry: number, stops: Glow['stops']): Glow => ({
  cx: width / 2,
  cy: 0,
  rx,
  ry,
  stops,
});

/**
 * The warm light from the top of the page: an ellipse of 140 % by 90 % of its box
 * from the top middle, fading from alpha 0.14 to nothing at its edge.
 */
export function pageGlow(width: number, height: number): Glow {
  return fromTopMiddle(width, 1.4 * width, 0.9 * height, [
    [0, 0.14],
    [0.15, 0.11],
    [0.3, 0.08],
    [0.5, 0.05],
    [0.7, 0.02],
    [1, 0],
  ]);
}

/**
 * The terminal area's glow: an ellipse of 120 % by 80 % of the box, alpha 0.08 at the
 * top middle, 0.03 at 40 % and nothing from 70 %.
 */
export function terminalAreaGlow(width: number, height: number): Glow {
  return fromTopMiddle(width, 1.2 * width, 0.8 * height, [
    [0, 0.08],
    [0.4, 0.03],
    [0.7, 0],
  ]);
}

/**
 * The terminal view's glow: an ellipse from the top middle through the farthest
 * corner, shaped as the box's half width to its height (a gradient's default
 * size), from #c4a88214 through #c4a88208 at 40 % to nothing at 70 %.
 */
export function terminalViewGlow(width: number, height: number): Glow {
  return fromTopMiddle(width, Math.SQRT2 * (width / 2), Math.SQRT2 * height, [
    [0, 0x14 / 255],
    [0.4, 0x08 / 255],
    [0.7, 0],
  ]);
}

/**
 * Paints the glows, one over the other, on a cleared canvas of `width` x `height`
 * CSS pixels drawn at `scale` canvas pixels each.
 */
export function paintGlows(
  ctx: CanvasRenderingContext2D,
  width: number,
  height: number,
  scale: number,
  glows: Glow[],
): void {
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.clearRect(0, 0, ctx.canvas.width, ctx.canvas.height);
  for (const glow of glows) {
    if (glow.rx <= 0 || glow.ry <= 0) continue;
    // A circle of radius ry, stretched sideways into the ellipse.
    const stretch = glow.rx / glow.ry;
    ctx.setTransform(scale * stretch, 0, 0, scale, scale * glow.cx, scale * glow.cy);
    const gradient = ctx.createRadialGradient(0, 0, 0, 0, 0, glow.ry);
    // The colour stays the accent as it fades, as a gradient to "transparent" does.
    for (const [offset, alpha] of glow.stops) gradient.addColorStop(offset, `rgba(${ACCENT}, ${alpha})`);
    ctx.fillStyle = gradient;
    ctx.fillRect(-glow.cx / stretch, -glow.cy, width / stretch, height);
  }
  ctx.setTransform(1, 0, 0, 1, 0, 0);
}
