#!/usr/bin/env node
// The code editor with a 1 MiB source file in the real app: the time from choosing
// the file in the file search to its first lines drawn (measured in the page, from
// the click to the frame that shows them), and the time from a key press to its
// character on the screen while typing at the end of that file. Keys are pressed
// through the X server and timed to the change of their pixels on the X screen by
// bench/key_to_screen; the page times the same keys from its key event to the DOM
// change and to the frame, which tells the page's own work from the drawing.
//
// usage: TALVU_BINARY=build-rel/src/app/talvu xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- node bench/editor_typing.mjs [keys]
import { execFileSync } from 'node:child_process';
import { existsSync, readdirSync, readFileSync, realpathSync, writeFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import path from 'node:path';

import { makeGitProject, makeProfile, present, signIn, startAuthStub } from '../tests/e2e/session.mjs';
import { App, appProcessesIn } from '../tests/e2e/webdriver.mjs';

import { describeMachine } from './machine.mjs';

const OPEN_BUDGET_MS = 300;
const KEY_BUDGET_MS = 16;
const OPENS = 5;
// The X key timer, built with the benchmarks beside the app.
const KEY_TO_SCREEN =
  process.env.KEY_TO_SCREEN ?? path.join(path.dirname(path.dirname(process.env.TALVU_BINARY ?? '')), '..', 'bench', 'key_to_screen');
const KEYS = Number(process.argv[2] ?? 60);
const SIZE = Number(process.env.BENCH_SIZE ?? 1024 * 1024);
// BENCH_EXT=txt measures the same text without a language mode.
const EXT = process.env.BENCH_EXT ?? 'ts';

// A TypeScript file of ordinary lines, exactly 1 MiB (the largest file the editor opens).
function sourceOf(size) {
  const lines = [];
  let n = 0;
  let total = 0;
  while (total < size) {
    const line =
      n % 5 === 0
        ? `// section ${n}: helpers for the record kind ${n}`
        : `export function item${n}(value: number, name: string): string { return name + String(value * ${n}); }`;
    lines.push(line);
    total += line.length + 1;
    n++;
  }
  const text = lines.join('\n') + '\n';
  return text.slice(0, size - 1) + '\n';
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const pct = (xs, p) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * p))];
const fmt = (ms) => `${ms.toFixed(1)} ms`;

// In the page: click the search entry of the file, resolve with the time until the
// frame that first holds its first line in the editor has been painted, and when
// the text reached the page's DOM on the way. The line is looked for at the start
// of each frame (before the frame's own drawing), so a line found there is drawn
// in that frame; the first timer set then fires once it is painted, before any
// timer the page sets later in that frame (the editor's language mode follows the
// first frame of a long file that way).
const OPEN_SCRIPT = `
  const done = arguments[arguments.length - 1];
  const first = arguments[0];
  const item = document.querySelector('[data-testid="file-search-item"][data-path$="/big.${EXT}"]');
  let inDom = -1;
  const seen = new MutationObserver(() => {
    const line = document.querySelector('.cm-content .cm-line');
    if (line && line.textContent === first && inDom < 0) { inDom = performance.now() - t0; seen.disconnect(); }
  });
  seen.observe(document.body, { childList: true, subtree: true });
  const t0 = performance.now();
  item.click();
  const afterThisFrame = (fn) => setTimeout(fn, 0);
  const poll = () => {
    const line = document.querySelector('.cm-content .cm-line');
    if (line && line.textContent === first) afterThisFrame(() => { seen.disconnect(); done({ drawn: performance.now() - t0, inDom }); });
    else requestAnimationFrame(poll);
  };
  requestAnimationFrame(poll);`;

// In the page: the time to read the file through the bridge, as the editor does.
const READ_SCRIPT = `
  const done = arguments[arguments.length - 1];
  const t0 = performance.now();
  window.__TALVU__.invoke('read_file', { path: arguments[0] }).then((text) => done(text.length > 0 ? performance.now() - t0 : -1), () => done(-1));`;

// In the page: record, for each key press in an element, the time from the key
// event to its text changing in the page, to the start of the frame after that,
// and to the moment after that frame was painted.
const KEY_PROBE = `
  const el = document.querySelector(arguments[0]);
  const probe = { dom: [], frame: [], painted: [] };
  window.__keyProbe = probe;
  let pending = null;
  el.addEventListener('keydown', (e) => { if (e.key.length === 1) pending = e.timeStamp; }, true);
  const changed = () => {
    if (pending === null) return;
    const t0 = pending;
    pending = null;
    probe.dom.push(performance.now() - t0);
    requestAnimationFrame(() => {
      probe.frame.push(performance.now() - t0);
      const c = new MessageChannel();
      c.port1.onmessage = () => probe.painted.push(performance.now() - t0);
      c.port2.postMessage(0);
    });
  };
  if (el.isContentEditable) new MutationObserver(changed).observe(el, { childList: true, subtree: true, characterData: true });
  else el.addEventListener('input', changed);`;

