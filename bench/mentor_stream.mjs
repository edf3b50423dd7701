#!/usr/bin/env node
// A long mentor answer streamed into the real app: 20,000 tokens at about 1,000
// a second from the maker-service stand-in. Prints how long after its arrival the
// last token was drawn, and the page-to-native round trip while the answer grows.
// Targets: last token drawn within 200 ms of its arrival; round trip median under 50 ms.
//
// usage: TALVU_BINARY=build/src/app/talvu xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- node bench/mentor_stream.mjs [tokens]
import { click, makeGitProject, makeProfile, present, signIn, startAcademyStub, startAuthStub, type } from '../tests/e2e/session.mjs';
import { App } from '../tests/e2e/webdriver.mjs';

const TOKENS = Number(process.argv[2] ?? 20000);
const DRAW_TARGET_MS = 200;
const ROUND_TRIP_TARGET_MS = 50;

const auth = await startAuthStub();
const academy = await startAcademyStub({ tokenDelayMs: 1 });
const profile = makeProfile('talvu-bench-mentor-');
const project = makeGitProject(profile.home, 'bench-project');
const app = await App.launch({ env: profile.env });
let met = false;
try {
  await signIn(app);
  await app.waitFor(present('[data-testid="empty-state"]'));
  await app.execute(`localStorage.setItem('talvu-project-path', arguments[0]); location.reload();`, [project]);
  await app.waitFor(present('[data-testid="terminal-tab"]'), { timeout: 20000 });
  if (await app.execute(present('button[aria-label="show mentor"]'))) await click(app, 'button[aria-label="show mentor"]');
  await app.waitFor(present('[data-testid="chat-input"]'));
  // The page notes when the last token arrives (read off the answer's stream)
  // and when it is first on screen; a timer measures command round trips.
  await app.execute(`
    const w = window;
    w.__bench = { arrived: null, drawn: null, trips: [], frames: [], done: false };
    const realFetch = w.fetch.bind(w);
    w.fetch = async (...args) => {
      const res = await realFetch(...args);
      if (!String(args[0]).endsWith('/api/academy/chat') || !res.body) return res;
      const [mine, page] = res.body.tee();
      (async () => {
        const r = mine.getReader(); const dec = new TextDecoder();
        for (;;) { const { done, value } = await r.read(); if (done) break;
          if (w.__bench.arrived === null && dec.decode(value, { stream: true }).includes('END')) w.__bench.arrived = performance.now(); }
      })();
      return new Response(page, { status: res.status, headers: res.headers });
    };
    let lastFrame = null;
    const watch = (now) => {
      if (lastFrame !== null && w.__bench.drawn === null) w.__bench.frames.push(now - lastFrame);
      lastFrame = now;
      if (w.__bench.drawn === null) {
        const el = document.querySelector('[data-testid="chat-message-streaming"], [data-testid="chat-message-assistant"]');
        if (el && el.textContent.includes('END')) { w.__bench.drawn = performance.now(); return; }
      }
      requestAnimationFrame(watch);
    };
    requestAnimationFrame(watch);
    const trip = async () => {
      if (w.__bench.drawn !== null) return;
      const t0 = performance.now();
      await w.__TALVU__.invoke('get_os_locale', {});
      w.__bench.trips.push(performance.now() - t0);
      setTimeout(trip, 50);
    };
    setTimeout(trip, 200);`);
  const started = Date.now();
  await type(app, '[data-testid="chat-input"]', `bench [[long:${TOKENS}]]`);
  await click(app, '[data-testid="chat-send"]');
  await app.waitFor('return window.__bench.drawn !== null', { timeout: 120000 });
  const b = await app.execute('return window.__bench');
  const trips = [...b.trips].sort((x, y) => x - y);
  const q = (p) => trips[Math.min(trips.length - 1, Math.floor(p * trips.length))];
  const lag = b.drawn - b.arrived;
  const entries = await app.execute(`return document.querySelectorAll('[data-testid="chat-message-assistant"]').length`);
  console.log(`tokens: ${TOKENS}, stream took ${((Date.now() - started) / 1000).toFixed(1)} s`);
  console.log(`last token drawn ${lag.toFixed(0)} ms after its arrival (target ${DRAW_TARGET_MS} ms)`);
  console.log(`round trip during the stream: median ${q(0.5).toFixed(1)} ms, p90 ${q(0.9).toFixed(1)} ms, max ${trips.at(-1).toFixed(1)} ms over ${trips.length} calls (target median ${ROUND_TRIP_TARGET_MS} ms)`);
  // How often the page was given a frame: the last token can be drawn no sooner
  // than the next one.
  const frames = [...b.frames].sort((x, y) => x - y);
  const f = (p) => frames[Math.min(frames.length - 1, Math.floor(p * frames.length))];
  if (frames.length) console.log(`frame interval during the stream: median ${f(0.5).toFixed(1)} ms, p90 ${f(0.9).toFixed(1)} ms, max ${frames.at(-1).toFixed(1)} ms over ${frames.length} frames`);
  else console.log('frame interval during the stream: no frame was given to the page while it streamed');
  console.log(`answer messages shown: ${entries}`);
  met = lag <= DRAW_TARGET_MS && q(0.5) < ROUND_TRIP_TARGET_MS;
} finally {
  await app.close();
  await academy.stop();
  await auth.stop();
  profile.remove();
}
console.log(met ? 'target met' : 'target NOT met');
