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

// Ids of the visible top-level windows xdotool finds for `match`: { name } or
// { className }, each a regular expression.
export function windowIds({ name, className }) {
  const by = name !== undefined ? ['--name', name] : ['--class', className];
  try {
    return execFileSync('xdotool', ['search', '--onlyvisible', ...by], { stdio: ['ignore', 'pipe', 'ignore'] })
      .toString()
      .trim()
      .split('\n')
      .filter(Boolean);
  } catch {
    return []; // xdotool exits non-zero when nothing matches
  }
}

// Visible top-level windows whose name matches `name` (a regular expression for
// xdotool), each as { id, x, y, width, height }.
export function windows(name) {
  const out = [];
  for (const id of windowIds({ name })) {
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

// The app's main window. A search has come back empty once with the window in
// plain view (right after an editor tab opened), so an empty answer is asked again
// for a moment before it counts.
export function appWindow() {
  for (let tries = 0; tries < 20; tries += 1) {
    const [id] = windowIds({ name: '^Talvu$' });
    if (id) return id;
    Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 50);
  }
  throw new Error('no visible window named Talvu');
}

// Gives the app's window the keyboard. The window manager's focus alone is not
// enough: the first key can reach the window before the web view has taken the
// focus over, so this waits until the page says it holds it, as a user looks at
// the window before typing.
export async function focusApp(app) {
  execFileSync('xdotool', ['windowfocus', '--sync', appWindow()]);
  await app.waitFor('return document.hasFocus()');
}

// Real key presses (xdotool key names) into the app's window.
export async function pressKeys(app, ...keys) {
  await focusApp(app);
  execFileSync('xdotool', ['key', '--clearmodifiers', ...keys]);
}

// Real typing into whatever holds the app's keyboard focus.
export async function typeText(app, text, { delay = 15 } = {}) {
  await focusApp(app);
  execFileSync('xdotool', ['type', '--delay', String(delay), text]);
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

// ---- the page on the screen -------------------------------------------------------

// An element's box in page coordinates, or null when it is not there.
export const rectOf = (app, css) =>
  app.execute(
    `const r = document.querySelector(arguments[0])?.getBoundingClientRect();
     return r ? { x: r.left, y: r.top, width: r.width, height: r.height } : null;`,
    [css],
  );

// Where the page's top left corner is on the screen: the pointer is put on the
// element `css` and the page says where it felt it.
export async function pageOrigin(app, css) {
  const [wid] = xdotool('search', '--onlyvisible', '--name', '^Talvu$').trim().split('\n');
  const geo = xdotool('getwindowgeometry', '--shell', wid);
  const wx = Number(/X=(\d+)/.exec(geo)[1]);
  const wy = Number(/Y=(\d+)/.exec(geo)[1]);
  await app.execute(`window.__pointer = null; addEventListener('mousemove', (e) => { window.__pointer = [e.screenX, e.screenY, e.clientX, e.clientY]; });`);
  const rect = await rectOf(app, css);
  const sx = wx + Math.round(rect.x + rect.width / 2);
  const sy = wy + Math.round(rect.y + rect.height / 2);
  for (let i = 0; i < 20; i++) {
    xdotool('mousemove', sx + (i % 2), sy);
    await sleep(100);
    const p = await app.execute(`return window.__pointer`);
    if (p) return { x: sx + (i % 2) - p[2], y: sy - p[3] };
  }
  throw new Error('the page never felt the pointer');
}

// A real click at a point of a page-coordinate box (its middle unless told).
export async function clickAt(origin, rect, dx = rect.width / 2, dy = rect.height / 2) {
  xdotool('mousemove', Math.round(origin.x + rect.x + dx), Math.round(origin.y + rect.y + dy));
  await sleep(60);
  xdotool('click', 1);
}

// A real click on the middle of the element `css`.
export async function clickElement(app, origin, css) {
  const rect = await rectOf(app, css);
  if (!rect) throw new Error(`${css} is not shown`);
  await clickAt(origin, rect);
}
