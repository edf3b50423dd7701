#!/usr/bin/env node
// The code editor with a 1 MiB source file in the real app: the time from choosing
// the file in the file search to its first lines drawn, and the time from a key
// press to the typed character drawn while typing at the end of that file. Both
// are measured inside the page (from the click or the key event to the frame that
// shows the result), so the driver's round trips do not count.
//
// usage: TALVU_BINARY=build-test/src/app/talvu xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- node bench/editor_typing.mjs [keys]
import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import path from 'node:path';

import { makeGitProject, makeProfile, present, signIn, startAuthStub } from '../tests/e2e/session.mjs';
import { App } from '../tests/e2e/webdriver.mjs';

const OPEN_BUDGET_MS = 300;
const KEY_BUDGET_MS = 16;
const OPENS = 5;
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
// frame after its first line is in the editor.
const OPEN_SCRIPT = `
  const done = arguments[arguments.length - 1];
  const first = arguments[0];
  const item = document.querySelector('[data-testid="file-search-item"][data-path$="/big.${EXT}"]');
  const t0 = performance.now();
  item.click();
  const afterPaint = (fn) => requestAnimationFrame(() => { const c = new MessageChannel(); c.port1.onmessage = fn; c.port2.postMessage(0); });
  const poll = () => {
    const line = document.querySelector('.cm-content .cm-line');
    if (line && line.textContent === first) afterPaint(() => done(performance.now() - t0));
    else requestAnimationFrame(poll);
  };
  poll();`;

// In the page: record, for each key press in an element, the time from the key
// event to the start of the frame after its text changed, and to the moment
// after that frame was painted.
const KEY_PROBE = `
  const el = document.querySelector(arguments[0]);
  const probe = { frame: [], painted: [] };
  window.__keyProbe = probe;
  let pending = null;
  el.addEventListener('keydown', (e) => { if (e.key.length === 1) pending = e.timeStamp; }, true);
  const changed = () => {
    if (pending === null) return;
    const t0 = pending;
    pending = null;
    requestAnimationFrame(() => {
      probe.frame.push(performance.now() - t0);
      const c = new MessageChannel();
      c.port1.onmessage = () => probe.painted.push(performance.now() - t0);
      c.port2.postMessage(0);
    });
  };
  if (el.isContentEditable) new MutationObserver(changed).observe(el, { childList: true, subtree: true, characterData: true });
  else el.addEventListener('input', changed);`;

async function typeTimed(app, selector, count) {
  await app.execute(KEY_PROBE, [selector]);
  // Real key presses through the X server, at a brisk typist's pace.
  const typed = 'let typedValue = 42; '.repeat(Math.ceil(count / 21)).slice(0, count);
  const [id] = execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Talvu$']).toString().trim().split('\n');
  execFileSync('xdotool', ['windowfocus', '--sync', id]);
  execFileSync('xdotool', ['type', '--delay', '80', typed]);
  await app.waitFor(`return window.__keyProbe.painted.length >= ${count} || null`, { timeout: 10000 }).catch(() => {});
  return app.execute('return window.__keyProbe');
}

async function openSearch(app) {
  await app.execute(`document.activeElement?.blur()`);
  // The page's own key, as the user presses it.
  await app.request('POST', `/session/${app.session}/actions`, {
    actions: [{ type: 'key', id: 'kbd', actions: [{ type: 'keyDown', value: '\uE009' }, { type: 'keyDown', value: 'p' }, { type: 'keyUp', value: 'p' }, { type: 'keyUp', value: '\uE009' }] }],
  });
  await app.waitFor(present(`[data-testid="file-search-item"][data-path$="/big.${EXT}"]`));
}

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

  // BENCH_NO_GLOW=1 hides the page's blurred background glow, whose repainting
  // dominates every frame when the web engine paints without a GPU.
  if (process.env.BENCH_NO_GLOW) await app.execute(`document.styleSheets[0].insertRule('body::before { display: none !important; }', 0)`);
  const opens = [];
  for (let i = 0; i < OPENS; i++) {
    await openSearch(app);
    opens.push(await app.executeAsync(OPEN_SCRIPT, [firstLine]));
    if (i < OPENS - 1) {
      // Closed (the view is destroyed), so the next open builds a new view.
      await app.execute(`document.querySelector('[data-testid="editor-tab-close"]').click()`);
      await app.waitFor(`return !document.querySelector('[data-testid="editor-panel"]')`);
    }
  }
  opens.forEach((ms, i) => console.log(`open ${i + 1}${i === 0 ? ' (editor and language chunks fetched)' : ''}: ${fmt(ms)}`));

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
  const keys = await typeTimed(app, '.cm-content', KEYS);
  // The store holds the typed text once the frame is drawn.
  const stored = await app.waitFor(`return document.querySelector('[data-testid="status-size"]')?.textContent ?? null`);

  // The same keys in a plain text field of the page (the file search's), for
  // what the web engine itself takes to draw a keystroke here.
  await openSearch(app);
  const plain = await typeTimed(app, '[data-testid="file-search-input"]', KEYS);

  const warm = opens.slice(1);
  const openMedian = median(warm);
  const keyMedian = median(keys.painted);
  const row = (name, xs, target) =>
    console.log(`${name.padEnd(44)}${fmt(median(xs)).padStart(10)}${fmt(pct(xs, 0.95)).padStart(10)}${target.padStart(10)}`);
  console.log('');
  console.log(`file: ${(text.length / 1024).toFixed(0)} KiB, ${text.split('\n').length - 1} lines (.${EXT}); status bar size after typing: ${stored}`);
  console.log(`${'measure'.padEnd(44)}${'median'.padStart(10)}${'p95'.padStart(10)}${'target'.padStart(10)}`);
  row('open until first lines drawn (warm)', warm, `<${OPEN_BUDGET_MS} ms`);
  row('open, first time (chunks fetched)', opens.slice(0, 1), '');
  row(`editor: keystroke to drawn (${keys.painted.length} keys)`, keys.painted, `<${KEY_BUDGET_MS} ms`);
  row('editor: keystroke to its frame starting', keys.frame, '');
  row('plain text field: keystroke to drawn', plain.painted, '');
  row('plain text field: keystroke to its frame', plain.frame, '');
  const met = openMedian < OPEN_BUDGET_MS && keyMedian < KEY_BUDGET_MS && keys.painted.length >= KEYS * 0.9;
  console.log(`target ${met ? 'met' : 'not met'}`);
} finally {
  await app?.close();
  await stub.stop();
  profile.remove();
}