// CPU time so far of every thread of the app's processes (the app and the web
// engine's helpers), in ms, keyed by process and thread name.
function threadTimes(app) {
  const tick = 10; // ms per clock tick (USER_HZ 100)
  const out = new Map();
  for (const pid of appProcessesIn(app.appHome, realpathSync(app.binary))) {
    let proc;
    try {
      proc = readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
    } catch {
      continue;
    }
    let tasks = [];
    try {
      tasks = readdirSync(`/proc/${pid}/task`);
    } catch {}
    for (const tid of tasks) {
      try {
        const stat = readFileSync(`/proc/${pid}/task/${tid}/stat`, 'utf8');
        const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
        const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
        const key = `${proc}/${name}`;
        out.set(key, (out.get(key) ?? 0) + (Number(f[11]) + Number(f[12])) * tick);
      } catch {}
    }
  }
  return out;
}

// The threads that worked between two `threadTimes`, busiest first, per key.
function threadsPerKey(before, after, keys) {
  return [...after]
    .map(([name, ms]) => [name, (ms - (before.get(name) ?? 0)) / keys])
    .filter(([, ms]) => ms > 0)
    .sort((a, b) => b[1] - a[1])
    .slice(0, 8)
    .map(([name, ms]) => `${name} ${ms.toFixed(1)}`)
    .join(', ');
}

// The offset of the page's viewport on the X screen: the pointer is moved to a
// known place and the page says where it saw it.
async function pageOrigin(app, windowId) {
  await app.execute(`window.__pointer = null; window.addEventListener('mousemove', (e) => { window.__pointer = [e.clientX, e.clientY]; }, { once: true });`);
  const geo = execFileSync('xdotool', ['getwindowgeometry', '--shell', windowId]).toString();
  const at = (k) => Number(new RegExp(`${k}=(\\d+)`).exec(geo)[1]);
  const [rx, ry] = [at('X') + 200, at('Y') + 200];
  execFileSync('xdotool', ['mousemove', String(rx), String(ry)]);
  execFileSync('xdotool', ['mousemove', String(rx + 1), String(ry + 1)]);
  const [cx, cy] = await app.waitFor(`return window.__pointer`);
  // Out of the way of the text typed.
  execFileSync('xdotool', ['mousemove', String(at('X') + 5), String(at('Y') + at('HEIGHT') - 5)]);
  return [rx + 1 - cx, ry + 1 - cy];
}

function windowOfApp() {
  const [id] = execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Talvu$']).toString().trim().split('\n');
  execFileSync('xdotool', ['windowfocus', '--sync', id]);
  return id;
}

// Types `text` with real key presses through the X server and times each key to
// the change of its pixels on the screen (bench/key_to_screen), while the page
// times the same keys from its key event. `cell` is the screen rectangle the
// first key draws in (page pixels) and how far it moves per key.
async function typeOnScreen(app, selector, text, cell) {
  const id = windowOfApp();
  const [ox, oy] = await pageOrigin(app, id);
  await app.execute(KEY_PROBE, [selector]);
  const cpuBefore = threadTimes(app);
  const out = execFileSync(
    KEY_TO_SCREEN,
    [cell.x + ox, cell.y + oy, cell.w, cell.h, cell.advance, '80', text].map(String),
    { encoding: 'utf8', timeout: 10000 + text.length * 6000 },
  );
  // BENCH_RAW=1 prints each key's time on the screen.
  if (process.env.BENCH_RAW) console.log(JSON.stringify(cell), out.replace(/\n/g, ' | '));
  const screen = out
    .trim()
    .split('\n')
    .map((l) => Number(l.slice(2)))
    .filter((ms) => Number.isFinite(ms));
  await app.waitFor(`return window.__keyProbe.painted.length >= ${text.length} || null`, { timeout: 10000 }).catch(() => {});
  const threads = threadsPerKey(cpuBefore, threadTimes(app), text.length);
  return { screen, threads, ...(await app.execute('return window.__keyProbe')) };
}

