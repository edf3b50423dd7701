import assert from 'node:assert/strict';
import http from 'node:http';
import { after, before, describe, test } from 'node:test';

import { App } from './webdriver.mjs';

// A loopback site for the preview: a page whose scripts log at every level, fail in
// the ways a page fails and make requests that succeed, fail and are aborted.
function startSite() {
  const page = `<!doctype html><html><head><meta charset="utf-8"><title>site</title></head>
<body id="main" class="a b"><input id="f" data-k='x"__VAL__</script>'><p>hello</p><script>
console.log(undefined, null, 1, 'a');
console.info('info'); console.warn('warn'); console.debug('debug'); console.error(new Error('x'));
setTimeout(function () { throw new Error('boom'); }, 0);
Promise.reject(new Error('nope'));
(async function () {
  await fetch('/api/ok', { method: 'post' }).then((r) => r.text());
  await fetch('/api/missing').then((r) => r.text());
  try { await fetch('http://127.0.0.1:1/refused'); } catch (e) {}
  const c = new AbortController(); const p = fetch('/api/ok?abort', { signal: c.signal }); c.abort();
  try { await p; } catch (e) {}
  const x = new XMLHttpRequest(); x.open('get', '/api/ok?x'); x.send();
  const y = new XMLHttpRequest(); y.open('get', '/api/ok?x-abort'); y.send(); y.abort();
  setTimeout(() => console.log('done'), 300);
})();
</script></body></html>`;
  const server = http.createServer((req, res) => {
    const path = req.url.split('?')[0];
    if (path === '/') res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' }).end(page);
    else if (path === '/api/ok') res.writeHead(200, { 'content-type': 'text/plain' }).end('hello');
    else res.writeHead(404, { 'content-type': 'text/plain' }).end('missing');
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

describe('preview web view', () => {
  let app;
  let site;
  let url;
  before(async () => {
    site = await startSite();
    url = `http://127.0.0.1:${site.address().port}/`;
    app = await App.launch();
    await app.waitFor(`return document.documentElement.dataset.ready === 'true'`);
  });
  after(async () => {
    await app?.close();
    site?.close();
  });

  test('console and network records of the previewed page arrive as events', async () => {
    const out = await app.executeAsync(
      `const done = arguments[arguments.length - 1];
       const T = window.__TALVU__;
       const consoles = [], network = [];
       let finished = false;
       const check = () => {
         if (!finished && consoles.some((c) => c.args[0] === 'done') && network.length >= 6) {
           finished = true;
           done({ consoles, network });
         }
       };
       T.listen('preview://console', (e) => { consoles.push(e.payload); check(); });
       T.listen('preview://network', (e) => { network.push(e.payload); check(); });
       T.invoke('preview_navigate', { url: arguments[0], bounds: [0, 40, 800, 600] })
         .then((r) => { if (r !== null) done({ reply: r }); }, (e) => done({ error: String(e) }));
       setTimeout(() => { if (!finished) done({ timeout: true, consoles, network }); }, 20000);`,
      [url],
    );
    assert.ok(out.consoles, JSON.stringify(out));
    const levels = out.consoles.map((c) => c.level);
    for (const level of ['log', 'info', 'warn', 'debug', 'error']) assert.ok(levels.includes(level), level);
    assert.deepEqual(out.consoles[0].args, ['__undefined__', null, 1, 'a']);
    assert.equal(typeof out.consoles[0].timestamp, 'number');
    const boom = out.consoles.find((c) => String(c.args[0]).includes('boom'));
    assert.equal(boom.level, 'error');
    assert.equal(typeof boom.stack, 'string');
    const rejection = out.consoles.find((c) => c.args[0] === 'Unhandled Promise Rejection:');
    assert.equal(rejection.args[1].message, 'nope');

    const byUrl = (u) => out.network.find((n) => n.url === u);
    assert.deepEqual(
      { ...byUrl('/api/ok'), startTime: 0, duration: 0 },
      { method: 'POST', url: '/api/ok', status: 200, statusText: 'OK', reqType: 'fetch', startTime: 0, duration: 0,
        responseSize: 5, error: null },
    );
    assert.equal(byUrl('/api/missing').status, 404);
    assert.equal(byUrl('http://127.0.0.1:1/refused').status, null);
    assert.ok(byUrl('http://127.0.0.1:1/refused').error);
    assert.ok(byUrl('/api/ok?abort').error);
    assert.equal(byUrl('/api/ok?x').reqType, 'xhr');
    assert.equal(byUrl('/api/ok?x-abort').error, 'Aborted');
  });

  test('fill, inspect and screenshot answer through the agent', async () => {
    const out = await app.executeAsync(
      `const done = arguments[arguments.length - 1];
       const T = window.__TALVU__;
       const wait = (name, ms) => new Promise((resolve) => {
         const t = setTimeout(() => { un(); resolve('timeout'); }, ms);
         const un = T.listen(name, (e) => { clearTimeout(t); un(); resolve(e.payload); });
       });
       (async () => {
         const selector = "[data-k='x\\"__VAL__</script>']";
         await T.invoke('preview_fill', { selector, value: 'q"__SEL__</script>' });
         const marker = wait('preview://console', 5000);
         await T.invoke('preview_execute_js', { expression: "console.log(document.getElementById('f').value)" });
         const logged = await marker;
         const inspected = wait('preview://inspect-result', 5000);
         await T.invoke('preview_inspect', { selector });
         const inspect = await inspected;
         const shot = wait('preview://screenshot-result', 10000);
         await T.invoke('preview_screenshot', {});
         const screenshot = await shot;
         const destroyed = await T.invoke('preview_destroy', {});
         const after = await T.invoke('preview_snapshot', {});
         done({ value: logged.args, inspect, screenshot: String(screenshot).slice(0, 22), destroyed, after });
       })().catch((e) => done({ error: String(e) }));`,
    );
    assert.deepEqual(out.value, ['q"__SEL__</script>'], JSON.stringify(out));
    assert.equal(out.inspect.tagName, 'input');
    assert.equal(out.inspect.id, 'f');
    assert.equal(out.screenshot, 'data:image/png;base64,');
    assert.equal(out.destroyed, null);
    assert.equal(out.after, null);
  });
});
