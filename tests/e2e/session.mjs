// What the end-to-end tests and the terminal benchmark share beyond the driver: the
// loopback sign-in stand-in, a user's home with an unlocked secret store, a project
// folder, element actions, and the sign-in steps.
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { createAcademyStub } from '../../tools/academy-stub/server.mjs';
import { createAuthStub, DEMO_EMAIL, DEMO_PASSWORD } from '../../tools/auth-stub/server.mjs';

export const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

export const present = (css) => `return document.querySelector(${JSON.stringify(css)}) !== null`;

// Each run has its sign-in stand-in on a port of its own, so runs on one machine do
// not wait for or disturb each other. The test build hands the port to the page
// from TALVU_AUTH_STUB_PORT, which apps launched from this process inherit.
async function listenOn(stub, port) {
  stub.server.setMaxListeners(0);
  const sockets = new Set();
  stub.server.on('connection', (s) => {
    sockets.add(s);
    s.on('close', () => sockets.delete(s));
  });
  await new Promise((resolve, reject) => {
    stub.server.once('error', reject);
    stub.server.listen(port, 'localhost', () => {
      stub.server.off('error', reject);
      resolve();
    });
  });
  stub.port = stub.server.address().port;
  stub.stop = () =>
    new Promise((resolve) => {
      if (!stub.server.listening) return resolve();
      stub.server.close(() => resolve());
      for (const s of sockets) s.destroy();
    });
  return stub;
}

export async function startAuthStub() {
  const stub = await listenOn(createAuthStub(), 0);
  process.env.TALVU_AUTH_STUB_PORT = String(stub.port);
  return stub;
}

// The learning service's stand-in likewise, its port handed over in
// TALVU_ACADEMY_STUB_PORT.
export async function startAcademyStub(options = {}) {
  const stub = await listenOn(createAcademyStub(options), 0);
  process.env.TALVU_ACADEMY_STUB_PORT = String(stub.port);
  return stub;
}

const sleepSync = (ms) => Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, ms);

function gdbus(dest, objectPath, method, ...args) {
  const r = spawnSync('gdbus', ['call', '--session', '--dest', dest, '--object-path', objectPath, '--method', method, ...args], {
    encoding: 'utf8',
    timeout: 5000,
  });
  return r.status === 0 ? r.stdout : null;
}

// The process that owns `name` on this test's session bus, or null.
function busOwnerPid(name) {
  const out = gdbus('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus.GetConnectionUnixProcessID', name);
  return out ? Number(/uint32 (\d+)/.exec(out)?.[1]) || null : null;
}

// Whether the login keyring of the secret service on this test's bus is locked;
// null when no service answers for it.
export function loginKeyringLocked() {
  const out = gdbus('org.freedesktop.secrets', '/org/freedesktop/secrets/collection/login', 'org.freedesktop.DBus.Properties.Get',
    'org.freedesktop.Secret.Collection', 'Locked');
  return out === null ? null : out.includes('true');
}

// A home of our own, kept across launches so a restart finds its database and
// secrets again. A secret service that was started on demand may be locked and
// would ask for a password nobody can type; ours replaces it, unlocked (its new
// keyring has `keyringPassword`, empty unless a test locks it later). The files of
// one run share a session bus: the home is handed over only once the service on the
// bus is the new one and its keyring is open, since a service replaced a moment ago
// can still answer, and one left locked by an earlier test holds a prompt nobody
// answers.
export function makeProfile(prefix, env = {}, { keyringPassword = '' } = {}) {
  const home = mkdtempSync(path.join(os.tmpdir(), prefix));
  for (const d of ['.config', '.local/share', '.cache']) mkdirSync(path.join(home, d), { recursive: true });
  const profileEnv = {
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, '.config'),
    XDG_DATA_HOME: path.join(home, '.local', 'share'),
    XDG_CACHE_HOME: path.join(home, '.cache'),
    ...env,
  };
  for (let attempt = 1; ; attempt++) {
    spawnSync('gnome-keyring-daemon', ['--replace', '--unlock', '--components=secrets'], {
      input: `${keyringPassword}\n`,
      env: { ...process.env, ...profileEnv },
      timeout: 10000,
    });
    let locked = null;
    for (const end = Date.now() + 5000; Date.now() < end && (locked = loginKeyringLocked()) !== false; ) sleepSync(100);
    if (locked === false) break;
    if (attempt === 3) throw new Error(`the secret service for ${home} did not start unlocked (locked: ${locked})`);
    // A service that stayed on the bus with a keyring it cannot open (one an
    // earlier test locked) is ended with its prompt, so the next start is fresh.
    for (const name of ['org.gnome.keyring.SystemPrompter', 'org.freedesktop.secrets']) {
      const pid = busOwnerPid(name);
      if (pid === null) continue;
      try {
        process.kill(pid, 'SIGTERM');
      } catch {
        // gone already
      }
      for (const end = Date.now() + 2000; Date.now() < end && busOwnerPid(name) === pid; ) sleepSync(50);
    }
  }
  return {
    home,
    env: profileEnv,
    remove: () => rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 }),
  };
}

