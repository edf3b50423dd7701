// Looking at the X display the way a user does: screenshots of the whole screen, the
// app's windows by name, and real pointer and keyboard input through xdotool.
import { execFile, execFileSync } from 'node:child_process';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The whole screen as 8-bit RGB, taken now. Resolves to { at, data } where `at` is
// when the grab was started (performance.now()).
export function grabScreen() {
  const at = performance.now();
  return new Promise((resolve, reject) => {
    execFile(
      'import',
      ['-silent', '-window', 'root', '-depth', '8', 'rgb:-'],
      { encoding: 'buffer', maxBuffer: 64 * 1024 * 1024 },
      (error, stdout) => (error ? reject(error) : resolve({ at, data: stdout })),
    );
  });
}

export function screenSize() {
  const m = execFileSync('xdotool', ['getdisplaygeometry']).toString().trim().split(/\s+/).map(Number);
  return { width: m[0], height: m[1] };
}

export function saveScreenshot(file) {
  execFileSync('import', ['-silent', '-window', 'root', file]);
}

// Visible top-level windows whose name matches `name` (a regular expression for
// xdotool), each as { id, x, y, width, height }.
export function windows(name) {
  let ids;
  try {
    ids = execFileSync('xdotool', ['search', '--onlyvisible', '--name', name], { stdio: ['ignore', 'pipe', 'ignore'] })
      .toString()
      .trim()
      .split('\n')
      .filter(Boolean);
  } catch {
    return [];
  }
  const out = [];
  for (const id of ids) {
    try {
      const geo = execFileSync('xdotool', ['getwindowgeometry', '--shell', id], { stdio: ['ignore', 'pipe', 'ignore'] }).toString();
      const v = Object.fromEntries(geo.trim().split('\n').map((l) => l.split('=')));
      const w = { id, x: Number(v.X), y: Number(v.Y), width: Number(v.WIDTH), height: Number(v.HEIGHT) };
      if (w.width > 1 && w.height > 1) out.push(w);
    } catch {
      // closed between the search and this look
    }
  }
  return out;
}

// Figures of a rectangle of a grabbed screen: mean brightness (0..1), how many pixels
// are brighter than 0.4 and than 0.6, and how many distinct colours it holds (counted
// up to `maxColours`).
export function regionStats(shot, size, rect, maxColours = 64) {
  const x0 = Math.max(0, rect.x);
  const y0 = Math.max(0, rect.y);
  const x1 = Math.min(size.width, rect.x + rect.width);
  const y1 = Math.min(size.height, rect.y + rect.height);
  let sum = 0;
  let grey = 0;
  let light = 0;
  let n = 0;
  const colours = new Set();
  for (let y = y0; y < y1; y++) {
    for (let x = x0; x < x1; x++) {
      const i = (y * size.width + x) * 3;
      const r = shot[i];
      const g = shot[i + 1];
      const b = shot[i + 2];
      const v = (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255;
      sum += v;
      if (v > 0.4) grey++;
      if (v > 0.6) light++;
      if (colours.size < maxColours) colours.add((r << 16) | (g << 8) | b);
      n++;
    }
  }
  return { mean: n ? sum / n : 0, pixels: n, above40: grey, above60: light, colours: colours.size };
}

export function xdotool(...args) {
  return execFileSync('xdotool', args.map(String)).toString();
}

// Waits until `fn` gives a truthy value; throws with `what` after `timeout` ms.
export async function until(fn, what, { timeout = 15000, every = 100 } = {}) {
  const end = Date.now() + timeout;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(every);
  }
}
