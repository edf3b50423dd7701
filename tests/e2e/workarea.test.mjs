// The work area as a new user meets it, through real pointer and key presses on
// the X display: the empty state while the AI tools are looked for, renaming
// terminal tabs, dragging the editor/terminal splitter, and opening and closing
// projects from the title bar and the empty state.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { click, makeGitProject, makeProfile, present, signIn, startAuthStub } from './session.mjs';
import { App } from './webdriver.mjs';

const xdo = (...args) => execFileSync('xdotool', args.map(String)).toString();
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const tabLabels = (app) =>
  app.execute(`return [...document.querySelectorAll('[data-testid="tab-label"]')].map((e) => e.textContent)`);

// Maps page coordinates to the screen: the mouse is moved to two known screen
// points and the page reports where it saw them.
async function calibrate(app) {
  const [win] = xdo('search', '--onlyvisible', '--name', '^Talvu$').trim().split('\n');
  xdo('windowfocus', '--sync', win);
  const geo = Object.fromEntries(
    xdo('getwindowgeometry', '--shell', win)
      .trim()
      .split('\n')
      .map((l) => l.split('=')),
  );
  await app.execute(`window.__seen = null;
    document.addEventListener('mousemove', (e) => { window.__seen = [e.clientX, e.clientY]; }, true);`);
  const probe = [Number(geo.X) + 400, Number(geo.Y) + 300];
  // A first move elsewhere, seen before the one that counts, so no late event of
  // it can be taken for the probe.
  xdo('mousemove', '--sync', probe[0] + 7, probe[1] + 7);
  await app.waitFor(`return window.__seen`);
  await app.execute(`window.__seen = null`);
  xdo('mousemove', '--sync', probe[0], probe[1]);
  const [cx, cy] = await app.waitFor(`return window.__seen`);
  return { win, dx: probe[0] - cx, dy: probe[1] - cy };
}

// The centre of the first element matching `css` (or the element whose text is
// `text` among them), in screen coordinates.
async function screenPoint(app, screen, css, text = null) {
  const rect = await app.waitFor(
    `const els = [...document.querySelectorAll(arguments[0])].filter((e) => arguments[1] === null || e.textContent.trim() === arguments[1]);
     const r = els[0]?.getBoundingClientRect();
     return r && r.width > 0 ? [r.left + r.width / 2, r.top + r.height / 2] : null;`.replace(
      /arguments\[(\d)\]/g,
      (_, i) => JSON.stringify([css, text][i]),
    ),
  );
  return [Math.round(rect[0] + screen.dx), Math.round(rect[1] + screen.dy)];
}

async function clickAt([x, y], button = 1, repeat = 1) {
  xdo('mousemove', '--sync', x, y);
  xdo('click', '--repeat', repeat, '--delay', 60, button);
}

// Waits until the rename box is shown and still focused a moment later: the
// fault was a box that closed as soon as it opened.
async function renameBoxHoldsFocus(app) {
  await app.waitFor(`return document.activeElement?.dataset?.testid === 'rename-input'`);
  await sleep(400);
  return app.execute(`return document.activeElement?.dataset?.testid === 'rename-input'`);
}

async function renameFromMenu(app, screen, label) {
  await clickAt(await screenPoint(app, screen, '[data-testid="terminal-tab"]'), 3);
  await clickAt(await screenPoint(app, screen, '[role="menuitem"]', 'Rename'));
  assert.equal(await renameBoxHoldsFocus(app), true, 'the rename box keeps the focus after the menu closes');
  xdo('key', '--clearmodifiers', 'ctrl+a');
  xdo('type', '--delay', 20, label);
  // The page takes key presses in after the X server does: leave only once it has them.
  await app.waitFor(`return document.querySelector('[data-testid="rename-input"]')?.value === ${JSON.stringify(label)}`);
}

