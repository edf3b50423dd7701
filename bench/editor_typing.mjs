#!/usr/bin/env node
// The code editor with a 1 MiB source file in the real app: the time from choosing
// the file in the file search to its first lines drawn, and the time from a key
// press to the typed character drawn while typing at the end of that file. Both
// are measured inside the page (from the click or the key event to the frame that
// shows the result), so the driver's round trips do not count.
//
// usage: TALVU_BINARY=build-test/src/app/talvu xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- node bench/editor_typing.mjs [keys]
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

// In the page: record, for each key press in the editor, the time from the key
// event to the frame after the editor's text changed.
const KEY_PROBE = `
  window.__keyTimes = [];
  window.__keyParts = [];
  const content = document.querySelector('.cm-content');
  let pending = null;
  let seen = 0;
  content.addEventListener('keydown', (e) => { if (e.key.length === 1) { pending = e.timeStamp; seen = performance.now(); } }, true);
  new MutationObserver(() => {
    if (pending === null) return;
    const t0 = pending;
    const t1 = seen;
    const t2 = performance.now();
    pending = null;
    requestAnimationFrame(() => {
      const t3 = performance.now();
      const c = new MessageChannel();
      c.port1.onmessage = () => {
        window.__keyTimes.push(performance.now() - t0);
        window.__keyParts.push([t1 - t0, t2 - t1, t3 - t2, performance.now() - t3]);
      };
      c.port2.postMessage(0);
    });
  }).observe(content, { childList: true, subtree: true, characterData: true });`;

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
  await app.execute(KEY_PROBE);
  const typed = 'let typedValue = 42; ';
  for (let i = 0; i < KEYS; i++) {
    const ch = typed[i % typed.length];
    await app.request('POST', `/session/${app.session}/actions`, {
      actions: [{ type: 'key', id: 'kbd', actions: [{ type: 'keyDown', value: ch }, { type: 'keyUp', value: ch }] }],
    });
  }
  await app.waitFor(`return window.__keyTimes.length >= ${KEYS} || null`, { timeout: 10000 }).catch(() => {});
  const keys = await app.execute('return window.__keyTimes');
  if (process.env.BENCH_PARTS) {
    const parts = await app.execute('return window.__keyParts');
    const med = (i) => median(parts.map((p) => p[i])).toFixed(1);
    console.log(`key parts (median ms): event to handler ${med(0)}, handler to text changed ${med(1)}, to next frame ${med(2)}, to after paint ${med(3)}`);
  }
  // The store holds the typed text once the frame is drawn.
  const stored = await app.waitFor(`return document.querySelector('[data-testid="status-size"]')?.textContent ?? null`);

  const warm = opens.slice(1);
  const openMedian = median(warm);
  const keyMedian = median(keys);
  console.log('');
  console.log(`file: ${(text.length / 1024).toFixed(0)} KiB, ${text.split('\n').length - 1} lines of TypeScript; status bar size after typing: ${stored}`);
  console.log(`${'measure'.padEnd(34)}${'median'.padStart(10)}${'p95'.padStart(10)}${'target'.padStart(10)}`);
  console.log(`${'open until first lines drawn'.padEnd(34)}${fmt(openMedian).padStart(10)}${fmt(pct(warm, 0.95)).padStart(10)}${`<${OPEN_BUDGET_MS} ms`.padStart(10)}`);
  console.log(`${`keystroke to drawn (${keys.length} keys)`.padEnd(34)}${fmt(keyMedian).padStart(10)}${fmt(pct(keys, 0.95)).padStart(10)}${`<${KEY_BUDGET_MS} ms`.padStart(10)}`);
  const met = openMedian < OPEN_BUDGET_MS && opens[0] < OPEN_BUDGET_MS * 2 && keyMedian < KEY_BUDGET_MS && keys.length >= KEYS * 0.9;
  console.log(`target ${met ? 'met' : 'not met'}`);
} finally {
  await app?.close();
  await stub.stop();
  profile.remove();
}
