import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { App } from './webdriver.mjs';
import { pressKeys } from './xscreen.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function waitForFile(file, timeout = 10000) {
  const end = Date.now() + timeout;
  while (Date.now() < end) {
    if (existsSync(file) && readFileSync(file, 'utf8').length > 0) return readFileSync(file, 'utf8');
    await sleep(100);
  }
  throw new Error(`no ${file}`);
}

describe('menu, keys, deep links and shell open', () => {
  let app;
  before(async () => {
    app = await App.launch({ args: ['talvu://x'], prepare: installFakeBrowser });
    await app.waitFor(`return document.documentElement.dataset.ready === 'true'`);
  });
  after(async () => app?.close());

  test('the deep link on the command line reaches a page listener', async () => {
    const got = await app.executeAsync(`
      const done = arguments[arguments.length - 1];
      window.__TALVU__.listen('deep-link://new-url', (e) => done(e.payload));`);
    assert.deepEqual(got, ['talvu://x']);
    // The page may not call the deep-link add-on's operations; it hears the event only.
    assert.deepEqual(await app.invoke('plugin:deep-link|get_current'), {
      ok: false,
      error: 'Command plugin:deep-link|get_current not allowed by ACL',
    });
  });

  test('Control and comma delivers menu://settings; Control and C reaches the page', async () => {
    await app.execute(`
      window.__menu = []; window.__keys = [];
      window.__TALVU__.listen('menu://settings', (e) => window.__menu.push(e.payload));
      document.addEventListener('keydown', (e) => { if (e.ctrlKey) window.__keys.push(e.key); });`);
    // Real key presses through the X server, so the window's accelerators see them
    // (WebDriver's key actions go straight into the web view).
    await pressKeys(app, 'ctrl+c', 'ctrl+comma');
    const menu = await app.waitFor(`return window.__menu.length ? window.__menu : null`);
    assert.deepEqual(menu, [null]);
    const keys = await app.execute('return window.__keys');
    assert.ok(keys.includes('c'), `keys seen by the page: ${JSON.stringify(keys)}`);
  });

  test('shell open hands https addresses to the desktop handler and refuses others', async () => {
    const refused = await app.invoke('plugin:shell|open', { path: 'file:///etc/passwd' });
    assert.deepEqual(refused, { ok: false, error: 'Not allowed to open path file:///etc/passwd' });
    const js = await app.invoke('plugin:shell|open', { path: 'javascript:alert(1)' });
    assert.equal(js.ok, false);
    const spawn = await app.invoke('plugin:shell|spawn', { program: 'sh', args: [] });
    assert.deepEqual(spawn, { ok: false, error: 'program not allowed on the configured shell scope: sh' });
    const opened = await app.invoke('plugin:shell|open', { path: 'https://example.com/page?q=1' });
    assert.deepEqual(opened, { ok: true, value: null });
    const recorded = await waitForFile(path.join(app.home, 'opened.txt'));
    assert.equal(recorded.trim(), 'https://example.com/page?q=1');
  });

  test('path, version and store add-ons', async () => {
    assert.deepEqual(await app.invoke('plugin:path|resolve_directory', { directory: 'Home' }), { ok: true, value: app.home });
    assert.deepEqual(await app.invoke('plugin:app|version'), { ok: true, value: '0.5.7' });
    assert.deepEqual(await app.invoke('plugin:store|set', { path: 'settings.json', key: 'a', value: { b: 1 } }), { ok: true, value: null });
    assert.deepEqual(await app.invoke('plugin:store|get', { path: 'settings.json', key: 'a' }), { ok: true, value: [{ b: 1 }, true] });
    assert.deepEqual(await app.invoke('plugin:store|save', { path: 'settings.json' }), { ok: true, value: null });
    assert.equal((await app.invoke('plugin:store|load', { path: '../escape.json' })).ok, false);
  });

  test('add-on arguments are read like command arguments: a missing or mistyped one is named', async () => {
    const cases = [
      ['plugin:shell|open', {}, 'invalid args `path` for command `plugin:shell|open`: command plugin:shell|open missing required key path'],
      ['plugin:store|get', { path: 'settings.json' }, 'invalid args `key` for command `plugin:store|get`: command plugin:store|get missing required key key'],
      ['plugin:store|set', { path: 'settings.json', key: 'a' }, 'invalid args `value` for command `plugin:store|set`: command plugin:store|set missing required key value'],
      ['plugin:path|resolve_directory', { directory: 7 }, 'invalid args `directory` for command `plugin:path|resolve_directory`: invalid type: integer `7`, expected a string'],
    ];
    for (const [name, args, error] of cases) assert.deepEqual(await app.invoke(name, args), { ok: false, error }, name);
    // Nothing was stored under an empty key by the refused call.
    assert.deepEqual(await app.invoke('plugin:store|has', { path: 'settings.json', key: '' }), { ok: true, value: false });
  });
});

// A desktop handler for https that records the address it was given.
export function installFakeBrowser(home) {
  const apps = path.join(home, '.local', 'share', 'applications');
  mkdirSync(apps, { recursive: true });
  const recorder = path.join(home, 'record-open.sh');
  writeFileSync(recorder, `#!/bin/sh\nprintf '%s\\n' "$1" > "${path.join(home, 'opened.txt')}"\n`);
  chmodSync(recorder, 0o755);
  writeFileSync(
    path.join(apps, 'talvu-test-browser.desktop'),
    `[Desktop Entry]\nType=Application\nName=Test Browser\nExec=${recorder} %u\nMimeType=x-scheme-handler/https;x-scheme-handler/http;\n`,
  );
  writeFileSync(
    path.join(home, '.config', 'mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/https=talvu-test-browser.desktop\nx-scheme-handler/http=talvu-test-browser.desktop\n',
  );
}

describe('process restart', () => {
  test('restart starts the program again with the same arguments and ends this one', async () => {
    // A marker of this run's own: another run on the machine may be restarting too.
    const marker = `--restart-marker-${process.pid}-${Date.now()}`;
    const app = await App.launch({ args: [marker] });
    try {
      await app.waitFor(`return document.documentElement.dataset.ready === 'true'`);
      const before = execFileSync('pgrep', ['-f', '--', marker]).toString().trim().split('\n');
      // The page goes away with the process, so the call may never answer.
      await app
        .execute(`window.__TALVU__.invoke('plugin:process|restart').catch(() => {}); return null;`)
        .catch(() => {});
      let after = [];
      for (let i = 0; i < 100; i++) {
        await sleep(100);
        try {
          after = execFileSync('pgrep', ['-f', '--', marker]).toString().trim().split('\n');
        } catch {
          after = [];
        }
        if (after.length && after.every((pid) => !before.includes(pid))) break;
      }
      assert.ok(after.length > 0, 'a new process runs');
      assert.ok(after.every((pid) => !before.includes(pid)), `old ${before} new ${after}`);
      const cmdline = readFileSync(`/proc/${after[0]}/cmdline`, 'utf8').split('\0');
      assert.ok(cmdline.includes('--automation') && cmdline.includes(marker), cmdline.join(' '));
    } finally {
      try {
        execFileSync('pkill', ['-f', '--', marker]);
      } catch {}
      await app.close();
    }
  });
});
