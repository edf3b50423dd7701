// The file tree, the project overview and Source Control in the real app, driven
// as a user would with real pointer and key input through the X server, against a
// real git repository with a bare upstream and files changed from outside the app.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { makeProfile, present, signIn, startAuthStub } from './session.mjs';
import { App } from './webdriver.mjs';
import { appWindow, pressKeys, typeText } from './xscreen.mjs';

// Spaces, both quotes and letters outside ASCII: every step must pass it to git intact.
const ODD_NAME = `it's a "quoted" ñame – ünï.txt`;

const gitIn = (dir, ...args) =>
  execFileSync('git', ['-C', dir, '-c', 'user.name=t', '-c', 'user.email=t@t', ...args]).toString().trim();

function makeProject(home) {
  const dir = path.join(home, 'shop');
  mkdirSync(path.join(dir, 'src'), { recursive: true });
  mkdirSync(path.join(dir, 'docs'));
  const files = {
    'package.json': '{"name":"shop"}\n',
    'tsconfig.json': '{}\n',
    'README.md': '# shop\n',
    'zeta.txt': 'z\n',
    'src/main.ts': 'export const a = 1;\n',
    'src/util.ts': 'export const b = 2;\n',
    'docs/guide.md': 'guide\n',
    [ODD_NAME]: 'first line\n',
  };
  for (const [name, text] of Object.entries(files)) writeFileSync(path.join(dir, name), text);
  execFileSync('git', ['init', '-q', '-b', 'main', dir]);
  // The app commits as whoever git is configured for; this home has no configuration.
  gitIn(dir, 'config', 'user.name', 'Test User');
  gitIn(dir, 'config', 'user.email', 'test@example.com');
  gitIn(dir, 'add', '-A');
  gitIn(dir, 'commit', '-q', '-m', 'start');
  const upstream = path.join(home, 'upstream.git');
  execFileSync('git', ['clone', '-q', '--bare', dir, upstream]);
  gitIn(dir, 'remote', 'add', 'origin', upstream);
  gitIn(dir, 'fetch', '-q', 'origin');
  gitIn(dir, 'branch', '-q', '--set-upstream-to=origin/main', 'main');
  // One commit the upstream has not seen yet.
  writeFileSync(path.join(dir, 'docs/guide.md'), 'guide, longer\n');
  gitIn(dir, 'commit', '-q', '-am', 'longer guide');
  return dir;
}

// Real input: the X server's pointer and keyboard, as a user's hand would give them.
// A point of the page in window coordinates: the web view fills the window below
// its menu bar.
async function centreOf(app, css) {
  const at = await app.execute(
    `const r = document.querySelector(arguments[0])?.getBoundingClientRect();
     return r && r.width > 0 ? { x: r.x + r.width / 2, y: r.y + r.height / 2, w: innerWidth, h: innerHeight } : null;`,
    [css],
  );
  assert.ok(at, `nothing drawn for ${css}`);
  const geometry = execFileSync('xdotool', ['getwindowgeometry', appWindow()]).toString().match(/Geometry: (\d+)x(\d+)/);
  return { x: Math.round(at.x + Number(geometry[1]) - at.w), y: Math.round(at.y + Number(geometry[2]) - at.h) };
}

async function xclick(app, css) {
  const { x, y } = await centreOf(app, css);
  execFileSync('xdotool', ['mousemove', '--window', appWindow(), String(x), String(y), 'click', '1']);
}

async function xrightclick(app, css) {
  const { x, y } = await centreOf(app, css);
  execFileSync('xdotool', ['mousemove', '--window', appWindow(), String(x), String(y), 'click', '3']);
}

async function xhover(app, css) {
  const { x, y } = await centreOf(app, css);
  execFileSync('xdotool', ['mousemove', '--window', appWindow(), String(x), String(y)]);
}

// Screenshots of the X display, kept when TALVU_E2E_SHOTS names a folder to look at them.
function shot(name) {
  const dir = process.env.TALVU_E2E_SHOTS;
  if (!dir) return;
  mkdirSync(dir, { recursive: true });
  execFileSync('import', ['-window', 'root', path.join(dir, `${name}.png`)]);
}

const treeNames = (app) =>
  app.execute(`return [...document.querySelectorAll('[data-testid="tree-item"]')].map((e) => e.dataset.path.slice(arguments[0].length + 1))`, [
    app.project,
  ]);
