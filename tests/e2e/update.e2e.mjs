// Updating the app as a user does it: the update stand-in offers a newer version
// signed with a key made for this run, the badge and toast announce it, and the
// dialog, clicked with real X input, downloads it with progress, installs it and
// restarts into it. A tampered download replaces nothing and the dialog says why.
//
// Runs the test program talvu_update_test (the app, with update settings this
// test may point at the stand-in), copied to a folder of its own because an
// install replaces it.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { chmodSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { makeProfile, present, signIn, startAuthStub } from './session.mjs';
import { App } from './webdriver.mjs';
import { clickElement, grabScreen, pageOrigin, regionStats, saveScreenshot, screenSize, until } from './xscreen.mjs';

const STUB = path.join(import.meta.dirname, '..', '..', 'tools', 'update-stub', 'server.mjs');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const text = (css) => `return document.querySelector(${JSON.stringify(css)})?.textContent ?? null`;

// The new version: a program that notes how it was started, then runs the app.
// Padded so that the download comes in many pieces and the bar has steps to show.
function newExecutable(file, { app, marker }) {
  const script = `#!/bin/sh\nprintf '%s\\n' "$@" > '${marker}'\nexec '${app}' "$@"\n`;
  const padding = `#${'-'.repeat(1023)}\n`.repeat(2048);
  writeFileSync(file, script + padding);
  chmodSync(file, 0o755);
}

function startUpdateStub(config) {
  return new Promise((resolve, reject) => {
    const child = spawn(process.execPath, [STUB, config], { stdio: ['ignore', 'pipe', 'inherit'] });
    let out = '';
    child.stdout.on('data', (d) => {
      out += d;
      const m = /listening (\d+)/.exec(out);
      if (m) resolve({ port: Number(m[1]), stop: () => child.kill('SIGTERM') });
    });
    child.once('exit', (code) => reject(new Error(`update stand-in ended (${code})`)));
  });
}

// Processes whose command line holds `marker` (the restarted app), by pid.
function processesWith(marker) {
  const pids = [];
  for (const pid of readdirSync('/proc')) {
    if (!/^\d+$/.test(pid) || Number(pid) === process.pid) continue;
    try {
      if (readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').includes(marker)) pids.push(Number(pid));
    } catch {}
  }
  return pids;
}

// Gone, or ended and waiting to be reaped by whoever started it.
function ended(pid) {
  try {
    return readFileSync(`/proc/${pid}/stat`, 'utf8').replace(/^.*\) /s, '').startsWith('Z');
  } catch {
    return true;
  }
}

async function endProcesses(pids) {
  for (const signal of ['SIGTERM', 'SIGKILL']) {
    for (const pid of pids) {
      try {
        process.kill(pid, signal);
      } catch {}
    }
    for (let i = 0; i < 50 && !pids.every(ended); i++) await sleep(100);
  }
}