// The cell right of the editor's caret: the typed character and the caret moved
// past it are drawn there, the caret left behind is not. The caret stops blinking
// so that only typing changes these pixels.
const EDITOR_CELL = `
  document.styleSheets[0].insertRule('.cm-cursorLayer { animation: none !important; }', 0);
  const content = document.querySelector('.cm-content');
  const caret = document.querySelector('.cm-cursor').getBoundingClientRect();
  // A character's width, from a whole line of the file as drawn.
  const line = [...content.querySelectorAll('.cm-line')].find((l) => l.textContent.length > 40);
  const range = document.createRange();
  range.selectNodeContents(line);
  const advance = range.getBoundingClientRect().width / line.textContent.length;
  return { x: Math.round(caret.left) + 2, y: Math.round(caret.top), w: Math.ceil(advance) + 2, h: Math.max(4, Math.round(caret.height)), advance };`;

// The whole box of a text field, whose caret is made invisible (it blinks). A
// dialog centred in the window would move the field as its list shrinks under
// the typed text: its top is pinned where it is.
const FIELD_CELL = `
  const el = document.querySelector(arguments[0]);
  const box = el.closest('[role="dialog"]');
  if (box) {
    const top = box.getBoundingClientRect().top;
    box.style.top = top + 'px';
    box.style.translate = '-50% 0';
  }
  el.style.caretColor = 'transparent';
  const r = el.getBoundingClientRect();
  return { x: Math.round(r.left), y: Math.round(r.top), w: Math.round(r.width), h: Math.round(r.height), advance: 0 };`;

async function openSearch(app) {
  // The project's file list may still be loading on a busy machine: the key is
  // pressed again until the search shows the file.
  for (let attempt = 0; ; attempt++) {
    await app.execute(`document.activeElement?.blur()`);
    if (await app.execute(`return document.querySelector('[data-testid="file-search-input"]') === null`)) {
      // The page's own key, as the user presses it.
      await app.request('POST', `/session/${app.session}/actions`, {
        actions: [{ type: 'key', id: 'kbd', actions: [{ type: 'keyDown', value: '\uE009' }, { type: 'keyDown', value: 'p' }, { type: 'keyUp', value: 'p' }, { type: 'keyUp', value: '\uE009' }] }],
      });
    }
    try {
      await app.waitFor(present(`[data-testid="file-search-item"][data-path$="/big.${EXT}"]`), { timeout: 5000 });
      return;
    } catch (e) {
      if (attempt === 12) throw e;
      await app.request('POST', `/session/${app.session}/actions`, {
        actions: [{ type: 'key', id: 'kbd', actions: [{ type: 'keyDown', value: '\uE00C' }, { type: 'keyUp', value: '\uE00C' }] }],
      });
    }
  }
}

