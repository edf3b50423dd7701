// Hostile pages and hostile input against the real app: frames of another origin
// inside the app's page, the main view sent to another origin, and arguments built
// to break the bridge (long, deep, NUL-bearing, huge). After each the app must still
// answer.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync } from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { App } from './webdriver.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const REFUSED = /refused: the caller is not the window's own page/;

// A page for a frame: it calls commands and add-ons straight through the message
// handler (which the engine shows to every frame), with and without a guessed
// secret, tries to hear events, and posts what it got to the top page.
function framePage(name, marker, withSubFrame) {
  return `<!doctype html><title>${name}</title><script>
(async () => {
  const h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.talvu;
  const heard = [];
  try { Object.defineProperty(window, '__TALVU_DELIVER__', { value: (batch) => heard.push(batch) }); } catch (e) {}
  async function call(cmd, args, key) {
    if (!h) return 'no handler';
    try { return String(await h.postMessage(JSON.stringify({ cmd, args, key }))); } catch (e) { return 'threw ' + e; }
  }
  const replies = {
    spawn: await call('spawn_terminal', { command: 'touch ${marker}', cwd: null, shell: null, env: null }),
    spawnGuess: await call('spawn_terminal', { command: 'touch ${marker}', cwd: null, shell: null, env: null }, '0123456789abcdef0123456789abcdef'),
    read: await call('read_file', { path: '/etc/hostname' }),
    settings: await call('db_get_all_settings', {}),
    store: await call('plugin:store|set', { path: 'x.json', key: 'k', value: 1 }),
    window: await call('plugin:window|get_all_windows', {}),
  };
  setTimeout(() => top.postMessage({ from: '${name}', bridge: typeof window.__TALVU__, replies, heard: heard.length }, '*'), 1500);
})();
</script>${withSubFrame ? '<iframe src="/sub"></iframe>' : ''}`;
}

describe('only the app\'s own page commands anything', () => {
  let app;
  let server;
  let port;
  const requests = [];
  let marker;
  before(async () => {
    app = await App.launch();
    marker = path.join(app.home, 'touched-by-a-frame');
    server = http.createServer((req, res) => {
      requests.push(req.url);
      res.writeHead(200, { 'content-type': 'text/html' });
      if (req.url === '/frame') res.end(framePage('frame', marker, true));
      else if (req.url === '/sub') res.end(framePage('sub', marker, false));
      else res.end('<!doctype html><title>away</title><script>fetch("/away-ran?" + typeof window.__TALVU__)</script>');
    });
    await new Promise((r) => server.listen(0, 'localhost', r));
    port = server.address().port;
    await app.waitFor(`return document.documentElement.dataset.ready === 'true'`);
  });
  after(async () => {
    server?.close();
    await app?.close();
  });

  test('a frame of another origin in the page and its sub-frame are refused and hear nothing', async () => {
    const got = await app.executeAsync(
      `const done = arguments[arguments.length - 1];
       const T = window.__TALVU__;
       const reports = {};
       window.addEventListener('message', (e) => {
         if (e.data && e.data.from) reports[e.data.from] = e.data;
         if (reports.frame && reports.sub) done(reports);
       });
       // Events flow while the frames listen: a terminal that keeps printing.
       T.invoke('spawn_terminal', { command: '/bin/sh', cwd: null, shell: null, env: null })
         .then((id) => T.invoke('write_to_pty', { id, data: 'for i in 1 2 3 4 5 6 7 8; do echo tick; sleep 0.3; done\\n' }));
       const f = document.createElement('iframe');
       f.src = arguments[0];
       document.body.appendChild(f);
       setTimeout(() => done({ timeout: reports }), 20000);`,
      [`http://localhost:${port}/frame`],
    );
    assert.ok(!got.timeout, `both frames reported: ${JSON.stringify(got)}`);
    for (const who of ['frame', 'sub']) {
      const r = got[who];
      assert.equal(r.bridge, 'undefined', `${who} has no bridge`);
      assert.equal(r.heard, 0, `${who} heard no events`);
      for (const [name, reply] of Object.entries(r.replies)) {
        const parsed = JSON.parse(reply);
        assert.equal(parsed.ok, false, `${who} ${name}: ${reply}`);
        assert.match(parsed.error, REFUSED, `${who} ${name}`);
      }
    }
    assert.equal(existsSync(marker), false, 'no frame started a program');
    // The page itself still commands.
    assert.deepEqual(await app.invoke('plugin:window|get_all_windows'), { ok: true, value: ['main'] });
  });

  test('the main window is not sent to another origin', async () => {
    const before = requests.length;
    await app.execute(`location.href = arguments[0]; return null;`, [`http://localhost:${port}/away`]);
    // The engine asks for the page; its answer is refused and never shown.
    for (let i = 0; i < 50 && !requests.slice(before).includes('/away'); i++) await sleep(100);
    await sleep(1000);
    assert.equal(await app.execute('return location.href'), 'talvuapp://localhost/index.html');
    assert.deepEqual(await app.invoke('get_os_locale').then((r) => r.ok), true);
    assert.deepEqual(
      requests.slice(before).filter((u) => u.startsWith('/away-ran')),
      [],
      'the other origin\'s page never ran',
    );
  });
});