const rowCss = (app, rel) => `[data-testid="tree-item"][data-path=${JSON.stringify(path.join(app.project, rel))}]`;
const fileCss = (list, file) => `[data-testid="git-file"][data-list="${list}"][data-file=${JSON.stringify(file)}]`;
const gitRows = (app, list) =>
  app.execute(
    `return [...document.querySelectorAll('[data-testid="git-file"][data-list="' + arguments[0] + '"]')]
       .map((e) => e.querySelector('[data-testid="git-file-status"]').textContent + ' ' + e.dataset.file)`,
    [list],
  );
const waitTree = (app, test, what) =>
  app.waitFor(`const names = [...document.querySelectorAll('[data-testid="tree-item"]')].map((e) => e.dataset.path); return (${test})(names)`).catch(
    async (e) => {
      throw new Error(`${what}: ${e.message}\ntree: ${JSON.stringify(await treeNames(app))}`);
    },
  );

describe('file explorer, project overview and Source Control', () => {
  let stub;
  let profile;
  let project;
  let app;
  before(async () => {
    stub = await startAuthStub();
    // Without compositing the web view draws into its X window, where screenshots see it.
    profile = makeProfile('talvu-e2e-explorer-', { SHELL: '/bin/bash', LANG: 'en_US.UTF-8', WEBKIT_DISABLE_COMPOSITING_MODE: '1' });
    project = makeProject(profile.home);
    app = await App.launch({ env: profile.env });
    app.project = project;
    await signIn(app);
    await app.waitFor(present('[data-testid="empty-state"]'));
    // The folder picker is native; the project comes from the stored last path.
    await app.execute(`localStorage.setItem('talvu-project-path', arguments[0]); location.reload();`, [project]);
    await app.waitFor(present('[data-testid="activity-bar"]'), { timeout: 20000 });
  });
  after(async () => {
    await app?.close();
    await stub?.stop();
    profile?.remove();
  });

  test('the tree: folders first, a folder opens, changes made outside show without a reload, a file opens in the editor', async () => {
    assert.equal(await app.execute(`return document.querySelector('[data-testid="side-panel"]').dataset.open`), 'false');
    await xclick(app, '[data-testid="activity-files"]');
    await app.waitFor(`return document.querySelector('[data-testid="side-panel"]').dataset.open === 'true'`);
    await app.waitFor(present('[data-testid="tree-item"]'));
    assert.equal(await app.execute(`return document.querySelector('[data-testid="side-panel-title"]').textContent`), 'shop');
    assert.deepEqual(await treeNames(app), ['docs', 'src', 'README.md', ODD_NAME, 'package.json', 'tsconfig.json', 'zeta.txt']);

    await xclick(app, rowCss(app, 'src'));
    await waitTree(app, `(n) => n.some((p) => p.endsWith('/src/main.ts'))`, 'src opened');
    assert.deepEqual(await treeNames(app), ['docs', 'src', 'src/main.ts', 'src/util.ts', 'README.md', ODD_NAME, 'package.json', 'tsconfig.json', 'zeta.txt']);
    assert.equal(await app.execute(`return document.querySelector(arguments[0]).getAttribute('aria-level')`, [rowCss(app, 'src/main.ts')]), '2');
    shot('explorer-tree');

    // From a shell outside the app: in the root and inside the open folder.
    const made = path.join(project, 'made-outside.txt');
    writeFileSync(made, 'x\n');
    writeFileSync(path.join(project, 'src', 'inner.ts'), 'x\n');
    await waitTree(app, `(n) => n.includes(${JSON.stringify(made)}) && n.some((p) => p.endsWith('/src/inner.ts'))`, 'created files shown');
    renameSync(made, path.join(project, 'renamed-outside.txt'));
    await waitTree(app, `(n) => !n.includes(${JSON.stringify(made)}) && n.some((p) => p.endsWith('/renamed-outside.txt'))`, 'rename shown');
    rmSync(path.join(project, 'renamed-outside.txt'));
    rmSync(path.join(project, 'src', 'inner.ts'));
    await waitTree(app, `(n) => !n.some((p) => p.endsWith('/renamed-outside.txt') || p.endsWith('/src/inner.ts'))`, 'deletions shown');
    // The folder stayed open through all of it.
    assert.equal(await app.execute(`return document.querySelector(arguments[0]).getAttribute('aria-expanded')`, [rowCss(app, 'src')]), 'true');

    // Closing and opening again shows the kept children.
    await xclick(app, rowCss(app, 'src'));
    await waitTree(app, `(n) => !n.some((p) => p.endsWith('/src/main.ts'))`, 'src closed');
    await xclick(app, rowCss(app, 'src'));
    await waitTree(app, `(n) => n.some((p) => p.endsWith('/src/main.ts'))`, 'src opened again');

    await xclick(app, rowCss(app, 'src/main.ts'));
    // An editor tab opens: the editor pane and its splitter come into the layout.
    await app.waitFor(present('[role="separator"][aria-label="editor"]'));
    await app.waitFor(`return document.querySelector(arguments[0])?.getAttribute('aria-selected') === 'true'`.replace('arguments[0]', JSON.stringify(rowCss(app, 'src/main.ts'))));
    shot('explorer-file-open');

    // The context menu: "Open folder" on an open folder closes it; a file has only the copy items.
    await xrightclick(app, rowCss(app, 'src'));
    await app.waitFor(present('[data-testid="tree-menu"]'));
    const items = () => app.execute(`return [...document.querySelectorAll('[data-testid="tree-menu"] [role="menuitem"]')].map((e) => e.textContent)`);
    assert.deepEqual(await items(), ['Open folder', 'Copy path', 'Copy name']);
    shot('explorer-menu');
    await xclick(app, '[data-testid="tree-menu"] [role="menuitem"]');
    await waitTree(app, `(n) => !n.some((p) => p.endsWith('/src/main.ts'))`, 'src closed from the menu');
    await app.waitFor(`return document.querySelector('[data-testid="tree-menu"]') === null`);
    await xrightclick(app, rowCss(app, 'README.md'));
    await app.waitFor(present('[data-testid="tree-menu"]'));
    assert.deepEqual(await items(), ['Copy path', 'Copy name']);
    await xclick(app, '[data-testid="tree-menu"] [role="menuitem"]:last-child');
    // Whether this display lends the page a clipboard or not, the user is told.
    await app.waitFor(`return [...document.querySelectorAll('[data-sonner-toast]')].some((t) => /Name copied|Failed to copy name/.test(t.textContent))`);
  });

  test('the overview shows the file count, size and detected stack', async () => {
    await xclick(app, '[data-testid="activity-project"]');
    await app.waitFor(present('[data-testid="overview-files"]'));
    assert.equal(await app.execute(`return document.querySelector('[data-testid="side-panel-title"]').textContent`), 'Project');
    assert.equal(await app.execute(`return document.querySelector('[data-testid="overview-files"]').textContent`), '8 files');
    assert.equal(await app.execute(`return document.querySelector('[data-testid="overview-folders"]').textContent`), '2 folders');
    const stack = await app.execute(`return [...document.querySelectorAll('[data-testid="overview-stack"] [data-slot="badge"], [data-testid="overview-stack"] span')].map((e) => e.textContent)`);
    assert.ok(stack.includes('Node.js') && stack.includes('TypeScript'), `stack: ${JSON.stringify(stack)}`);
    assert.equal(await app.execute(`return document.querySelector('[data-testid="overview-branch"]').textContent`), 'main');
    assert.equal(await app.execute(`return document.querySelector('[data-testid="overview-ahead"]')?.textContent`), '1');
    shot('overview');
  });

  test('Source Control: letters, staging, committing, the ahead count and an awkward file name', async () => {
    writeFileSync(path.join(project, 'src', 'main.ts'), 'export const a = 2;\n');
    writeFileSync(path.join(project, 'new-file.txt'), 'brand new\n');
    await xclick(app, '[data-testid="activity-git"]');
    await app.waitFor(present('[data-testid="git-panel"]'));
    await app.waitFor(`const r = [...document.querySelectorAll('[data-testid="git-file"]')].map((e) => e.dataset.file); return r.includes('src/main.ts') && r.includes('new-file.txt')`);
    assert.deepEqual(await gitRows(app, 'changes'), ['M src/main.ts', 'U new-file.txt']);
    assert.deepEqual(await gitRows(app, 'staged'), []);
    assert.equal(await app.execute(`return document.querySelector('[data-testid="git-branch"]').textContent`), 'main');
    assert.equal(await app.execute(`return document.querySelector('[data-testid="git-ahead"]')?.textContent`), '1');
    assert.equal(await app.execute(`return document.querySelector('[data-testid="commit-button"]').disabled`), true);
    shot('git-changes');

    // The row's stage button shows under the pointer.
    await xhover(app, fileCss('changes', 'new-file.txt'));
    await xclick(app, `${fileCss('changes', 'new-file.txt')} [data-testid="git-stage-file"]`);
    await app.waitFor(`return document.querySelector(arguments[0]) !== null`.replace('arguments[0]', JSON.stringify(fileCss('staged', 'new-file.txt'))));
    assert.deepEqual(await gitRows(app, 'staged'), ['A new-file.txt']);
    assert.deepEqual(await gitRows(app, 'changes'), ['M src/main.ts']);

    await xclick(app, '[data-testid="commit-message"]');
    await typeText(app, 'Add the new file', { delay: 5 });
    // The keys reach the page a moment after xdotool has sent them.
    await app.waitFor(`return document.querySelector('[data-testid="commit-message"]').value === 'Add the new file'`);
    assert.equal(await app.execute(`return document.querySelector('[data-testid="commit-button"]').disabled`), false);
    shot('git-staged');
    await xclick(app, '[data-testid="commit-button"]');
    const hash = await app.waitFor(`return document.querySelector('[data-testid="git-list-staged"]') === null && document.querySelector('[data-testid="commit-message"]').value === '' ? true : null`).then(() =>
      gitIn(project, 'rev-parse', '--short', 'HEAD'),
    );
    assert.equal(gitIn(project, 'log', '-1', '--pretty=%s'), 'Add the new file');
    await app.waitFor(`return document.querySelector('[data-testid="git-commit-hash"]')?.textContent === ${JSON.stringify(hash)}`);
    await app.waitFor(`return document.querySelector('[data-testid="git-ahead"]')?.textContent === '2'`);
    // The committed hash is in the store's git record the status bar reads.
    await app.waitFor(`return [...document.querySelectorAll('[data-sonner-toast]')].some((t) => t.textContent.includes('Committed') && t.textContent.includes(${JSON.stringify(hash)}))`);
    shot('git-committed');

    // A file whose name is full of traps: stage, diff of the staged side, unstage.
    writeFileSync(path.join(project, ODD_NAME), 'first line\nsecond line\n');
    await app.waitFor(`return document.querySelector(arguments[0]) !== null`.replace('arguments[0]', JSON.stringify(fileCss('changes', ODD_NAME))));
    assert.deepEqual(await gitRows(app, 'changes'), [`M ${ODD_NAME}`, 'M src/main.ts']);
    await xhover(app, fileCss('changes', ODD_NAME));
    await xclick(app, `${fileCss('changes', ODD_NAME)} [data-testid="git-stage-file"]`);
    await app.waitFor(`return document.querySelector(arguments[0]) !== null`.replace('arguments[0]', JSON.stringify(fileCss('staged', ODD_NAME))));
    assert.equal(gitIn(project, 'diff', '--cached', '--name-only', '-z').replace(/\0$/, ''), ODD_NAME);

    await xclick(app, fileCss('staged', ODD_NAME));
    await app.waitFor(present('[data-testid="git-diff-text"]'));
    assert.equal(await app.execute(`return document.querySelector('[data-testid="git-diff-file"]').textContent`), ODD_NAME);
    const diff = await app.execute(`return document.querySelector('[data-testid="git-diff-text"]').innerText`);
    assert.match(diff, /^\+second line$/m);
    shot('git-diff');
    await pressKeys(app, 'Escape');
    await app.waitFor(`return document.querySelector('[data-testid="git-diff"]') === null`);

    await xhover(app, fileCss('staged', ODD_NAME));
    await xclick(app, `${fileCss('staged', ODD_NAME)} [data-testid="git-unstage-file"]`);
    await app.waitFor(`return document.querySelector('[data-testid="git-list-staged"]') === null`);
    assert.equal(gitIn(project, 'diff', '--cached', '--name-only'), '');
    assert.deepEqual(await gitRows(app, 'changes'), [`M ${ODD_NAME}`, 'M src/main.ts']);
    // Its working-tree diff through the panel as well.
    await xclick(app, fileCss('changes', ODD_NAME));
    await app.waitFor(`return /^\\+second line$/m.test(document.querySelector('[data-testid="git-diff-text"]')?.innerText ?? '')`);
    await pressKeys(app, 'Escape');
    await app.waitFor(`return document.querySelector('[data-testid="git-diff"]') === null`);
    shot('git-after-unstage');
    // Nothing drawn on the way broke the page's content-security policy.
    assert.deepEqual(await app.execute('return window.__TALVU_CSP_VIOLATIONS__ || null'), []);
  });
});