// A folder with a git repository of one empty commit.
export function makeGitProject(home, name) {
  const dir = path.join(home, name);
  mkdirSync(dir);
  execFileSync('git', ['init', '-q', dir]);
  execFileSync('git', ['-C', dir, '-c', 'user.name=t', '-c', 'user.email=t@t', 'commit', '-q', '--allow-empty', '-m', 'start']);
  return dir;
}

export async function find(app, css) {
  const el = await app.request('POST', `/session/${app.session}/element`, { using: 'css selector', value: css });
  return el[ELEMENT];
}

// Waits until the element matching `css` is there and none of its animations runs:
// a dialog zooms and slides in, and a click while it moves lands where its controls
// were a moment ago.
export function settled(app, css, { timeout } = {}) {
  return app.waitFor(
    `const d = document.querySelector(${JSON.stringify(css)});
     return d !== null && d.getAnimations({ subtree: true }).every((a) => a.playState !== 'running');`,
    timeout === undefined ? undefined : { timeout },
  );
}

// Clicks like a user, who clicks into a dialog once it has stopped moving: the
// element's dialog, if it is in one, has finished sliding and zooming in first.
export async function click(app, css) {
  await app.waitFor(
    `const d = document.querySelector(${JSON.stringify(css)})?.closest('[role="dialog"], [role="alertdialog"]');
     return !d || d.getAnimations().every((a) => a.playState !== 'running');`,
  );
  await app.request('POST', `/session/${app.session}/element/${await find(app, css)}/click`, {});
}

export async function type(app, css, text) {
  await app.request('POST', `/session/${app.session}/element/${await find(app, css)}/value`, { text });
}

// Fills in and sends the sign-in form. A sanitizer build started on a busy machine
// with two cores can take well over the usual wait to show it.
export async function submitSignIn(app, { email = DEMO_EMAIL, password = DEMO_PASSWORD, timeout = 30000 } = {}) {
  await app.waitFor(present('[data-testid="auth-screen"]'), { timeout }).catch(async (e) => {
    const shown = await app
      .execute('return `${location.href}: ${document.body?.innerText.slice(0, 400)}`')
      .catch((err) => `(the page does not answer: ${err.message})`);
    throw new Error(`${e.message}\nthe page shows ${shown}`);
  });
  await type(app, 'input[name="email"]', email);
  await type(app, 'input[name="password"]', password);
  await click(app, 'button[type="submit"]');
}

// Signs in as the demo user, unless already signed in, and waits for the work area.
// A fresh home first shows the onboarding wizard; unless the test is about it, it
// is marked done (as a user who finished it once) so the test starts from the
// empty state.
export async function signIn(app, { timeout = 30000, onboarding = 'skip' } = {}) {
  // The session is kept in the login keyring. A keyring daemon already on the bus
  // does not always move to a new profile's home, and a session an earlier test
  // kept there then signs the page in by itself, as it would for one user.
  await app.waitFor(`return document.querySelector('[data-testid="auth-screen"], [data-testid="main-layout"]') !== null`, { timeout });
  if (!(await app.execute(present('[data-testid="main-layout"]')))) await submitSignIn(app, { timeout });
  await app.waitFor(present('[data-testid="main-layout"]'), { timeout }).catch(async (e) => {
    const shown = await app.execute(`return document.querySelector('[data-testid="auth-error"]')?.textContent ?? null`);
    throw new Error(`${e.message}\nsign-in error shown: ${shown}`);
  });
  if (onboarding !== 'skip') return;
  await app.waitFor(`return document.querySelector('[data-testid="onboarding"], [data-testid="empty-state"], [data-testid="terminal-tab"]') !== null`, { timeout });
  if (await app.execute(present('[data-testid="onboarding"]'))) {
    const done = await app.invoke('db_set_setting', { key: 'onboardingComplete', value: 'true' });
    if (!done.ok) throw new Error(`could not mark onboarding done: ${done.error}`);
    // Judged on the reloaded page, not on the one still showing before it goes.
    await app.execute('window.__beforeReload = true; location.reload()');
    await app.waitFor(`return !window.__beforeReload && document.querySelector('[data-testid="main-layout"]') !== null`, {
      timeout,
    });
  }
}