describe('work area', () => {
  let stub;
  let profile;
  let project;
  let app;
  let screen;
  // Stand-ins of the three AI tools on PATH: each answers for its version only once
  // the hold file is gone, so the search lasts as long as the test needs it to (up
  // to the probes' time limits).
  let hold;
  before(async () => {
    stub = await startAuthStub();
    profile = makeProfile('talvu-e2e-work-', { SHELL: '/bin/bash', LANG: 'en_US.UTF-8' });
    const bin = path.join(profile.home, 'tools-bin');
    hold = path.join(profile.home, 'hold-tool-search');
    mkdirSync(bin);
    for (const tool of ['gemini', 'codex', 'claude']) {
      writeFileSync(
        path.join(bin, tool),
        `#!/bin/sh\nwhile [ -e ${JSON.stringify(hold)} ]; do sleep 0.05; done\necho "${tool} 1.0.0"\n`,
      );
      chmodSync(path.join(bin, tool), 0o755);
    }
    profile.env.PATH = `${bin}:${process.env.PATH}`;
    project = makeGitProject(profile.home, 'work-project');
    writeFileSync(path.join(project, 'notes.txt'), 'one\ntwo\n');
    app = await App.launch({ env: profile.env });
    await signIn(app);
    await app.waitFor(present('[data-testid="empty-state"]'));
  });
  after(async () => {
    if (hold) rmSync(hold, { force: true });
    await app?.close();
    await stub?.stop();
    profile?.remove();
  });

  test('the empty state says the AI tools are being looked for until they are found', async () => {
    writeFileSync(hold, '');
    // The page looks for the tools at each start.
    await app.execute('window.__beforeReload = true; location.reload()');
    await app.waitFor(`return !window.__beforeReload && document.querySelector('[data-testid="empty-state"]') !== null`, {
      timeout: 20000,
    });
    const section = `[...document.querySelectorAll('[data-testid="empty-state"] section')].find((s) => s.textContent.startsWith('AI tools'))?.textContent ?? null`;
    assert.equal(await app.execute(`return ${section}`), 'AI toolsSearching tools...');
    rmSync(hold);
    await app.waitFor(`return /Gemini CLI.*gemini 1\\.0\\.0/.test(${section}) && !/Searching tools/.test(${section})`, {
      timeout: 20000,
    });
  });

  describe('with a project open', () => {
    before(async () => {
      // The folder picker is native; the first opening comes from the stored fallback path.
      await app.execute(`localStorage.setItem('talvu-project-path', arguments[0]); location.reload();`, [project]);
      await app.waitFor(present('[data-testid="terminal-tab"]'), { timeout: 20000 });
      await app.execute(`localStorage.removeItem('talvu-project-path')`);
      screen = await calibrate(app);
    });

    test('Rename from the context menu keeps its box open; leaving it applies, also after an Escape', async () => {
      await renameFromMenu(app, screen, 'alpha');
      // Leaving the box by clicking into the terminal applies the text.
      await clickAt(await screenPoint(app, screen, '[data-testid="terminal-area"]'));
      await app.waitFor(`return document.querySelector('[data-testid="tab-label"]')?.textContent === 'alpha'`).catch(async (e) => {
        throw new Error(`${e.message}: ${JSON.stringify(await tabLabels(app))}, box ${await app.execute(`return document.querySelector('[data-testid="rename-input"]')?.value ?? null`)}`);
      });

      // Escape cancels one rename...
      await clickAt(await screenPoint(app, screen, '[data-testid="tab-label"]'), 1, 2);
      assert.equal(await renameBoxHoldsFocus(app), true, 'double-click opens the box');
      xdo('type', '--delay', 20, 'zzz');
      xdo('key', 'Escape');
      await app.waitFor(`return document.querySelector('[data-testid="rename-input"]') === null`);
      assert.deepEqual(await tabLabels(app), ['alpha']);

      // ...and the next one, left by a click elsewhere, still applies.
      await renameFromMenu(app, screen, 'beta');
      await clickAt(await screenPoint(app, screen, '[data-testid="terminal-area"]'));
      await app.waitFor(`return document.querySelector('[data-testid="tab-label"]')?.textContent === 'beta'`, {
        timeout: 5000,
      });
    });

    test('dragging the editor/terminal splitter shields the panes and moves the split', async () => {
      // A file path printed in the terminal is a link to the editor; its row counts
      // from the top of the visible grid.
      const [id] = await app.execute(
        `return [...document.querySelectorAll('[data-testid="terminal-tab"]')].map((e) => e.dataset.tabId)`,
      );
      await clickAt(await screenPoint(app, screen, '[data-testid="terminal-area"]'));
      xdo('type', '--delay', 20, 'clear; echo ./notes.txt\n');
      const [row] = await app.waitFor(
        `const T = window.__TALVU_TERMINALS__;
         const t = T.text(${JSON.stringify(id)}, T.size(${JSON.stringify(id)})[1]) ?? '';
         const i = t.split('\\n').findIndex((l) => l.startsWith('./notes.txt'));
         return i >= 0 ? [i] : null;`,
      );
      const cell = await app.execute(
        `const s = document.querySelector('.terminal-view[data-active="true"] .xterm-screen').getBoundingClientRect();
         const [cols, rows] = window.__TALVU_TERMINALS__.size(${JSON.stringify(id)});
         return [s.left + (s.width / cols) * 4.5, s.top + (s.height / rows) * (${row} + 0.5)];`,
      );
      const link = [Math.round(cell[0] + screen.dx), Math.round(cell[1] + screen.dy)];
      xdo('mousemove', '--sync', link[0] + 3, link[1]);
      await sleep(200);
      await clickAt(link);
      await app.waitFor(present('[role="separator"][aria-label="editor"]'));

      const ratio = () =>
        app.execute(`const c = document.querySelector('[data-testid="work-panes"] > div');
          const top = c.firstElementChild.getBoundingClientRect().height;
          return top / c.getBoundingClientRect().height;`);
      const before = await ratio();
      const [x, y] = await screenPoint(app, screen, '[role="separator"][aria-label="editor"] > div');
      xdo('mousemove', '--sync', x, y);
      xdo('mousedown', 1);
      try {
        xdo('mousemove', '--sync', x, y + 40);
        xdo('mousemove', '--sync', x, y + 80);
        // The page takes the pointer events in its own time: wait for the shield a while.
        await app
          .waitFor(`return document.querySelector('[data-testid="drag-shield"]') !== null`, { timeout: 5000 })
          .catch(() => {});
        const state = await app.execute(`return {
          shield: document.querySelector('[data-testid="drag-shield"]') !== null,
          dragging: document.querySelector('[role="separator"][aria-label="editor"]')?.dataset.dragging ?? null,
          under: document.elementFromPoint(${x - screen.dx}, ${y - screen.dy})?.outerHTML.slice(0, 120) ?? null,
        }`);
        assert.equal(state.shield, true, `the shield is up while dragging: ${JSON.stringify(state)}`);
      } finally {
        xdo('mouseup', 1);
      }
      await app.waitFor(`return document.querySelector('[data-testid="drag-shield"]') === null`);
      assert.ok((await ratio()) > before + 0.05, `the editor grew: ${before} -> ${await ratio()}`);
      // The glow over the terminal is drawn again for the terminal's new size.
      await app.waitFor(`const a = document.querySelector('[data-testid="terminal-area"]').getBoundingClientRect();
        const g = document.querySelector('[data-testid="terminal-glow"]');
        return g.height === Math.round(a.height * devicePixelRatio) && g.width === Math.round(a.width * devicePixelRatio);`);
    });

    test('opening and closing projects never writes the stored fallback path', async () => {
      await click(app, '[data-testid="project-switcher"]');
      await click(app, '[data-testid="close-project"]');
      await app.waitFor(present('[data-testid="empty-state"]'));
      const subtitle = await app.execute(
        `return document.querySelector('[data-testid="open-project"]').textContent`,
      );
      assert.match(subtitle, /Select existing folder/);
      assert.equal(await app.execute(`return localStorage.getItem('talvu-project-path')`), null);

      await click(app, '[data-testid="recent-project"]');
      await app.waitFor(present('[data-testid="terminal-tab"]'), { timeout: 20000 });
      assert.equal(await app.execute(`return localStorage.getItem('talvu-project-path')`), null);
    });
  });
});
