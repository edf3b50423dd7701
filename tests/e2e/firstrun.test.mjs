// A new user's first run, judged on the X display with real pointer and keyboard
// input: start-up stays dark from the first frame to the sign-in form and every
// window has the application icon; a tooltip shows on a real hover; the folder
// chooser draws, takes a typed path and opens the project, whose terminal then has
// the keyboard; a sign-in whose session the secret store cannot keep (unreachable or
// locked) says so.
import assert from 'node:assert/strict';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { DEMO_EMAIL, DEMO_PASSWORD } from '../../tools/auth-stub/server.mjs';
import { click, loginKeyringLocked, makeGitProject, makeProfile, present, signIn, startAuthStub, submitSignIn, type } from './session.mjs';
import { App, endAppProcessesIn } from './webdriver.mjs';
import { grabScreen, regionStats, saveScreenshot, screenSize, until, windows, xdotool } from './xscreen.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The page is drawn without the web engine's compositing under automation: with it, a
// view driven by WebDriver on a virtual display stops updating after its first frames.
const DRAWN = { WEBKIT_DISABLE_COMPOSITING_MODE: '1' };

const mainWindow = () => windows('^Talvu$').find((w) => w.width >= 800 && w.height >= 600);

// Where a page element is on the screen: the window's place, the menu bar above the
// page, and the element's box in the page.
async function screenBox(app, css) {
  const win = await until(mainWindow, 'the main window');
  const box = await app.execute(
    `const r = document.querySelector(arguments[0]).getBoundingClientRect();
     return { x: r.x, y: r.y, width: r.width, height: r.height, above: window.outerHeight - window.innerHeight };`,
    [css],
  );
  return { x: Math.round(win.x + box.x), y: Math.round(win.y + box.above + box.y), width: Math.round(box.width), height: Math.round(box.height) };
}

async function realClick(app, css) {
  const b = await screenBox(app, css);
  xdotool('mousemove', b.x + Math.round(b.width / 2), b.y + Math.round(b.height / 2));
  await sleep(100);
  xdotool('click', '1');
}