// Sends a raw message text to the handler, as a hostile frame could.
async function rawPost(app, build) {
  return app.executeAsync(
    `const done = arguments[arguments.length - 1];
     const text = (${build})();
     window.webkit.messageHandlers.talvu.postMessage(text).then((r) => done(JSON.parse(r)), (e) => done({ threw: String(e) }));`,
  );
}

describe('hostile input', () => {
  let app;
  before(async () => {
    app = await App.launch();
    await app.waitFor(`return document.documentElement.dataset.ready === 'true'`);
  });
  after(async () => app?.close());

  async function stillAnswers(label) {
    assert.deepEqual(await app.invoke('plugin:window|get_all_windows'), { ok: true, value: ['main'] }, `after ${label}`);
  }

  test('long addresses, deep nesting and NUL in every kind of field get clear errors', async () => {
    const dir = path.join(app.home, 'work');
    mkdirSync(dir);
    const deep = (n, inner) => `'{"cmd":"${inner.cmd}","args":' + ${inner.open}.repeat(${n}) + '1' + ${inner.close}.repeat(${n}) + '}'`;
    const cases = [
      // Addresses: a backtracking matcher once recursed per character here.
      ['shell open, 1 MiB https address', () => app.invoke('plugin:shell|open', { path: 'https://a' + 'b'.repeat(1 << 20) }), /too long/],
      ['shell open, 100,000 characters', () => app.invoke('plugin:shell|open', { path: 'https://a' + 'b'.repeat(100000) }), /too long/],
      ['academy navigate, 1 MiB address', () => app.invoke('academy_navigate', { url: 'https://a' + 'b'.repeat(1 << 20), bounds: [0, 0, 1, 1] }), /Navigation blocked/],
      // Nesting: refused before anything is built from it.
      ['arguments nested 1,000,000 deep', () => rawPost(app, `() => ${deep(1000000, { cmd: 'get_os_locale', open: "'['", close: "']'" })}`), /nested deeper than 256/],
      ['store value nested 1,000,000 deep', () => rawPost(app, `() => '{"cmd":"plugin:store|set","args":{"path":"s.json","key":"k","value":' + '{"a":'.repeat(1000000) + '1' + '}'.repeat(1000000) + '}}'`), /nested deeper than 256/],
      ['arguments nested 300 deep through the bridge', () => app.invoke('get_os_locale', JSON.parse('['.repeat(300) + ']'.repeat(300))), /nested deeper than 256/],
      ['store value nested 255 deep', () => app.invoke('plugin:store|set', { path: 's.json', key: 'k', value: JSON.parse('['.repeat(255) + ']'.repeat(255)) }), /nested deeper than 256/],
      // NUL: it would cut the text short at the system call and name something else.
      ['store save path', () => app.invoke('plugin:store|save', { path: 'a\u0000b' }), /NUL/],
      ['start_watching path', () => app.invoke('start_watching', { path: dir + '\u0000x' }), /NUL/],
      ['read_file path', () => app.invoke('read_file', { path: dir + '\u0000x', connectionId: null }), /NUL/],
      ['write_file path', () => app.invoke('write_file', { path: dir + '/f\u0000x', content: 'x', connectionId: null }), /NUL/],
      ['read_dir path', () => app.invoke('read_dir', { path: dir + '\u0000x', connectionId: null }), /NUL/],
      ['spawn_terminal cwd', () => app.invoke('spawn_terminal', { command: null, cwd: dir + '\u0000x', shell: null, env: null }), /NUL/],
      ['spawn_terminal env value', () => app.invoke('spawn_terminal', { command: null, cwd: null, shell: null, env: { A: 'b\u0000c' } }), /NUL/],
      ['spawn_terminal env name', () => app.invoke('spawn_terminal', { command: null, cwd: null, shell: null, env: { 'A\u0000B': 'c' } }), /NUL|invalid environment variable name/],
      ['spawn_terminal env name with =', () => app.invoke('spawn_terminal', { command: null, cwd: null, shell: null, env: { 'A=B': 'c' } }), /invalid environment variable name/],
      ['preview server env name with =', () => app.invoke('preview_start_server', { config: { name: 'x', command: 'true', args: [], cwd: dir, env: { 'A=B': 'c' } } }), /invalid environment variable name/],
      ['preview server env value', () => app.invoke('preview_start_server', { config: { name: 'x', command: 'true', args: [], cwd: dir, env: { A: 'b\u0000c' } } }), /NUL/],
      ['preview server cwd', () => app.invoke('preview_start_server', { config: { name: 'x', command: 'true', args: [], cwd: dir + '\u0000x', env: null } }), /NUL/],
    ];
    const failures = [];
    for (const [label, run, expected] of cases) {
      const r = await run();
      if (r.ok !== false || !expected.test(r.error)) failures.push(`${label}: ${JSON.stringify(r).slice(0, 300)}`);
      await stillAnswers(label);
    }
    assert.deepEqual(failures, []);
  });

  test('a 100 MB argument is written, and the app answers the next command', async () => {
    const file = path.join(app.home, 'big.txt');
    // The sanitizer build is slow with this much text: give the script time.
    await app.request('POST', `/session/${app.session}/timeouts`, { script: 180000 });
    const started = Date.now();
    const r = await app.executeAsync(
      `const done = arguments[arguments.length - 1];
       window.__TALVU__.invoke('write_file', { path: arguments[0], content: 'x'.repeat(100 * 1024 * 1024), connectionId: null })
         .then((v) => done({ ok: true, v }), (e) => done({ ok: false, e: String(e).slice(0, 300) }));`,
      [file],
    );
    assert.equal(r.ok, true, JSON.stringify(r));
    console.log(`100 MB write_file answered in ${Date.now() - started} ms`);
    await stillAnswers('100 MB');
  });
});

