// A new user's road through projects and terminal tabs in the real app: a real
// project folder with a git repository, a real shell in a real pseudo-terminal.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { click, ELEMENT, find, makeGitProject, makeProfile, present, signIn, startAuthStub } from './session.mjs';
import { App } from './webdriver.mjs';
import { clickElement, grabScreen, pageOrigin, rectOf, regionStats, screenSize, until, xdotool } from './xscreen.mjs';

// The shell's own prompt ends with the folder's name and "$" or "#".
const PROMPT_RE = 'demo-project[#$]';

const tabIds = (app) => app.execute(`return [...document.querySelectorAll('[data-testid="terminal-tab"]')].map((e) => e.dataset.tabId)`);
const tabLabels = (app) => app.execute(`return [...document.querySelectorAll('[data-testid="tab-label"]')].map((e) => e.textContent)`);
const screen = (app, id) => app.execute(`return window.__TALVU_TERMINALS__.text(arguments[0])`, [id]);
const activeId = (app) => app.execute(`return document.querySelector('[data-testid="terminal-tab"][aria-selected="true"]')?.dataset.tabId ?? null`);

// Keys go through WebDriver into the shown terminal's input element, as typed.
async function typeInTerminal(app, text) {
  const css = '.terminal-view[data-active="true"] .xterm-helper-textarea';
  await app.execute(`document.querySelector(arguments[0]).focus()`, [css]);
  const actions = [];
  for (const ch of text) actions.push({ type: 'keyDown', value: ch }, { type: 'keyUp', value: ch });
  await app.request('POST', `/session/${app.session}/actions`, { actions: [{ type: 'key', id: 'kbd', actions }] });
}

async function dragBy(app, css, dx) {
  const origin = { [ELEMENT]: await find(app, css) };
  await app.request('POST', `/session/${app.session}/actions`, {
    actions: [
      {
        type: 'pointer',
        id: 'mouse',
        parameters: { pointerType: 'mouse' },
        actions: [
          { type: 'pointerMove', duration: 0, origin, x: 0, y: 0 },
          { type: 'pointerDown', button: 0 },
          { type: 'pointerMove', duration: 200, origin: 'pointer', x: dx, y: 0 },
          { type: 'pointerUp', button: 0 },
        ],
      },
    ],
  });
}

async function ctrlC(app) {
  const CTRL = '\uE009';
  await app.request('POST', `/session/${app.session}/actions`, {
    actions: [
      {
        type: 'key',
        id: 'kbd',
        actions: [
          { type: 'keyDown', value: CTRL },
          { type: 'keyDown', value: 'c' },
          { type: 'keyUp', value: 'c' },
          { type: 'keyUp', value: CTRL },
        ],
      },
    ],
  });
}

const prompts = (text) => ((text ?? '').match(new RegExp(PROMPT_RE, 'g')) ?? []).length;

async function waitForScreen(app, id, test, what) {
  return app.waitFor(`const t = window.__TALVU_TERMINALS__?.text(arguments[0]); return (${test})(t) ? t : null;`.replace('arguments[0]', JSON.stringify(id)), { timeout: 15000 }).catch(async (e) => {
    throw new Error(`${what}: ${e.message}\nscreen:\n${await screen(app, id)}`);
  });
}

// Signs in and opens the project; its first tab once the shell's prompt is there.
async function signInAndOpen(app, dir) {
  await signIn(app);
  await app.waitFor(present('[data-testid="empty-state"]'));
  // The folder picker is native; the project comes from the stored last path.
  await app.execute(`localStorage.setItem('talvu-project-path', arguments[0]); location.reload();`, [dir]);
  await app.waitFor(present('[data-testid="terminal-tab"]'), { timeout: 20000 });
  // The page only reads that fallback; it stays until removed, and a later start
  // must take the project from the stored setting alone.
  await app.execute(`localStorage.removeItem('talvu-project-path')`);
  const [first] = await tabIds(app);
  await waitForScreen(app, first, `(t) => new RegExp(${JSON.stringify(PROMPT_RE)}).test(t ?? '')`, 'first prompt');
  return first;
}