if (!existsSync(KEY_TO_SCREEN)) throw new Error(`${KEY_TO_SCREEN} is missing: build with -DTALVU_BUILD_BENCH=ON (or set KEY_TO_SCREEN)`);
const stub = await startAuthStub();
const profile = makeProfile('talvu-bench-editor-', { SHELL: '/bin/bash', LANG: 'en_US.UTF-8' });
const project = makeGitProject(profile.home, 'bench-project');
const text = sourceOf(SIZE);
writeFileSync(path.join(project, `big.${EXT}`), text);
const firstLine = text.slice(0, text.indexOf('\n'));
let app;
try {
  app = await App.launch({ env: profile.env });
  await signIn(app);
  await app.waitFor(present('[data-testid="empty-state"]'));
  await app.execute(`localStorage.setItem('talvu-project-path', arguments[0]); location.reload();`, [project]);
  await app.waitFor(present('[data-testid="status-bar"]'), { timeout: 20000 });

  // BENCH_NO_GLOW=1 hides the page's background glow, which lies under every
  // rectangle repainted, to tell its share of a frame.
  if (process.env.BENCH_NO_GLOW) await app.execute(`document.styleSheets[0].insertRule('body::before { display: none !important; }', 0)`);
  const opens = [];
  const openDom = [];
  for (let i = 0; i < OPENS; i++) {
    await openSearch(app);
    const open = await app.executeAsync(OPEN_SCRIPT, [firstLine]);
    opens.push(open.drawn);
    openDom.push(open.inDom);
    if (i < OPENS - 1) {
      // Closed (the view is destroyed), so the next open builds a new view.
      await app.execute(`document.querySelector('[data-testid="editor-tab-close"]').click()`);
      await app.waitFor(`return !document.querySelector('[data-testid="editor-panel"]')`);
    }
  }
  opens.forEach((ms, i) => console.log(`open ${i + 1}${i === 0 ? ' (editor and language chunks fetched)' : ''}: ${fmt(ms)}`));
  // The read path alone: the native read and the bridge's round trip with the text.
  const reads = [];
  for (let i = 0; i < OPENS; i++) reads.push(await app.executeAsync(READ_SCRIPT, [path.join(project, `big.${EXT}`)]));

  // Typing at the end of the file.
  await app.execute(`document.querySelector('.cm-content').focus()`);
  await app.request('POST', `/session/${app.session}/actions`, {
    actions: [{ type: 'key', id: 'kbd', actions: [{ type: 'keyDown', value: '\uE009' }, { type: 'keyDown', value: '\uE010' }, { type: 'keyUp', value: '\uE010' }, { type: 'keyUp', value: '\uE009' }] }],
  });
  // Typing starts once the language mode has coloured the end of the file (its
  // parser works through a new file in the background, in slices).
  if (EXT !== 'txt') {
    const started = performance.now();
    await app.waitFor(`return [...document.querySelectorAll('.cm-content .cm-line')].slice(-3).some((l) => [...l.querySelectorAll('span')].some((s) => /ͼ/.test(s.className)))`, { timeout: 120000 });
    console.log(`end of the file coloured ${fmt(performance.now() - started)} after jumping there`);
  }
  const typed = 'let typedValue = 42; '.repeat(Math.ceil(KEYS / 21)).slice(0, KEYS);
  const keys = await typeOnScreen(app, '.cm-content', typed, await app.execute(EDITOR_CELL));
  // The store holds the typed text once the frame is drawn.
  const stored = await app.waitFor(`return document.querySelector('[data-testid="status-size"]')?.textContent ?? null`);
  const storedOk = await app.waitFor(`return document.querySelector('.cm-content .cm-line:last-child')?.textContent === arguments[0] || null`, { timeout: 5000 }).catch(() => false);

  // The same keys in a plain text field of the page (the file search's), for
  // what the web engine itself takes to draw a keystroke here.
  await openSearch(app);
  const fieldText = 'typedvaluelet'.repeat(3).slice(0, Math.min(KEYS, 30));
  const plain = await typeOnScreen(app, '[data-testid="file-search-input"]', fieldText, await app.execute(FIELD_CELL, ['[data-testid="file-search-input"]']));

  const warm = opens.slice(1);
  const openMedian = median(warm);
  const keyMedian = median(keys.screen);
  const row = (name, xs, target = '') =>
    console.log(`${name.padEnd(50)}${(xs.length ? fmt(median(xs)) : '-').padStart(10)}${(xs.length ? fmt(pct(xs, 0.95)) : '-').padStart(10)}${target.padStart(10)}`);
  console.log('');
  console.log(`file: ${(text.length / 1024).toFixed(0)} KiB, ${text.split('\n').length - 1} lines (.${EXT}); status bar size after typing: ${stored}`);
  console.log(`load average: ${loadavg().map((x) => x.toFixed(2)).join(' ')}; ${describeMachine()}`);
  console.log(`${'measure'.padEnd(50)}${'median'.padStart(10)}${'p95'.padStart(10)}${'target'.padStart(10)}`);
  row('open until first lines drawn (warm)', warm, `<${OPEN_BUDGET_MS} ms`);
  row('open, first time (chunks fetched)', opens.slice(0, 1));
  row('  of which reading it (native read + bridge)', reads);
  row('  until its text is in the page (warm)', openDom.slice(1));
  row(`editor: key press to its pixels on screen (${keys.screen.length} keys)`, keys.screen, `<${KEY_BUDGET_MS} ms`);
  row('editor: key event to the text in the page', keys.dom);
  row('editor: key event to its frame starting', keys.frame);
  row('editor: key event to its frame painted', keys.painted);
  row(`text field: key press to its pixels (${plain.screen.length} keys)`, plain.screen);
  row('text field: key event to its frame painted', plain.painted);
  console.log(`CPU ms per key by thread, editor: ${keys.threads}`);
  console.log(`CPU ms per key by thread, text field: ${plain.threads}`);
  const met = openMedian < OPEN_BUDGET_MS && keyMedian < KEY_BUDGET_MS && keys.screen.length === typed.length && storedOk === true;
  console.log(`target ${met ? 'met' : 'not met'}`);
} finally {
  await app?.close();
  await stub.stop();
  profile.remove();
}