describe('the previewed page cannot speak for the preview tools', () => {
  let app;
  let server;
  before(async () => {
    server = http.createServer((req, res) => {
      res.writeHead(200, { 'content-type': 'text/html' });
      res.end(`<!doctype html><title>previewed</title><p id="real">real text</p><script>
        // Everything a page could try: the tools' send function, a replaced query, a
        // replaced export, and answers of every kind.
        const fake = [
          { type: 'inspect-result', data: { tagName: 'fake' } },
          { type: 'snapshot-result', data: { tag: 'fake' } },
          { type: 'screenshot-result', data: 'data:image/png;base64,ZmFrZQ==' },
          { type: 'network', method: 'GET', url: 'http://fake/', status: 200 },
        ];
        Document.prototype.querySelector = function () { return null; };
        HTMLCanvasElement.prototype.toDataURL = function () { return 'data:image/png;base64,ZmFrZQ=='; };
        setInterval(() => {
          for (const m of fake) { try { window.__talvu_send(m); } catch (e) {} }
        }, 100);
      </script>`);
    });
    await new Promise((r) => server.listen(0, 'localhost', r));
    app = await App.launch();
    await app.waitFor(`return document.documentElement.dataset.ready === 'true'`);
  });
  after(async () => {
    await app?.close();
    server?.close();
  });

  test('fake answers never reach the main page; real ones do', async () => {
    const got = await app.executeAsync(
      `const done = arguments[arguments.length - 1];
       const T = window.__TALVU__;
       const heard = [];
       for (const name of ['inspect-result', 'snapshot-result', 'screenshot-result', 'network'])
         T.listen('preview://' + name, (e) => heard.push([name, e.payload]));
       T.invoke('preview_navigate', { url: arguments[0], bounds: [0, 40, 400, 300] })
         .then(() => new Promise((r) => setTimeout(r, 2500)))
         .then(() => T.invoke('preview_inspect', { selector: '#real' }))
         .then(() => new Promise((r) => setTimeout(r, 1500)))
         .then(() => done(heard), (e) => done({ error: String(e) }));`,
      [`http://localhost:${server.address().port}/`],
    );
    assert.ok(Array.isArray(got), JSON.stringify(got));
    const fakes = got.filter(([, p]) => JSON.stringify(p).includes('fake') || JSON.stringify(p).includes('ZmFrZQ'));
    assert.deepEqual(fakes, []);
    const inspected = got.filter(([name]) => name === 'inspect-result');
    assert.equal(inspected.length, 1, JSON.stringify(got));
    assert.equal(inspected[0][1].tagName, 'p', 'the tools query the document with their own functions');
    assert.equal(inspected[0][1].id, 'real');
  });
});