describe('first run as a new user', () => {
  let stub;
  let profile;
  before(async () => {
    stub = await startAuthStub();
    profile = makeProfile('talvu-e2e-first-', { SHELL: '/bin/bash', LANG: 'en_US.UTF-8' });
  });
  after(async () => {
    await stub?.stop();
    profile?.remove();
  });

  test('start-up is dark in every frame up to the sign-in form, and every window has the icon', async () => {
    // Started as a user starts it: no automation, the web engine's defaults.
    const binary = process.env.TALVU_BINARY;
    const start = performance.now();
    const child = spawn(binary, [], { env: { ...process.env, ...profile.env }, stdio: 'ignore' });
    const size = screenSize();
    const frames = [];
    const icons = new Map();
    const seen = new Map();
    let formAt = null;
    let lightest = { mean: 0 };
    try {
      // A grab every 50 ms; a grab may take longer than that, so several run at once.
      const inFlight = new Set();
      while (formAt === null) {
        if (performance.now() - start > 45000) throw new Error('the sign-in form was not painted within 45 s');
        if (child.exitCode !== null) throw new Error(`talvu exited with ${child.exitCode}`);
        const wins = windows('^Talvu$');
        for (const w of wins) {
          seen.set(w.id, w);
          if (!icons.has(w.id)) {
            try {
              const icon = execFileSync('xprop', ['-id', w.id, '_NET_WM_ICON'], { stdio: ['ignore', 'pipe', 'ignore'] }).toString();
              if (/Icon \(32 x 32\)/.test(icon)) icons.set(w.id, w);
            } catch {}
          }
        }
        if (inFlight.size < 6) {
          const grab = grabScreen()
            .then(({ at, data }) => {
              for (const w of wins) {
                const s = regionStats(data, size, w);
                frames.push({ at: at - start, window: `${w.width}x${w.height}`, mean: s.mean });
                if (s.mean > lightest.mean) lightest = { ...s, at: at - start, window: w };
                // The form's fields and buttons: thousands of pixels brighter than
                // the boot logo and the glow.
                if (w.width >= 800 && s.above40 > 5000 && formAt === null) formAt = at - start;
              }
            })
            .catch(() => {})
            .finally(() => inFlight.delete(grab));
          inFlight.add(grab);
        }
        await sleep(50);
      }
      await Promise.all(inFlight);
      console.log(`sign-in form painted ${Math.round(formAt)} ms after the process started (${frames.length} window frames sampled)`);
      assert.ok(frames.length >= 5, `too few frames sampled: ${frames.length}`);
      assert.ok(lightest.mean < 0.25, `a light frame at ${Math.round(lightest.at)} ms: mean brightness ${lightest.mean.toFixed(2)} in ${JSON.stringify(lightest.window)}`);
      const main = mainWindow();
      assert.ok(main && icons.has(main.id), 'the main window carries the 32x32 icon');
      const bare = [...seen.values()].filter((w) => !icons.has(w.id));
      assert.deepEqual(bare, [], 'every window carries the 32x32 icon');
    } finally {
      child.kill('SIGTERM');
      await new Promise((r) => (child.exitCode !== null || child.signalCode !== null ? r() : child.once('exit', r)));
      await endAppProcessesIn(profile.home, binary);
    }
  });

  test('a tooltip shows on a real hover; the folder chooser opens a project; the terminal has the keyboard', async () => {
    const project = makeGitProject(profile.home, 'chosen-project');
    const app = await App.launch({ env: { ...profile.env, ...DRAWN } });
    try {
      await signIn(app, { timeout: 30000 });
      await app.waitFor(present('[data-testid="empty-state"]'), { timeout: 20000 });
      // Disabled and faded once the entrance animation is over.
      await sleep(800);
      assert.equal(await app.execute(`return getComputedStyle(document.querySelector('[data-testid="new-project"]')).opacity`), '0.45');
      // The light from the top is the canvas's (the style sheet's layer stands down):
      // strongest at the top middle, nothing at the bottom corners.
      const light = await app.execute(`const c = document.querySelector('[data-testid="page-glow"]');
        const d = c.getContext('2d');
        const at = (x, y) => d.getImageData(Math.round(x * (c.width - 1)), Math.round(y * (c.height - 1)), 1, 1).data[3];
        return { drawn: document.body.classList.contains('glow-drawn'), top: at(0.5, 0), corner: at(0, 1),
                 layer: getComputedStyle(document.body, '::before').display };`);
      assert.ok(light.drawn && light.layer === 'none' && light.corner === 0, JSON.stringify(light));
      assert.ok(Math.abs(light.top - 0.14 * 255) < 3, `alpha ${light.top} at the top middle`);

      // The pointer rests on the mentor button: the tooltip is placed below it, in
      // the window, and drawn (a light label).
      const trigger = 'button[aria-label="show mentor"]';
      await realClick(app, '[data-testid="empty-state"]');
      const b = await screenBox(app, trigger);
      xdotool('mousemove', b.x + 5, b.y + 5);
      await sleep(50);
      xdotool('mousemove', b.x + Math.round(b.width / 2), b.y + Math.round(b.height / 2));
      await app.waitFor(present('[data-slot="tooltip-content"]'), { timeout: 5000 });
      const tip = await until(async () => {
        const r = await app.execute(`const el = document.querySelector('[data-slot="tooltip-content"]');
          if (!el) return null;
          const r = el.getBoundingClientRect();
          return { x: r.x, y: r.y, width: r.width, height: r.height, text: el.textContent,
                   transform: el.parentElement.style.transform };`);
        return r && r.y > 0 && !r.transform.includes('-200%') ? r : null;
      }, 'the tooltip to be placed', { timeout: 5000 });
      assert.match(tip.text, /Mentor/);
      const triggerRect = await app.execute(`return document.querySelector(arguments[0]).getBoundingClientRect().bottom`, [trigger]);
      assert.ok(tip.y >= triggerRect - 1, `tooltip below its trigger (${tip.y} vs ${triggerRect})`);
      await sleep(400); // its entrance animation
      const shot = await grabScreen();
      const tipOnScreen = await screenBox(app, '[data-slot="tooltip-content"]');
      const tipStats = regionStats(shot.data, screenSize(), tipOnScreen);
      assert.ok(tipStats.above60 > tipStats.pixels * 0.3, `the tooltip is drawn: ${JSON.stringify(tipStats)}`);
      // The toolkit's menu bar above the page follows the dark theme.
      const win = mainWindow();
      const above = await app.execute(`return window.outerHeight - window.innerHeight`);
      assert.ok(above >= 10, `a menu bar above the page: ${above} px`);
      const menuBar = regionStats(shot.data, screenSize(), { x: win.x, y: win.y, width: win.width, height: above });
      assert.ok(menuBar.mean < 0.25, `the menu bar is dark: ${JSON.stringify(menuBar)}`);
      xdotool('mousemove', 5, 5);

      // Open project: the toolkit's folder chooser, drawn, taking a typed path.
      await realClick(app, '[data-testid="open-project"]');
      const chooser = await until(() => windows('^Select project folder$')[0], 'the folder chooser', { timeout: 15000 });
      const chooserIcon = execFileSync('xprop', ['-id', chooser.id, '_NET_WM_ICON'], { stdio: ['ignore', 'pipe', 'ignore'] }).toString();
      assert.match(chooserIcon, /Icon \(32 x 32\)/, 'the chooser carries the app icon');
      await sleep(1000);
      const seen = await grabScreen();
      const stats = regionStats(seen.data, screenSize(), chooser);
      if (stats.colours < 16) saveScreenshot(path.join(path.dirname(profile.home), 'talvu-chooser-failure.png'));
      assert.ok(stats.colours >= 16, `the chooser is drawn, not one colour: ${JSON.stringify(stats)}`);
      // The chooser has the keyboard (no click on it first).
      await until(() => xdotool('getwindowfocus').trim() === chooser.id, 'the chooser to take the keyboard', { timeout: 5000 });
      // A slash opens the location field; the rest of the path goes into it. The field
      // completes names as they are typed (here the only folder inside, ".git"), with
      // the completion selected: Delete drops it, as a user would.
      xdotool('type', '/');
      await sleep(500);
      xdotool('type', '--delay', '30', project.slice(1));
      await sleep(800);
      xdotool('key', 'Delete');
      await sleep(200);
      xdotool('key', 'Return');
      await until(() => windows('^Select project folder$').length === 0, 'the chooser to close', { timeout: 10000 }).catch((e) => {
        saveScreenshot(path.join(path.dirname(profile.home), 'talvu-chooser-failure.png'));
        throw e;
      });
      await app.waitFor(present('[data-testid="terminal-tab"]'), { timeout: 20000 });
      await app.waitFor(`return document.querySelector('[data-testid="title-bar"]').textContent.includes('chosen-project')`, { timeout: 10000 }).catch(async (e) => {
        throw new Error(`${e.message}\ntitle bar: ${await app.execute(`return document.querySelector('[data-testid="title-bar"]').textContent`)}`);
      });

      // The keyboard is the shell's without a click.
      await app.waitFor(`return document.activeElement?.closest('[data-pane="terminal"]') !== null`, { timeout: 10000 });
      xdotool('type', '--delay', '20', 'touch typed-right-away\n');
      const made = path.join(project, 'typed-right-away');
      await until(() => existsSync(made), `the typed command to create ${made}`, { timeout: 15000 });
    } finally {
      await app.close();
    }
  });

  test('a sign-in whose session the secret store cannot keep says why and keeps the fields', async () => {
    // No session bus at all: the secret store cannot be reached.
    const app = await App.launch({ env: { ...profile.env, ...DRAWN, DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent/talvu-test-bus' } });
    try {
      await app.waitFor(`return document.documentElement.dataset.ready === 'true'`, { timeout: 30000 });
      const columnTop = () => app.execute(`return document.querySelector('[data-testid="auth-screen"] form').getBoundingClientRect().top`);
      await app.waitFor(present('[data-testid="auth-screen"]'), { timeout: 30000 });
      const topBefore = await columnTop();
      // A refused sign-in: its one-line message appears in the space kept for it,
      // and the form does not move.
      await submitSignIn(app, { password: 'wrong password' });
      await app.waitFor(`return document.querySelector('[data-testid="auth-error"]')?.textContent === 'Invalid login credentials'`);
      assert.equal(await columnTop(), topBefore);

      await app.execute(`document.querySelector('input[name="password"]').select()`);
      await type(app, 'input[name="password"]', DEMO_PASSWORD);
      await click(app, 'button[type="submit"]');
      await app.waitFor(`return /keyring/.test(document.querySelector('[data-testid="auth-error"]')?.textContent ?? '')`, { timeout: 30000 });
      const text = await app.execute(`return document.querySelector('[data-testid="auth-error"]').textContent`);
      assert.match(text, /could not be kept in the system keyring/);
      assert.match(text, /Secret store error/);
      assert.equal(await app.execute(`return document.querySelector('input[name="email"]').value`), DEMO_EMAIL);
      assert.equal(await app.execute(`return document.querySelector('input[name="password"]').value`), DEMO_PASSWORD);
      assert.equal(await app.execute(present('[data-testid="main-layout"]')), false);
    } finally {
      await app.close();
    }
  });

  test('a sign-in with the keyring locked says why and keeps the fields', async () => {
    const locked = makeProfile('talvu-e2e-locked-', { LANG: 'en_US.UTF-8' }, { keyringPassword: 'a password' });
    try {
      // A secret service that has not unlocked the login keyring: storing the session
      // waits for a password prompt nobody answers.
      spawnSync('gnome-keyring-daemon', ['--replace', '--components=secrets'], {
        env: { ...process.env, ...locked.env },
        stdio: 'ignore',
        timeout: 10000,
      });
      // A service already on the bus may take the new home over in place and stay
      // open: it is asked to lock. The replaced one may answer for a moment longer:
      // wait until the one on the bus reports the keyring locked.
      spawnSync('gdbus', ['call', '--session', '--dest', 'org.freedesktop.secrets', '--object-path', '/org/freedesktop/secrets',
        '--method', 'org.freedesktop.Secret.Service.Lock', "['/org/freedesktop/secrets/collection/login']"], { stdio: 'ignore', timeout: 5000 });
      await until(loginKeyringLocked, 'the login keyring to be locked', { timeout: 10000 });
      const app = await App.launch({ env: { ...locked.env, ...DRAWN } });
      try {
        await submitSignIn(app, { timeout: 30000 });
        await app
          .waitFor(`return /keyring/.test(document.querySelector('[data-testid="auth-error"]')?.textContent ?? '')`, {
            timeout: 30000,
          })
          .catch(async (e) => {
            const seen = await app.execute(`return { error: document.querySelector('[data-testid="auth-error"]')?.textContent ?? null,
              signedIn: document.querySelector('[data-testid="main-layout"]') !== null }`);
            throw new Error(`${e.message}: ${JSON.stringify(seen)}, keyring locked: ${loginKeyringLocked()}`);
          });
        assert.match(await app.execute(`return document.querySelector('[data-testid="auth-error"]').textContent`), /is the keyring locked\?/);
        assert.equal(await app.execute(`return document.querySelector('input[name="email"]').value`), DEMO_EMAIL);
        assert.equal(await app.execute(`return document.querySelector('input[name="password"]').value`), DEMO_PASSWORD);
        assert.equal(await app.execute(present('[data-testid="main-layout"]')), false);
      } finally {
        await app.close();
      }
    } finally {
      // The locked service stays on this bus only until the next home replaces it.
      locked.remove();
    }
  });
});
