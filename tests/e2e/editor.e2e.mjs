// A new user's road through the code editor in the real app: files of a real
// project opened from the file search and from a terminal link, typed into and
// saved with real key presses through the X server, changed on disk by another
// process, searched and navigated.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { click, ELEMENT, find, makeGitProject, makeProfile, present, signIn, startAuthStub, type } from './session.mjs';
import { App } from './webdriver.mjs';
import { pressKeys, typeText } from './xscreen.mjs';

const MAIN_TS = [
  'export function greet(name: string): string {',
  '  // says hello',
  '  return `hello ${name}`;',
  '}',
  '',
].join('\n');

const SAMPLES = {
  'hello.py': 'def main():\n    return 42\n',
  'lib.rs': 'fn main() {\n    let x = 1;\n}\n',
  'data.json': '{ "key": true, "n": 1 }\n',
  'README.md': '# Title\n\nSome *text*.\n',
  'index.html': '<div class="a">hi</div>\n',
  'style.css': 'body { color: red; }\n',
};

// Screenshots of the X display go to this folder when it is set.
const SHOTS = process.env.TALVU_E2E_SHOTS;
function shot(name) {
  if (SHOTS) execFileSync('import', ['-window', 'root', path.join(SHOTS, `${name}.png`)]);
}

const editorText = (app) =>
  app.execute(`const c = document.querySelector('.cm-content'); return c ? [...c.querySelectorAll('.cm-line')].map((l) => l.textContent).join('\\n') : null`);
const tabNames = (app) => app.execute(`return [...document.querySelectorAll('[data-testid="editor-tab-name"]')].map((e) => e.textContent)`);
const textOf = (app, css) => app.execute(`return document.querySelector(arguments[0])?.textContent ?? null`, [css]);
const waitText = (app, css, expected, opts) =>
  app.waitFor(`return document.querySelector(${JSON.stringify(css)})?.textContent === ${JSON.stringify(expected)}`, opts).catch(async (e) => {
    throw new Error(`${css}: ${e.message}; shows ${JSON.stringify(await textOf(app, css))}`);
  });

// Moves the focus off every text field so the page's own keys apply.
async function blur(app) {
  await app.execute(`document.activeElement?.blur()`);
}

async function openViaSearch(app, query, name) {
  await blur(app);
  await pressKeys(app, 'ctrl+p');
  await app.waitFor(present('[data-testid="file-search-input"]'));
  await type(app, '[data-testid="file-search-input"]', query);
  await app.waitFor(present(`[data-testid="file-search-item"][data-path$="/${name}"]`));
  await click(app, `[data-testid="file-search-item"][data-path$="/${name}"]`);
  await app.waitFor(`return document.querySelector('[data-testid="editor-tab"][aria-selected="true"] [data-testid="editor-tab-name"]')?.textContent === ${JSON.stringify(name)} && document.querySelector('.cm-content') !== null`);
  assert.equal(await app.execute(present('[data-testid="file-search-input"]')), false, 'the search closes');
}

async function focusEditorEnd(app) {
  await click(app, '.cm-content');
  await pressKeys(app, 'ctrl+End');
}

