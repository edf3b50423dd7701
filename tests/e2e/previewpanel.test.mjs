// The preview panel as a new user meets it: a project holding a small static site,
// its dev server started from the panel, the site in the native view over the
// panel's placeholder, and the developer tools under it. Clicks a user makes are
// real X input; where the native view is drawn is read from X screenshots.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { readdirSync, readFileSync, readlinkSync, writeFileSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';

import { makeGitProject, makeProfile, present, signIn, startAuthStub } from './session.mjs';
import { App } from './webdriver.mjs';
import { clickAt, clickElement, pageOrigin as screenOriginOf, rectOf } from './xscreen.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The site fills its page with one colour per scheme, so that the view is found on
// the screen by colour; its script logs an error and asks for a missing file.
const LIGHT = [250, 210, 30];
const DARK = [30, 40, 200];
const SITE = `<!doctype html><html><head><meta charset="utf-8"><title>site</title><style>
html, body { margin: 0; height: 100%; overflow: hidden; }
body { background: rgb(${LIGHT.join(',')}); }
@media (prefers-color-scheme: dark) { body { background: rgb(${DARK.join(',')}); } }
#pick { position: absolute; left: 40px; top: 60px; width: 120px; height: 40px; border: 0; background: #333; }
</style></head><body><button id="pick" class="btn  primary large">Pick me</button><script>
console.error("x");
fetch("/missing").then((r) => r.text());
</script></body></html>`;

// ---- X display ------------------------------------------------------------------

const x = (...args) => execFileSync('xdotool', args.map(String)).toString().trim();

function grab() {
  const [width, height] = x('getdisplaygeometry').split(' ').map(Number);
  const rgb = execFileSync('import', ['-window', 'root', '-depth', '8', 'rgb:-'], { maxBuffer: 64 << 20 });
  return { width, height, rgb };
}

// The bounding box of the pixels of one of the site's colours, or null.
function siteBox(shot, colours = [LIGHT, DARK]) {
  const { width, height, rgb } = shot;
  let left = width, top = height, right = -1, bottom = -1;
  for (let y = 0; y < height; y++) {
    for (let xx = 0; xx < width; xx++) {
      const i = (y * width + xx) * 3;
      const hit = colours.some((c) => Math.abs(rgb[i] - c[0]) < 6 && Math.abs(rgb[i + 1] - c[1]) < 6 && Math.abs(rgb[i + 2] - c[2]) < 6);
      if (!hit) continue;
      if (xx < left) left = xx;
      if (xx > right) right = xx;
      if (y < top) top = y;
      if (y > bottom) bottom = y;
    }
  }
  return right < 0 ? null : { x: left, y: top, width: right - left + 1, height: bottom - top + 1 };
}

// Keeps what the screen showed when a wait failed, for whoever reads the failure.
function saveScreen(name) {
  const file = `/tmp/previewpanel-${name}.png`;
  spawnSync('import', ['-window', 'root', file]);
  return file;
}

// ---- page ------------------------------------------------------------------------

const placeholder = (app) => rectOf(app, '[data-testid="preview-placeholder"]');

const sameBox = (a, b, slack = 2) =>
  !!a && !!b && ['x', 'y', 'width', 'height'].every((k) => Math.abs(Math.round(a[k]) - Math.round(b[k])) <= slack);

const pageOrigin = (app) => screenOriginOf(app, '[data-testid="preview-toolbar"]');
const clickEl = clickElement;

// Waits until the view's box on the screen matches `expected` (page coordinates);
// null expects no view at all.
async function waitForView(origin, expected, what, { timeout = 15000, colours } = {}) {
  const end = Date.now() + timeout;
  let box;
  while (Date.now() < end) {
    const shot = grab();
    box = siteBox(shot, colours);
    const want = expected && { ...expected, x: expected.x + origin.x, y: expected.y + origin.y };
    if (expected === null ? box === null : sameBox(box, want)) return box;
    await sleep(150);
  }
  throw new Error(`${what}: view at ${JSON.stringify(box)}, expected ${JSON.stringify(expected)} + ${JSON.stringify(origin)}; screen in ${saveScreen('fail')}`);
}

const consoleTexts = (app) =>
  app.execute(`return [...document.querySelectorAll('[data-testid="console-row"]')].map((r) => [r.dataset.level, r.querySelector('[data-testid="console-text"]').textContent])`);

function serverPids(cwd) {
  const pids = [];
  for (const pid of readdirSync('/proc')) {
    if (!/^\d+$/.test(pid)) continue;
    try {
      const cmd = readFileSync(`/proc/${pid}/cmdline`, 'latin1');
      if (cmd.includes('http.server') && readlinkSync(`/proc/${pid}/cwd`) === cwd) pids.push(Number(pid));
    } catch {}
  }
  return pids;
}

