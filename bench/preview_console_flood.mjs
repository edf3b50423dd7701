#!/usr/bin/env node
// A previewed page that writes 10,000 console lines in a loop, and how the app
// bears it: round trips from the app's page to the native side made during the
// flood (their median must stay under 50 ms), how long until the last line is in
// the console view, and how many rows the view keeps (the last 500).
//
// usage: TALVU_BINARY=build/src/app/talvu xvfb-run -a -s "-screen 0 1600x1000x24" \
//          dbus-run-session -- node bench/preview_console_flood.mjs [lines]
import { writeFileSync } from 'node:fs';

import { click, makeGitProject, makeProfile, present, signIn, startAuthStub } from '../tests/e2e/session.mjs';
import { App } from '../tests/e2e/webdriver.mjs';

const LINES = Number(process.argv[2] ?? 10000);
const BUDGET_MS = 50;
const KEPT = 500;

const stub = await startAuthStub();
const profile = makeProfile('talvu-bench-flood-', { LANG: 'en_US.UTF-8' });
const project = makeGitProject(profile.home, 'flood-site');
writeFileSync(`${project}/index.html`, '<!doctype html><meta charset="utf-8"><title>flood</title><p>flood</p>');

let app;
let ok = false;
try {
  app = await App.launch({ env: profile.env });
  await signIn(app);
  await app.execute(`localStorage.setItem('talvu-project-path', arguments[0]); location.reload();`, [project]);
  await app.waitFor(present('[data-testid="start-server"]'), { timeout: 20000 });
  await click(app, '[data-testid="start-server"]');
  await app.waitFor(`return document.querySelector('[data-testid="dev-server-command"]')?.value`);
  await click(app, '[data-testid="dev-server-run"]');
  await app.waitFor(`return document.querySelector('[data-testid="preview-address"]').value.startsWith('http://localhost:')`, { timeout: 20000 });
  await click(app, '[data-testid="devtools-toggle"]');
  await app.waitFor(present('[data-testid="console-panel"]'));
  // The view and its agent are in place once a line written in the page arrives.
  for (let i = 0; ; i++) {
    await app.invoke('preview_execute_js', { expression: `console.log('ready')` });
    if (await app.execute(`return document.body.innerText.includes('ready')`)) break;
    if (i > 60) throw new Error('the previewed page never answered');
    await new Promise((r) => setTimeout(r, 300));
  }

  const out = await app.executeAsync(
    `const done = arguments[arguments.length - 1];
     const lines = arguments[0];
     const T = window.__TALVU__;
     const last = 'line ' + (lines - 1);
     const seen = () => [...document.querySelectorAll('[data-testid="console-text"]')].some((e) => e.textContent === last);
     let delivered = 0;
     let allDelivered = null;
     let start = 0;
     const unlisten = T.listen('preview://console', (e) => {
       if (String(e.payload.args[0]).startsWith('line ') && ++delivered === lines) allDelivered = performance.now() - start;
     });
     (async () => {
       start = performance.now();
       await T.invoke('preview_execute_js', { expression: 'for (let i = 0; i < ' + lines + '; i++) console.log("line " + i)' });
       const trips = [];
       let arrived = null;
       while (performance.now() - start < 60000) {
         const t0 = performance.now();
         await T.invoke('preview_list_servers', {});
         trips.push(performance.now() - t0);
         if (seen()) { arrived = performance.now() - start; break; }
         await new Promise((r) => setTimeout(r, 5));
       }
       await new Promise((r) => setTimeout(r, 300));
       // The list draws only the rows in sight: the count is its label's, and the
       // oldest kept line is read at the top of the list.
       const rows = parseInt(document.querySelector('[data-testid="console-count"]').textContent, 10);
       const list = document.querySelector('[data-testid="console-list"]');
       list.scrollTop = 0;
       // The engine sends scroll events with the page's next drawing, which did not
       // come within the wait under Xvfb; the list hears this one at once.
       list.dispatchEvent(new Event('scroll'));
       await new Promise((r) => setTimeout(r, 300));
       const first = document.querySelector('[data-testid="console-text"]')?.textContent;
       unlisten();
       done({ trips, arrived, rows, first, allDelivered, delivered });
     })().catch((e) => done({ error: String(e) }));`,
    [LINES],
  );
  if (out.error) throw new Error(out.error);
  const trips = [...out.trips].sort((a, b) => a - b);
  const median = trips[Math.floor(trips.length / 2)] ?? Infinity;
  const p90 = trips[Math.floor(trips.length * 0.9)] ?? Infinity;
  console.log(`console lines written:           ${LINES}`);
  console.log(`round trips during the flood:    ${trips.length}`);
  console.log(`round trip median / p90 / max:   ${median.toFixed(1)} / ${p90.toFixed(1)} / ${trips[trips.length - 1].toFixed(1)} ms`);
  console.log(`events delivered to the page:    ${out.delivered}, the last after ${out.allDelivered === null ? 'never' : `${out.allDelivered.toFixed(0)} ms`}`);
  console.log(`last line shown after:           ${out.arrived === null ? 'never' : `${out.arrived.toFixed(0)} ms`}`);
  console.log(`console lines kept:              ${out.rows} (first: ${out.first})`);
  const expectedFirst = `line ${LINES - KEPT}`;
  ok = median < BUDGET_MS && out.arrived !== null && out.rows === KEPT && out.first === expectedFirst;
} finally {
  // The server outlives the app unless it is stopped.
  await click(app, 'button[aria-label="stop server"]').catch(() => {});
  await app?.close();
  await stub.stop();
  profile.remove();
}
console.log(ok ? `target met (median round trip under ${BUDGET_MS} ms, last ${KEPT} lines kept)` : 'target not met');
process.exit(ok ? 0 : 1);