describe('code editor', () => {
  let stub;
  let profile;
  let project;
  let app;
  before(async () => {
    stub = await startAuthStub();
    profile = makeProfile('talvu-e2e-editor-', { SHELL: '/bin/bash', LANG: 'en_US.UTF-8' });
    project = makeGitProject(profile.home, 'edit-project');
    writeFileSync(path.join(project, 'main.ts'), MAIN_TS);
    writeFileSync(path.join(project, 'notes.txt'), 'banana\n');
    for (const [name, text] of Object.entries(SAMPLES)) writeFileSync(path.join(project, name), text);
    mkdirSync(path.join(project, 'src'));
    writeFileSync(path.join(project, 'src', 'lines.txt'), Array.from({ length: 60 }, (_, i) => `line ${i + 1}`).join('\n') + '\n');
    app = await App.launch({ env: profile.env });
    // A fresh build fetches the editor and each language mode the first time they are
    // used, which on a busy machine takes well beyond the usual wait.
    const waitFor = app.waitFor.bind(app);
    app.waitFor = (script, options = {}) => waitFor(script, { timeout: 45000, ...options });
    await signIn(app);
    await app.waitFor(present('[data-testid="empty-state"]'));
    await app.execute(`localStorage.setItem('talvu-project-path', arguments[0]); location.reload();`, [project]);
    await app.waitFor(present('[data-testid="terminal-tab"]'), { timeout: 20000 });
    await app.waitFor(present('[data-testid="status-bar"]'));
  });
  after(async () => {
    await app?.close();
    await stub?.stop();
    profile?.remove();
  });

  test('open from file search, type, save with Ctrl+S; closing a dirty tab asks; disk changes reach a clean tab', async () => {
    await openViaSearch(app, 'main', 'main.ts');
    assert.equal(await editorText(app), MAIN_TS);
    assert.deepEqual(await tabNames(app), ['main.ts']);
    await waitText(app, '[data-testid="editor-breadcrumb"]', 'main.ts');

    await focusEditorEnd(app);
    await typeText(app, '// typed');
    await app.waitFor(present('[data-testid="editor-tab"][data-dirty="true"] [data-testid="dirty-dot"]'));
    shot('editor-dirty');
    await pressKeys(app, 'ctrl+s');
    await app.waitFor(present('[data-testid="editor-tab"][data-dirty="false"]'));
    assert.equal(readFileSync(path.join(project, 'main.ts'), 'utf8'), `${MAIN_TS}// typed`);
    await app.waitFor(`return document.body.textContent.includes('File saved')`);
    // The status bar reports the cursor at the end of the typed text.
    await waitText(app, '[data-testid="status-cursor"]', 'Ln 5, Col 9');
    assert.equal(await textOf(app, '[data-testid="status-language"]'), 'TypeScript');

    // Unsaved edits: closing asks; Discard leaves the file on disk as saved.
    await typeText(app, ' more');
    await app.waitFor(present('[data-testid="editor-tab"][data-dirty="true"]'));
    await click(app, '[data-testid="editor-tab-close"]');
    await app.waitFor(present('[data-testid="unsaved-dialog"]'));
    assert.equal(await textOf(app, '[data-testid="unsaved-dialog"] h2'), 'Unsaved changes');
    shot('unsaved-dialog');
    await click(app, '[data-testid="unsaved-cancel"]');
    await app.waitFor(`return !document.querySelector('[data-testid="unsaved-dialog"]')`);
    assert.deepEqual(await tabNames(app), ['main.ts']);
    await click(app, '[data-testid="editor-tab-close"]');
    await app.waitFor(present('[data-testid="unsaved-discard"]'));
    await click(app, '[data-testid="unsaved-discard"]');
    await app.waitFor(`return !document.querySelector('[data-testid="editor-panel"]')`);
    assert.equal(readFileSync(path.join(project, 'main.ts'), 'utf8'), `${MAIN_TS}// typed`);

    // Another process rewrites the file while its tab is clean: the tab shows it.
    await openViaSearch(app, 'main', 'main.ts');
    assert.equal(await editorText(app), `${MAIN_TS}// typed`);
    writeFileSync(path.join(project, 'main.ts'), 'export const changed = 1;\n');
    await app.waitFor(`return document.querySelector('.cm-content')?.textContent.includes('changed = 1')`, { timeout: 10000 });
    assert.equal(await app.execute(present('[data-testid="editor-tab"][data-dirty="true"]')), false);
  });

  test('a file link with a line number in a terminal opens the file at that line', async () => {
    const css = '.terminal-view[data-active="true"]';
    const id = await app.execute(`return document.querySelector(arguments[0]).dataset.terminalId`, [css]);
    await app.waitFor(`return /edit-project[#$]/.test(window.__TALVU_TERMINALS__.text(${JSON.stringify(id)}) ?? '')`, { timeout: 15000 });
    await app.execute(`document.querySelector(arguments[0]).focus()`, [`${css} .xterm-helper-textarea`]);
    const keys = [];
    for (const ch of 'clear; echo src/lines.txt:30\n') keys.push({ type: 'keyDown', value: ch }, { type: 'keyUp', value: ch });
    await app.request('POST', `/session/${app.session}/actions`, { actions: [{ type: 'key', id: 'kbd', actions: keys }] });
    // The link's cells on the screen: the row that shows it, from the first column.
    const rowOf = `const [cols, rows] = window.__TALVU_TERMINALS__.size(arguments[1]);
       const row = (window.__TALVU_TERMINALS__.text(arguments[1], rows) ?? '').split('\\n').findIndex((l) => l.startsWith('src/lines.txt:30'));`;
    await app.waitFor(`${rowOf.replace(/arguments\[1\]/g, JSON.stringify(id))} return row >= 0;`);
    const [dx, dy] = await app.execute(
      `${rowOf}
       const s = document.querySelector(arguments[0] + ' .xterm-screen').getBoundingClientRect();
       return [Math.round(-s.width / 2 + (s.width / cols) * 4), Math.round(-s.height / 2 + (s.height / rows) * (row + 0.5))];`,
      [css, id],
    );
    // The emulator finds a link once the pointer rests on it; a busy machine may
    // need a second try.
    const opened = `return document.querySelector('[data-testid="editor-tab"][aria-selected="true"]')?.dataset.path?.endsWith('/src/lines.txt')`;
    for (let attempt = 0; attempt < 3 && !(await app.execute(opened)); attempt++) {
      const origin = { [ELEMENT]: await find(app, `${css} .xterm-screen`) };
      await app.request('POST', `/session/${app.session}/actions`, {
        actions: [
          {
            type: 'pointer',
            id: 'mouse',
            parameters: { pointerType: 'mouse' },
            actions: [
              { type: 'pointerMove', duration: 0, origin, x: dx - 3, y: dy },
              { type: 'pointerMove', duration: 100, origin, x: dx, y: dy },
              { type: 'pause', duration: 300 },
              { type: 'pointerDown', button: 0 },
              { type: 'pointerUp', button: 0 },
            ],
          },
        ],
      });
      await app.waitFor(opened, { timeout: 5000 }).catch(() => {});
    }
    await app.waitFor(`return document.querySelector('[data-testid="editor-tab"][aria-selected="true"]')?.dataset.path?.endsWith('/src/lines.txt')`);
    await waitText(app, '[data-testid="status-cursor"]', 'Ln 30, Col 1');
    await app.waitFor(`return document.querySelector('.cm-activeLine')?.textContent === 'line 30'`);
    await app.waitFor(`return document.querySelector('[data-testid="editor-breadcrumb"]')?.textContent === 'srclines.txt'`);
    assert.equal(await textOf(app, '[data-testid="status-language"]'), 'txt');
    assert.equal(await textOf(app, '[data-testid="status-size"]'), '471 B');

    // Go to line: leading digits count; the cursor moves there. (The editor's
    // text is taller than its pane, so it is focused rather than clicked.)
    await app.execute(`document.querySelector('.cm-content').focus()`);
    await pressKeys(app, 'ctrl+g');
    await app.waitFor(present('[data-testid="goto-input"]'));
    assert.equal(await app.execute(`return document.querySelector('[data-testid="goto-input"]').placeholder`), 'Go to Line (1 – 61)');
    await app.waitFor(`return document.activeElement?.dataset.testid === 'goto-input'`);
    await typeText(app, '12abc');
    await pressKeys(app, 'Return');
    await app.waitFor(`return !document.querySelector('[data-testid="goto-input"]')`);
    await waitText(app, '[data-testid="status-cursor"]', 'Ln 12, Col 1');
  });

  test('find and replace: match labels, moving, replace all', async () => {
    await openViaSearch(app, 'notes', 'notes.txt');
    await click(app, '.cm-content');
    await pressKeys(app, 'ctrl+Home', 'ctrl+f');
    await app.waitFor(`return document.activeElement?.dataset.testid === 'find-input'`);
    await typeText(app, 'a');
    await waitText(app, '[data-testid="find-label"]', '1 of 3');
    await pressKeys(app, 'Return');
    await waitText(app, '[data-testid="find-label"]', '1 of 3');
    await pressKeys(app, 'Return');
    await waitText(app, '[data-testid="find-label"]', '2 of 3');
    await pressKeys(app, 'Down', 'Down');
    await waitText(app, '[data-testid="find-label"]', '1 of 3');
    await pressKeys(app, 'shift+Return');
    await waitText(app, '[data-testid="find-label"]', '3 of 3');
    assert.equal(await app.execute(`return document.querySelectorAll('.cm-searchMatch').length`), 3);
    await typeText(app, 'zz');
    await waitText(app, '[data-testid="find-label"]', 'No results');
    shot('find-overlay');
    await pressKeys(app, 'Escape');
    await app.waitFor(`return !document.querySelector('[data-testid="find-replace"]')`);

    await click(app, '.cm-content');
    await pressKeys(app, 'ctrl+h');
    await app.waitFor(present('[data-testid="replace-input"]'));
    await app.waitFor(`return document.activeElement?.dataset.testid === 'find-input'`);
    await pressKeys(app, 'ctrl+a');
    await typeText(app, 'an');
    await waitText(app, '[data-testid="find-label"]', '1 of 2');
    await type(app, '[data-testid="replace-input"]', '-');
    await click(app, '[data-testid="replace-all"]');
    await waitText(app, '[data-testid="find-label"]', 'No results');
    assert.equal((await editorText(app)).split('\n')[0], 'b--a');
    await app.waitFor(present('[data-testid="editor-tab"][aria-selected="true"][data-dirty="true"]'));

    // Save & close writes the edits and closes the tab.
    await click(app, '[data-testid="editor-tab"][aria-selected="true"] [data-testid="editor-tab-close"]');
    await app.waitFor(present('[data-testid="unsaved-save"]'));
    await click(app, '[data-testid="unsaved-save"]');
    await app.waitFor(`return ![...document.querySelectorAll('[data-testid="editor-tab-name"]')].some((e) => e.textContent === 'notes.txt')`);
    assert.equal(readFileSync(path.join(project, 'notes.txt'), 'utf8'), 'b--a\n');
  });

  test('highlighting for TypeScript, Python, Rust, JSON, Markdown, HTML and CSS', async () => {
    for (const name of ['main.ts', ...Object.keys(SAMPLES)]) {
      await openViaSearch(app, name.split('.')[0], name);
      // A token coloured by the theme carries one of its generated classes.
      await app.waitFor(`return [...document.querySelectorAll('.cm-content .cm-line span')].some((s) => /ͼ/.test(s.className))`, { timeout: 10000 }).catch((e) => {
        throw new Error(`${name} is not highlighted: ${e.message}`);
      });
    }
    shot('editor-highlighted');
    assert.deepEqual(await app.execute('return window.__TALVU_CSP_VIOLATIONS__ || null'), []);
  });

  test('file search lists the project files and says when nothing is found', async () => {
    await blur(app);
    await pressKeys(app, 'ctrl+p');
    await app.waitFor(present('[data-testid="file-search-input"]'));
    const listed = await app.execute(`return [...document.querySelectorAll('[data-testid="file-search-item"]')].map((e) => e.dataset.path.split('/').pop()).sort()`);
    assert.deepEqual(listed, ['README.md', 'data.json', 'hello.py', 'index.html', 'lib.rs', 'main.ts', 'notes.txt', 'style.css']);
    shot('file-search');
    await type(app, '[data-testid="file-search-input"]', 'nothing-like-this');
    await app.waitFor(`return document.body.textContent.includes('File not found.')`);
    await pressKeys(app, 'Escape');
    await app.waitFor(`return !document.querySelector('[data-testid="file-search-input"]')`);
  });
});