describe('preview panel', () => {
  let stub;
  let profile;
  let project;
  let app;
  before(async () => {
    stub = await startAuthStub();
    profile = makeProfile('talvu-e2e-previewpanel-', { LANG: 'en_US.UTF-8' });
    project = makeGitProject(profile.home, 'site');
    writeFileSync(`${project}/index.html`, SITE);
    app = await App.launch({ env: profile.env });
    // Other runs on this machine share the sign-in stand-in's port and may slow it.
    await signIn(app, { timeout: 30000 });
    await app.execute(`localStorage.setItem('talvu-project-path', arguments[0]); location.reload();`, [project]);
    await app.waitFor(present('[data-testid="preview-panel"]'), { timeout: 20000 });
  });
  after(async () => {
    const left = project ? serverPids(project) : [];
    for (const pid of left) process.kill(pid, 'SIGKILL');
    await app?.close();
    await stub?.stop();
    profile?.remove();
  });

  test('start the site from the panel, see it over the placeholder, use the toolbar and the developer tools', { timeout: 240000 }, async () => {
    const origin = await pageOrigin(app);

    // The empty panel offers to start the project's server with a command it guessed.
    await clickEl(app, origin, '[data-testid="start-server"]');
    await app.waitFor(present('[data-testid="dev-server-command"]'));
    await app.waitFor(`return document.querySelector('[data-testid="dev-server-command"]').value !== ''`);
    assert.match(await app.execute(`return document.querySelector('[data-testid="dev-server-command"]').value`), /^python3 -m http\.server/);
    await clickEl(app, origin, '[data-testid="dev-server-run"]');
    const url = await app.waitFor(`const v = document.querySelector('[data-testid="preview-address"]').value; return v.startsWith('http://localhost:') ? v : null`, { timeout: 20000 });
    assert.match(url, /^http:\/\/localhost:\d+$/);
    assert.equal(serverPids(project).length, 1, 'one server process runs in the project');

    // The site is drawn exactly over the placeholder.
    let rect = await placeholder(app);
    await waitForView(origin, rect, 'the view over the placeholder');

    // Developer tools: the page's error and its failed request.
    await clickEl(app, origin, '[data-testid="devtools-toggle"]');
    await app.waitFor(present('[data-testid="console-panel"]'));
    await app.waitFor(`return [...document.querySelectorAll('[data-testid="console-row"]')].some((r) => r.dataset.level === 'error' && r.textContent.includes('x'))`);
    assert.equal(await app.execute(`return document.querySelector('[data-testid="devtools-error-badge"]')?.textContent`), '1');
    // The developer tools took height from the content: the view follows.
    rect = await placeholder(app);
    await waitForView(origin, rect, 'the view after the developer tools opened');

    // Reload: the page runs again and logs again.
    await clickEl(app, origin, 'button[aria-label="refresh preview"]');
    await app.waitFor(`return [...document.querySelectorAll('[data-testid="console-row"]')].filter((r) => r.dataset.level === 'error').length === 2`);

    await clickEl(app, origin, '[data-testid="devtools-tab-network"]');
    await app.waitFor(`return [...document.querySelectorAll('[data-testid="network-row"]')].filter((r) => r.textContent.includes('/missing')).length === 2`);
    const statuses = await app.execute(`return [...document.querySelectorAll('[data-testid="network-row"]')].map((r) => r.dataset.status)`);
    assert.deepEqual(statuses, ['404', '404']);
    await clickEl(app, origin, '[data-testid="network-filter-xhr"]');
    await app.waitFor(`return document.querySelectorAll('[data-testid="network-row"]').length === 0`);
    await clickEl(app, origin, '[data-testid="network-filter-all"]');
    await clickEl(app, origin, '[data-testid="network-clear"]');
    await app.waitFor(`return document.body.innerText.includes('No network requests')`);

    // Colour scheme: the page's own question about it gets the chosen answer.
    await clickEl(app, origin, '[data-testid="devtools-tab-console"]');
    const askScheme = () =>
      app.invoke('preview_execute_js', { expression: `console.info('scheme:' + (matchMedia('(prefers-color-scheme: dark)').matches ? 'dark' : 'light'))` });
    await clickEl(app, origin, '[data-testid="color-scheme"]');
    await app.waitFor(`return document.querySelector('[data-testid="color-scheme"]').getAttribute('aria-label') === 'Dark mode'`);
    await waitForView(origin, await placeholder(app), 'light page', { colours: [LIGHT] });
    await askScheme();
    await app.waitFor(`return document.body.innerText.includes('scheme:light')`);
    await clickEl(app, origin, '[data-testid="color-scheme"]');
    await waitForView(origin, await placeholder(app), 'dark page', { colours: [DARK] });
    await askScheme();
    await app.waitFor(`return document.body.innerText.includes('scheme:dark')`);

    // Console filters count and clear.
    await clickEl(app, origin, '[data-testid="console-filter-error"]');
    await app.waitFor(`return [...document.querySelectorAll('[data-testid="console-row"]')].every((r) => r.dataset.level === 'error')`);
    assert.equal(await app.execute(`return document.querySelector('[data-testid="console-count"]').textContent`), '2 logs');
    await clickEl(app, origin, '[data-testid="console-filter-info"]');
    assert.deepEqual((await consoleTexts(app)).map(([l, t]) => [l, t]), [['info', 'scheme:light'], ['info', 'scheme:dark']]);
    await clickEl(app, origin, '[data-testid="console-filter-all"]');
    await clickEl(app, origin, '[data-testid="console-clear"]');
    await app.waitFor(`return document.body.innerText.includes('No console output')`);
    assert.equal(await app.execute(present('[data-testid="devtools-error-badge"]')), false);

    // Screenshot to the clipboard, as a PNG image.
    // xclip stays behind to serve what it was given: its output is not waited for.
    spawnSync('xclip', ['-selection', 'clipboard', '-i'], { input: 'before', stdio: ['pipe', 'ignore', 'ignore'], timeout: 5000 });
    await clickEl(app, origin, '[data-testid="screenshot"]');
    await app.waitFor(`return document.body.innerText.includes('Screenshot copied') || document.body.innerText.includes('Screenshot failed')`, { timeout: 15000 });
    assert.ok(await app.execute(`return document.body.innerText.includes('Screenshot copied')`), 'the success toast');
    const png = spawnSync('xclip', ['-selection', 'clipboard', '-t', 'image/png', '-o'], { maxBuffer: 64 << 20, timeout: 5000 }).stdout;
    assert.ok(png.length > 100, `clipboard holds ${png.length} bytes`);
    assert.equal(png.subarray(1, 4).toString('latin1'), 'PNG');

    // Inspect: the toggle opens its view, a click in the page picks the element.
    await clickEl(app, origin, '[data-testid="inspect-toggle"]');
    await app.waitFor(present('[data-testid="inspect-empty"]'));
    rect = await placeholder(app);
    await waitForView(origin, rect, 'the view after the inspect view opened');
    await sleep(800);
    await clickAt(origin, rect, 40 + 60, 60 + 20);
    await app.waitFor(present('[data-testid="inspect-result"]'), { timeout: 10000 });
    assert.equal(await app.execute(`return document.querySelector('[data-testid="inspect-selector"]').textContent`), 'button#pick.btn.primary');
    const grid = await app.execute(`return document.querySelector('[data-testid="inspect-grid"]').innerText`);
    assert.match(grid, /<button>/);
    assert.match(grid, /btn\s+primary large/);
    assert.match(grid, /120 × 40 @ 40,60/);
    await clickEl(app, origin, '[data-testid="inspect-toggle"]');

    // Device sizes move and resize the view; desktop fills the content again.
    for (const device of ['mobile', 'tablet', 'desktop']) {
      await clickEl(app, origin, `[data-testid="viewport-${device}"]`);
      await app.waitFor(`return document.querySelector('[data-testid="preview-placeholder"]').dataset.viewport === '${device}'`);
      rect = await placeholder(app);
      if (device === 'mobile') assert.equal(Math.round(rect.width), 390);
      await waitForView(origin, rect, `the ${device} view`);
    }
    const content = await rectOf(app, '[data-testid="preview-content"]');
    assert.ok(sameBox(rect, content, 1), 'desktop fills the content area');
  });

  test('dragging the splitter parks the view and puts it back; a learning mode hides it; stop ends the server', { timeout: 120000 }, async () => {
    const origin = await pageOrigin(app);
    const splitter = await rectOf(app, '[role="separator"][aria-label="preview"]');
    // The grab area straddles the line; its right half lies under the native view.
    const sx = Math.floor(origin.x + splitter.x) - 1;
    const sy = Math.round(origin.y + splitter.y + splitter.height / 2);
    x('mousemove', sx, sy);
    await sleep(60);
    x('mousedown', 1);
    for (let i = 1; i <= 6; i++) {
      x('mousemove', sx - i * 30, sy);
      await sleep(40);
    }
    await waitForView(origin, null, 'no view while the splitter is dragged');
    x('mouseup', 1);
    const rect = await placeholder(app);
    assert.ok(rect.x < splitter.x - 100, 'the panel grew');
    await waitForView(origin, rect, 'the view at the new rectangle');

    await clickEl(app, origin, '[data-mode="home"]');
    await app.waitFor(present('[data-screen="home"]'));
    await waitForView(origin, null, 'no view in a learning mode');
    await clickEl(app, origin, '[data-mode="developer"]');
    await app.waitFor(present('[data-testid="preview-placeholder"]'));
    await waitForView(origin, await placeholder(app), 'the view back in the work area');

    const [pid] = serverPids(project);
    assert.ok(pid, 'the server runs');
    await clickEl(app, origin, 'button[aria-label="stop server"]');
    for (let i = 0; i < 100 && serverPids(project).length > 0; i++) await sleep(100);
    assert.deepEqual(serverPids(project), [], 'no server process is left');
    // Reaped, not left a zombie: the process is gone from the table.
    assert.equal(readdirSync('/proc').includes(String(pid)), false);
    await app.waitFor(present('[data-testid="start-server-toolbar"]'));
  });
});
