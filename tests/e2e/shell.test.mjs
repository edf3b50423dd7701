import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { closeSync, mkdirSync, mkdtempSync, openSync, readFileSync, readSync, readdirSync, readlinkSync, rmSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { App, appProcessesIn } from './webdriver.mjs';

// A variable of a library another process has loaded, read from that process's memory.
function readLibraryVariable(pid, library, symbol) {
  const maps = readFileSync(`/proc/${pid}/maps`, 'utf8');
  const first = maps.split('\n').find((l) => l.includes(library) && / 00000000 /.test(l));
  if (!first) return null;
  const base = Number.parseInt(first.split('-')[0], 16);
  const file = first.slice(first.indexOf('/'));
  const entry = new RegExp(`^([0-9a-f]+) [DB] ${symbol}$`, 'm').exec(execFileSync('nm', ['-D', '--defined-only', file]).toString());
  if (!entry) return null;
  const fd = openSync(`/proc/${pid}/mem`, 'r');
  try {
    const value = Buffer.alloc(8);
    readSync(fd, value, 0, 8, base + Number.parseInt(entry[1], 16));
    return value.readBigUInt64LE();
  } finally {
    closeSync(fd);
  }
}

// Starts a shell through the bridge and types `line` into it: the terminal's id and
// the first match of `pattern` in what it prints (its first group, if it has one).
function shellOutput(app, line, pattern) {
  return app.executeAsync(
    `const [line, source, done] = arguments;
     const T = window.__TALVU__;
     const pattern = new RegExp(source);
     let text = '';
     T.listen('pty-output', (e) => {
       text += e.payload.data;
       const m = pattern.exec(text);
       if (m) done({ id: e.payload.id, match: m[1] ?? m[0] });
     });
     T.invoke('spawn_terminal', { command: '/bin/sh', cwd: null, shell: null, env: null })
       .then((id) => T.invoke('write_to_pty', { id, data: line + '\\n' }))
       .catch((e) => done({ error: String(e) }));
     setTimeout(() => done({ timeout: text }), 10000);`,
    [line, pattern.source],
  );
}

describe('app shell with LANG=ru_RU.UTF-8', () => {
  let app;
  before(async () => {
    app = await App.launch({ env: { LANG: 'ru_RU.UTF-8', LANGUAGE: null, LC_ALL: null, LC_MESSAGES: null } });
  });
  after(async () => app?.close());

  test('the embedded page starts, shows main and closes splash', async () => {
    await app.waitFor(`return document.documentElement.dataset.ready === 'true'`);
    const windows = await app.invoke('plugin:window|get_all_windows');
    assert.deepEqual(windows, { ok: true, value: ['main'] });
    assert.deepEqual(await app.invoke('plugin:window|is_visible'), { ok: true, value: true });
    assert.equal(await app.execute('return location.href'), 'talvuapp://localhost/index.html');
  });

  test('every web process runs the addon, which keeps freed pages for 3 s', async () => {
    await app.waitFor(`return document.documentElement.dataset.ready === 'true'`);
    const web = appProcessesIn(app.appHome, app.binary).filter((pid) => readlinkSync(`/proc/${pid}/exe`).endsWith('WebKitWebProcess'));
    assert.ok(web.length > 0, 'no web process');
    for (const pid of web) {
      assert.match(readFileSync(`/proc/${pid}/maps`, 'utf8'), /\/web-process\/libtalvu-web-process\.so$/m);
      const delay = readLibraryVariable(pid, 'libjavascriptcoregtk-4.1', 'pas_scavenger_max_epoch_delta');
      // An engine without the setting runs as it comes.
      if (delay !== null) assert.equal(delay, 3000n * 1000n * 1000n);
    }
  });

  test('the content-security policy refuses an inline script without a hash', async () => {
    const result = await app.executeAsync(`
      const done = arguments[arguments.length - 1];
      let violated = false;
      document.addEventListener('securitypolicyviolation', () => { violated = true; });
      const s = document.createElement('script');
      s.textContent = 'window.__inlineRan = true;';
      document.head.appendChild(s);
      setTimeout(() => done({ ran: window.__inlineRan === true, violated }), 200);`);
    assert.deepEqual(result, { ran: false, violated: true });
  });

  test('commands answer with values and exact error texts', async () => {
    assert.deepEqual(await app.invoke('get_os_locale'), { ok: true, value: 'ru-RU' });
    assert.deepEqual(await app.invoke('x'), { ok: false, error: 'Command x not found' });
    assert.deepEqual(await app.invoke('plugin:window|set_title', { title: 'x' }), {
      ok: false,
      error: 'Command plugin:window|set_title not allowed by ACL',
    });
  });

  test('events from a terminal reader thread reach a page listener in order', async () => {
    assert.deepEqual(await shellOutput(app, 'echo marker-$((40+2))', /marker-42/), { id: 'term-0', match: 'marker-42' });
  });

  test("without a GPU no process of the app sets up GLX, and a terminal's programs keep GTK's GL", async () => {
    await app.waitFor(`return document.documentElement.dataset.ready === 'true'`);
    const gpu = (() => {
      try {
        return readdirSync('/dev/dri').some((n) => n.startsWith('renderD'));
      } catch {
        return false;
      }
    })();
    if (!gpu) {
      for (const pid of appProcessesIn(app.appHome, app.binary))
        assert.doesNotMatch(readFileSync(`/proc/${pid}/maps`, 'utf8'), /libGLX_mesa/, `process ${pid} set up GLX`);
    }
    // The quotes keep the echoed command line from matching.
    const out = await shellOutput(app, 'echo "gdk-gl=""[${GDK_GL-unset}]"', /gdk-gl=\[([^\]]*)\]/);
    assert.equal(out.match, 'unset');
  });

  test('answers of a megabyte, one after another, leave the app running', async () => {
    // A folder of thousands of files and a file near the read limit: each answer is
    // one large text, and a run of them must not bring the process down.
    const dir = mkdtempSync(path.join(os.tmpdir(), 'talvu-e2e-large-'));
    try {
      const folder = path.join(dir, 'many');
      mkdirSync(folder);
      for (let i = 0; i < 5000; i++) writeFileSync(path.join(folder, `file-${String(i).padStart(5, '0')}.txt`), '');
      const file = path.join(dir, 'large.txt');
      writeFileSync(file, 'x'.repeat(1000000));
      const sizes = await app.executeAsync(
        `const done = arguments[arguments.length - 1];
         const T = window.__TALVU__;
         (async () => {
           const sizes = [];
           for (let i = 0; i < 12; i++) {
             sizes.push((await T.invoke('read_dir', { path: arguments[0], connectionId: null })).length);
             sizes.push((await T.invoke('read_file', { path: arguments[1], connectionId: null })).length);
           }
           return sizes;
         })().then(done, (e) => done(String(e)));`,
        [folder, file],
      );
      assert.deepEqual(sizes, Array.from({ length: 24 }, (_, i) => (i % 2 === 0 ? 5000 : 1000000)));
      assert.deepEqual(await app.invoke('get_os_locale'), { ok: true, value: 'ru-RU' });
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });

  test('a page from another origin is never shown in the main window', async () => {
    let asked = 0;
    const server = http.createServer((req, res) => {
      asked += 1;
      res.writeHead(200, { 'content-type': 'text/html' });
      res.end('<!doctype html><title>outside</title><p>outside page</p>');
    });
    await new Promise((r) => server.listen(0, '127.0.0.1', r));
    try {
      // The engine fetches the page and the window refuses to show it; the driver
      // may report the load as failed.
      await app.navigate(`http://localhost:${server.address().port}/`).catch(() => {});
      assert.ok(asked > 0, 'the address was tried');
      assert.equal(await app.execute('return location.href'), 'talvuapp://localhost/index.html');
      assert.deepEqual(await app.invoke('get_os_locale'), { ok: true, value: 'ru-RU' });
    } finally {
      server.close();
    }
  });
});

describe('app shell with no locale', () => {
  let app;
  before(async () => {
    app = await App.launch({ env: { LANG: null, LANGUAGE: null, LC_ALL: null, LC_MESSAGES: null } });
  });
  after(async () => app?.close());

  test('get_os_locale falls back to en', async () => {
    await app.waitFor(`return document.documentElement.dataset.ready === 'true'`);
    assert.deepEqual(await app.invoke('get_os_locale'), { ok: true, value: 'en' });
  });
});