describe('projects and terminal tabs', () => {
  let stub;
  let profile;
  let project;
  before(async () => {
    stub = await startAuthStub();
    profile = makeProfile('talvu-e2e-term-', { SHELL: '/bin/bash', LANG: 'en_US.UTF-8' });
    project = makeGitProject(profile.home, 'demo-project');
  });
  after(async () => {
    await stub?.stop();
    profile?.remove();
  });

  test('open a project, work in terminal tabs, restart restores them, closing leaves the empty state', async () => {
    let app = await App.launch({ env: profile.env });
    try {
      const first = await signInAndOpen(app, project);
      assert.match(first, /^term-\d+$/);

      await typeInTerminal(app, 'touch made-by-test\n');
      await app.waitFor(`return true`);
      for (let i = 0; i < 100 && !existsSync(path.join(project, 'made-by-test')); i++) await new Promise((r) => setTimeout(r, 100));
      assert.ok(existsSync(path.join(project, 'made-by-test')), 'typed command created the file');

      const before = prompts(await screen(app, first));
      await typeInTerminal(app, 'sleep 100\n');
      await waitForScreen(app, first, `(t) => (t ?? '').includes('sleep 100')`, 'sleep echoed');
      await new Promise((r) => setTimeout(r, 300));
      await ctrlC(app);
      await waitForScreen(app, first, `(t) => (t ?? '').includes('^C') && ((t ?? '').match(new RegExp(${JSON.stringify(PROMPT_RE)}, 'g')) ?? []).length > ${before}`, 'prompt after Ctrl+C');

      // Dragging the preview divider changes the grid the shell sees.
      if (await app.execute(present('button[aria-label="show preview"]'))) await click(app, 'button[aria-label="show preview"]');
      await app.waitFor(present('[role="separator"][aria-label="preview"]'));
      // The emulator refits a moment after the layout changes; the shell is asked
      // only once the grid has settled.
      const gridCols = () => app.execute(`return window.__TALVU_TERMINALS__.size(arguments[0])?.[0] ?? null`, [first]);
      const settledCols = async (differentFrom) => {
        let last = null;
        for (let i = 0; i < 100; i++) {
          const cols = await gridCols();
          if (cols !== null && cols === last && cols !== differentFrom) return cols;
          last = cols;
          await new Promise((r) => setTimeout(r, 150));
        }
        throw new Error(`the grid did not settle (last ${last} columns)`);
      };
      const sttyCols = async (cols, what) => {
        await typeInTerminal(app, 'clear; stty size\n');
        await waitForScreen(app, first, `(t) => { const m = (t ?? '').match(/^(\\d+) (\\d+)$/m); return m && m[2] === '${cols}'; }`, what);
      };
      const colsBefore = await settledCols();
      await sttyCols(colsBefore, 'stty size');
      await dragBy(app, '[role="separator"][aria-label="preview"]', -240);
      await sttyCols(await settledCols(colsBefore), 'the grid follows the dragged divider');

      // A second tab from the picker; its shell exits.
      const firstText = await screen(app, first);
      await click(app, '[data-testid="new-terminal"]');
      await app.waitFor(present('[data-testid="picker-terminal"]'));
      await click(app, '[data-testid="picker-terminal"]');
      await app.waitFor(`return document.querySelectorAll('[data-testid="terminal-tab"]').length === 2`);
      const [, second] = await tabIds(app);
      assert.equal(await activeId(app), second);
      await waitForScreen(app, second, `(t) => new RegExp(${JSON.stringify(PROMPT_RE)}).test(t ?? '')`, 'second prompt');
      await typeInTerminal(app, 'exit\n');
      await waitForScreen(app, second, `(t) => (t ?? '').includes('[Process exited]')`, 'exit line');
      await app.waitFor(present(`[data-tab-id="${second}"] [data-status="exited"]`));
      // The first tab kept its output while hidden.
      assert.equal(await screen(app, first), firstText);

      // A session saved last in order comes back last, with its own label.
      const record = await app.invoke('db_get_or_create_project', { name: 'demo-project', path: project });
      assert.equal(record.ok, true);
      const saved = await app.invoke('db_save_session', {
        session: { id: 'saved-elsewhere', project_id: record.value.id, label: 'zeta-tab', command: null, cwd: project, sort_order: 7 },
      });
      assert.equal(saved.ok, true);

      const violations = await app.execute('return window.__TALVU_CSP_VIOLATIONS__ || null');
      assert.deepEqual(violations, []);
    } finally {
      await app.close();
    }

    // A restart restores the project with its tabs in order.
    app = await App.launch({ env: profile.env });
    try {
      await app.waitFor(present('[data-testid="terminal-tab"]'), { timeout: 20000 });
      await app.waitFor(`return document.querySelectorAll('[data-testid="terminal-tab"]').length === 3`);
      assert.deepEqual(await tabLabels(app), ['Terminal', 'Terminal', 'zeta-tab']);
      const ids = await tabIds(app);
      for (const id of ids) await waitForScreen(app, id, `(t) => new RegExp(${JSON.stringify(PROMPT_RE)}).test(t ?? '')`, `restored ${id}`);

      // A learning mode and back: the emulator and its output outlive the view.
      await click(app, `[data-testid="terminal-tab"][data-tab-id="${ids[0]}"]`);
      await typeInTerminal(app, 'echo before-$((6*7))\n');
      await waitForScreen(app, ids[0], `(t) => (t ?? '').includes('before-42')`, 'echo before');
      await click(app, 'button[data-mode="home"]');
      await app.waitFor(`return document.querySelector('[data-testid="main-layout"]').dataset.mode === 'home'`);
      assert.equal(await app.execute(present('.terminal-view')), false);
      await app.invoke('write_to_pty', { id: ids[0], data: 'echo while-$((5*5))-away\n' });
      await new Promise((r) => setTimeout(r, 500));
      await click(app, 'button[data-mode="developer"]');
      await app.waitFor(present(`.terminal-view[data-terminal-id="${ids[0]}"] canvas`));
      const back = await waitForScreen(app, ids[0], `(t) => (t ?? '').includes('while-25-away')`, 'output while away');
      assert.ok(back.includes('before-42'));

      await click(app, '[data-testid="project-switcher"]');
      await app.waitFor(present('[data-testid="close-project"]'));
      await click(app, '[data-testid="close-project"]');
      await app.waitFor(present('[data-testid="empty-state"]'));
      assert.deepEqual(await app.execute('return window.__TALVU_CSP_VIOLATIONS__ || null'), []);
    } finally {
      await app.close();
    }

    app = await App.launch({ env: profile.env });
    try {
      await app.waitFor(present('[data-testid="empty-state"]'), { timeout: 20000 });
      assert.equal(await app.execute(present('[data-testid="terminal-tab"]')), false);
    } finally {
      await app.close();
    }
  });

  test('a hidden tab gives its canvases up, leaves the document and, shown again, draws its screen where the user left it', async () => {
    const own = makeProfile('talvu-e2e-term-hidden-', { SHELL: '/bin/bash', LANG: 'en_US.UTF-8' });
    const ownProject = makeGitProject(own.home, 'demo-project');
    const app = await App.launch({ env: own.env });
    try {
      const first = await signInAndOpen(app, ownProject);
      // Enough lines to scroll, and colours of every kind (a hidden tab must never be
      // drawn with style attributes the page's policy refuses).
      await typeInTerminal(app, "seq 1 300; printf '\\033[31mred \\033[38;5;202mindexed \\033[38;2;10;200;30mtrue\\033[0m\\n'\n");
      await waitForScreen(app, first, `(t) => /^red indexed true$/m.test(t ?? '')`, 'coloured line');
      // The user scrolls up to read, once the scroll bar has caught up with the output:
      // the buffer holds the lines a frame before the viewport is as tall as they are,
      // and a scroll before that stops at the top of a shorter one.
      const viewport = `.terminal-view[data-terminal-id="${first}"] .xterm-viewport`;
      await app.waitFor(`const v = document.querySelector(arguments[0]); return !!v && v.scrollHeight - v.clientHeight > 200`.replace('arguments[0]', JSON.stringify(viewport)));
      await app.execute(`const v = document.querySelector(arguments[0]); v.scrollTop = 100; v.dispatchEvent(new Event('scroll'));`, [viewport]);
      await app.waitFor(`return Math.abs(document.querySelector(arguments[0]).scrollTop - 100) < 2`.replace('arguments[0]', JSON.stringify(viewport)));
      const canvases = (id) => app.execute(`return document.querySelectorAll('.terminal-view[data-terminal-id="${id}"] canvas').length`);
      assert.ok((await canvases(first)) > 0);

      await click(app, '[data-testid="new-terminal"]');
      await app.waitFor(present('[data-testid="picker-terminal"]'));
      await click(app, '[data-testid="picker-terminal"]');
      await app.waitFor(`return document.querySelectorAll('[data-testid="terminal-tab"]').length === 2`);
      const [, second] = await tabIds(app);
      await waitForScreen(app, second, `(t) => new RegExp(${JSON.stringify(PROMPT_RE)}).test(t ?? '')`, 'second prompt');
      await app.waitFor(`return document.querySelectorAll('.terminal-view[data-terminal-id="${first}"] canvas').length === 0`, { timeout: 10000 });
      // It leaves the document too: the renderer the emulator falls back to brings
      // style sheets that would otherwise stay parsed for every hidden tab.
      await app.waitFor(`return document.querySelector('.terminal-view[data-terminal-id="${first}"] .xterm') === null`, { timeout: 10000 });
      // Output reaching the hidden tab is kept.
      await app.invoke('write_to_pty', { id: first, data: 'echo hidden-$((6*7))\n' });
      await waitForScreen(app, first, `(t) => (t ?? '').includes('hidden-42')`, 'output while hidden');

      // Shown again by a real click on its tab.
      const origin = await pageOrigin(app, '[data-testid="new-terminal"]');
      await clickElement(app, origin, `[data-testid="terminal-tab"][data-tab-id="${first}"]`);
      await app.waitFor(`return document.querySelectorAll('.terminal-view[data-terminal-id="${first}"] canvas').length > 0`);
      // The text is drawn again (some pixel of the text layer is not blank), at the
      // place the user had scrolled to.
      await app.waitFor(
        `const c = document.querySelector('.terminal-view[data-terminal-id="${first}"] .xterm-text-layer');
         if (!c || !c.width) return false;
         const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
         for (let i = 3; i < d.length; i += 4) if (d[i] !== 0) return true;
         return false;`,
        { timeout: 10000 },
      );
      // To the row: the emulator scrolls by whole rows (about 20 px here).
      const rowTop = await app.execute(`return document.querySelector(arguments[0]).scrollTop`, [viewport]);
      assert.ok(Math.abs(rowTop - 100) < 10, `scrolled to ${rowTop}`);
      // On the display: text in the terminal's screen.
      const shown = await rectOf(app, `.terminal-view[data-terminal-id="${first}"] .xterm-screen`);
      const size = screenSize();
      const shot = await until(async () => {
        const grabbed = (await grabScreen()).data;
        const stats = regionStats(grabbed, size, { ...shown, x: origin.x + shown.x, y: origin.y + shown.y });
        return stats.above60 > 200 && stats.colours > 4 ? grabbed : null;
      }, 'the terminal text on the display');
      // The accent glow lies over the top middle of the terminal and fades out before
      // the bottom corners (read in the area's top margin, where no text is).
      const area = await rectOf(app, '[data-testid="terminal-area"]');
      const pixel = (fx, y) => {
        const i = (Math.round(origin.y + area.y + y) * size.width + Math.round(origin.x + area.x + fx * area.width)) * 3;
        return [shot[i], shot[i + 1], shot[i + 2]];
      };
      const [top, corner] = [pixel(0.5, 3), pixel(0.02, area.height - 3)];
      assert.ok(top[0] - top[2] >= corner[0] - corner[2] + 4 && top[0] > corner[0] + 4, `glow ${top} over ${corner}`);
      // The wheel goes on from there: a notch down moves a few rows, not to either end.
      const r = { ...shown, x: origin.x + shown.x, y: origin.y + shown.y };
      xdotool('mousemove', Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2));
      xdotool('click', 5);
      const wheeled = await until(async () => {
        const top = await app.execute(`return document.querySelector(arguments[0]).scrollTop`, [viewport]);
        return top !== rowTop ? top : null;
      }, 'the wheel to scroll');
      assert.ok(wheeled > rowTop && wheeled < rowTop + 400, `a notch scrolled from ${rowTop} to ${wheeled}`);
      assert.deepEqual(await app.execute('return window.__TALVU_CSP_VIOLATIONS__ || null'), []);
    } finally {
      await app.close();
      own.remove();
    }
  });
});