describe('updates', () => {
  let auth;
  let stub;
  const profiles = [];
  let dir;
  let key;
  const marker = path.join(os.tmpdir(), `talvu-update-e2e-${process.pid}-started`);

  before(async () => {
    const built = process.env.TALVU_BINARY;
    assert.ok(built, 'TALVU_BINARY names talvu_update_test');
    dir = mkdtempSync(path.join(os.tmpdir(), 'talvu-update-e2e-'));
    mkdirSync(path.join(dir, 'bin'));
    // A key of this run only: nothing it signs is trusted by any other program.
    execFileSync('minisign', ['-G', '-W', '-f', '-p', path.join(dir, 'key.pub'), '-s', path.join(dir, 'key.sec')], { stdio: 'ignore' });
    key = readFileSync(path.join(dir, 'key.pub'), 'utf8').trim().split('\n')[1];
    const artifact = path.join(dir, 'talvu-0.6.0');
    newExecutable(artifact, { app: built, marker });
    execFileSync('minisign', ['-S', '-s', path.join(dir, 'key.sec'), '-m', artifact, '-x', `${artifact}.minisig`], { stdio: 'ignore' });
    const offer = { version: '0.6.0', notes: 'Faster terminals.\nA new theme.', pub_date: '2026-12-01T00:00:00Z', artifact, signature: `${artifact}.minisig` };
    writeFileSync(path.join(dir, 'stub.json'), JSON.stringify({ scenarios: { offer, tampered: { ...offer, tamper: true } } }));
    stub = await startUpdateStub(path.join(dir, 'stub.json'));
    auth = await startAuthStub();
  });
  after(async () => {
    stub?.stop();
    await auth?.stop();
    for (const p of profiles) p.remove();
    rmSync(marker, { force: true });
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  // The app as installed in `bin/`, asking the stand-in's `scenario` for updates,
  // in a home of its own.
  async function launch(scenario, args = []) {
    const profile = makeProfile('talvu-e2e-update-', { LANG: 'en_US.UTF-8' });
    profiles.push(profile);
    const binary = path.join(dir, 'bin', 'talvu');
    copyFileSync(process.env.TALVU_BINARY, binary);
    chmodSync(binary, 0o755);
    const env = {
      ...profile.env,
      // Drawn without the engine's compositing, which stops updating a view driven
      // by WebDriver on a virtual display, so the screenshots show what a user sees.
      WEBKIT_DISABLE_COMPOSITING_MODE: '1',
      TALVU_UPDATE_ENDPOINT: `http://localhost:${stub.port}/${scenario}/update?target={{target}}&current_version={{current_version}}`,
      TALVU_UPDATE_PUBKEY: key,
    };
    const app = await App.launch({ binary, env, args });
    return { app, binary };
  }

  // Waits for the announcement, then opens the dialog from the badge with a real click.
  async function openFromBadge(app) {
    await app.waitFor(present('[data-testid="update-badge"]'), { timeout: 30000 });
    assert.equal(await app.execute(text('[data-testid="update-badge"]')), 'v0.6.0');
    const toast = await app.waitFor(`return document.querySelector('[data-sonner-toast]')?.textContent ?? null`);
    assert.match(toast, /Update Available/);
    assert.match(toast, /v0\.6\.0 is ready to install/);
    const origin = await pageOrigin(app, '[data-testid="update-badge"]');
    await clickElement(app, origin, '[data-testid="update-badge"]');
    await app.waitFor(present('[data-testid="update-dialog"]'));
    assert.equal(await app.execute(text('[data-testid="update-dialog"] h2')), 'Update Available');
    assert.equal(await app.execute(text('[data-testid="update-notes"]')), 'Faster terminals.\nA new theme.');
    assert.match(await app.execute(text('[data-testid="update-dialog"]')), /Current: v0\.5\.7→ v0\.6\.0/);
    // Every percentage the bar shows, as it shows it.
    await app.execute(`
      window.__shown = [];
      new MutationObserver(() => {
        const p = document.querySelector('[data-testid="update-progress"]')?.textContent;
        if (p && window.__shown.at(-1) !== p) window.__shown.push(p);
      }).observe(document.body, { subtree: true, childList: true, characterData: true });`);
    return origin;
  }

  test('a tampered download replaces nothing and the dialog says why', async () => {
    const { app, binary } = await launch('tampered');
    try {
      const before = readFileSync(binary);
      await signIn(app);
      const origin = await openFromBadge(app);
      await clickElement(app, origin, '[data-testid="update-now"]');
      const failure = await app.waitFor(text('[data-testid="update-error"]'), { timeout: 30000 });
      saveScreenshot(path.join(os.tmpdir(), 'talvu-update-e2e-failed.png'));
      assert.match(failure, /^The update could not be installed: update refused: /);
      // The bar grew step by step through the whole download before the signature
      // refused it.
      const shown = await app.execute('return window.__shown');
      const steps = shown.map((p) => Number.parseInt(p, 10));
      assert.ok(steps.length >= 2 && steps.at(-1) === 100, `progress shown: ${shown}`);
      assert.deepEqual([...steps].sort((a, b) => a - b), steps);
      assert.equal(await app.execute(`return document.querySelector('[data-testid="update-now"]').disabled`), false);
      assert.equal(await app.execute(text('[data-testid="update-now"]')), 'Update now');
      assert.ok(readFileSync(binary).equals(before), 'the installed program is unchanged');
      assert.deepEqual(readdirSync(path.dirname(binary)), ['talvu'], 'no partial update is left beside it');
      assert.equal(existsSync(marker), false);
    } finally {
      await app.close();
    }
  });

  test('a signed update downloads with progress, installs and restarts into the new program', async () => {
    const startMark = `--update-e2e-${process.pid}`;
    const { app, binary } = await launch('offer', [startMark]);
    let restarted = [];
    try {
      await signIn(app);
      const [oldPid] = processesWith(startMark);
      assert.ok(oldPid, 'the app runs');
      const origin = await openFromBadge(app);
      await clickElement(app, origin, '[data-testid="update-now"]');
      // The page goes with the old process; the new one notes how it was started.
      await until(() => existsSync(marker) && readFileSync(marker, 'utf8').includes(startMark), 'the new program to start', { timeout: 60000 });
      const args = readFileSync(marker, 'utf8').trim().split('\n');
      assert.ok(args.includes('--automation') && args.includes(startMark), args.join(' '));
      assert.ok(readFileSync(binary).equals(readFileSync(path.join(dir, 'talvu-0.6.0'))), 'the program is the signed update');
      assert.equal(statSync(binary).mode & 0o777, 0o755);
      restarted = await until(() => {
        const pids = processesWith(startMark).filter((pid) => pid !== oldPid);
        return pids.length ? pids : null;
      }, 'the restarted app');
      // The old process has gone.
      await until(() => ended(oldPid), 'the old process to end');
      // The new one's own window comes up on the screen and is drawn.
      await until(
        () =>
          restarted.some((pid) => {
            try {
              return execFileSync('xdotool', ['search', '--onlyvisible', '--pid', String(pid), '--name', '^Talvu$']).toString().trim() !== '';
            } catch {
              return false;
            }
          }),
        'the restarted window',
        { timeout: 30000 },
      );
      const drawn = await until(
        async () => {
          const shot = await grabScreen();
          const stats = regionStats(shot.data, screenSize(), { x: 0, y: 0, ...screenSize() });
          return stats.colours >= 16 ? stats : null;
        },
        'the restarted window to be drawn',
        { timeout: 30000 },
      ).catch((e) => {
        saveScreenshot(path.join(os.tmpdir(), 'talvu-update-e2e-restarted.png'));
        throw e;
      });
      assert.ok(drawn.colours >= 16);
      saveScreenshot(path.join(os.tmpdir(), 'talvu-update-e2e-restarted.png'));
    } finally {
      await endProcesses([...restarted, ...processesWith(startMark)]);
      await app.close();
    }
  });
});
