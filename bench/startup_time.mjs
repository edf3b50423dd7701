#!/usr/bin/env node
// Start-up time of the real app, from starting the process to the sign-in screen
// being painted, beside gnome-terminal started cold (its own session bus, so no
// terminal server is running yet) in the same run, round by round.
//
// Talvu runs as a user starts it (no automation). The X server is polled for the
// main window becoming visible, then grabbed until the form's fields and buttons
// show. The app writes its own milestones to the file TALVU_STARTUP_TRACE names
// (native steps, the page's load steps and marks), and the web engine's processes
// are found under the app's process with their start times, so each run prints
// where the time went:
//   process start -> run() entered -> database open -> ... -> GTK initialised ->
//   main page load started -> web processes started -> windows created (the
//   splash is drawn natively, without a web process) -> page committed -> page parsed ->
//   page script ran -> window "main" shown -> first screen painted (page) ->
//   sign-in form on the display (screenshot).
// The figure that counts is the last one; gnome-terminal's counts when its
// window is visible.
//
// usage: TALVU_BINARY=build/src/app/talvu xvfb-run -a dbus-run-session -- node bench/startup_time.mjs [rounds]
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { endAppProcessesIn } from '../tests/e2e/webdriver.mjs';
import { grabScreen, regionStats, screenSize, windowIds, windows } from '../tests/e2e/xscreen.mjs';

import { describeMachine } from './machine.mjs';

const BUDGET_MS = 1000;
const RATIO_BUDGET = 1.5;
const TIMEOUT_MS = 20000;
const binary = process.env.TALVU_BINARY;
const rounds = Number(process.argv[2] ?? 5);
if (!binary) throw new Error('TALVU_BINARY is not set');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const now = () => performance.timeOrigin + performance.now(); // wall-clock ms
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length === 0 ? NaN : s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

// Start times of processes, as wall-clock ms: /proc gives clock ticks since boot.
const TICKS = Number(execFileSync('getconf', ['CLK_TCK']).toString().trim());
function bootAt() {
  const up = Number(readFileSync('/proc/uptime', 'utf8').split(' ')[0]);
  return now() - up * 1000;
}
function procStat(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/stat`, 'utf8');
    const close = text.lastIndexOf(')');
    const name = text.slice(text.indexOf('(') + 1, close);
    const f = text.slice(close + 2).split(' ');
    return { pid, name, ppid: Number(f[1]), startTicks: Number(f[19]) };
  } catch {
    return null;
  }
}
function childrenOf(pid) {
  const out = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    const s = procStat(entry);
    if (s && s.ppid === pid) out.push(s);
  }
  return out;
}

// The visible top-level windows titled "Talvu" at least as large as the main
// window's minimum size (the splash window is smaller).
function mainWindowShown() {
  const shown = windows('^Talvu$');
  if (shown.some((w) => w.width >= 800 && w.height >= 600)) return 'main';
  return shown.length > 0 ? 'splash' : false;
}

// The milestones the app wrote: name -> wall-clock ms (first of each).
function readTrace(file) {
  const out = {};
  if (!existsSync(file)) return out;
  for (const line of readFileSync(file, 'utf8').split('\n')) {
    const m = line.match(/^(\S+) (\d+(?:\.\d+)?)$/);
    if (m && !(m[1] in out)) out[m[1]] = Number(m[2]);
  }
  return out;
}

async function talvuRun() {
  const home = mkdtempSync(path.join(os.tmpdir(), 'talvu-bench-'));
  mkdirSync(path.join(home, '.config'), { recursive: true });
  const traceFile = path.join(home, 'startup-trace');
  const env = {
    ...process.env,
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, '.config'),
    XDG_DATA_HOME: path.join(home, '.local', 'share'),
    XDG_CACHE_HOME: path.join(home, '.cache'),
    LANG: 'en_US.UTF-8',
    TALVU_STARTUP_TRACE: traceFile,
  };
  const start = now();
  const child = spawn(binary, [], { env, stdio: 'ignore' });
  const at = { splash: null, main: null, form: null };
  const helpers = new Map(); // pid -> { name, started }
  const boot = bootAt();
  const lookForHelpers = () => {
    for (const c of childrenOf(child.pid))
      if (!helpers.has(c.pid)) helpers.set(c.pid, { name: c.name, started: boot + (c.startTicks / TICKS) * 1000 });
  };
  const size = screenSize();
  try {
    while (now() - start < TIMEOUT_MS) {
      lookForHelpers();
      const shown = mainWindowShown();
      if (shown === 'splash' && at.splash === null) at.splash = now();
      if (shown === 'main') {
        at.main = now();
        break;
      }
      if (child.exitCode !== null) throw new Error(`talvu exited with ${child.exitCode}`);
      await sleep(5);
    }
    if (at.main === null) throw new Error('the main window was not shown in time');
    // The form: thousands of pixels brighter than the boot logo and the glow. The
    // time counted is when the grab that first shows it was started.
    while (now() - start < TIMEOUT_MS && at.form === null) {
      const main = windows('^Talvu$').find((w) => w.width >= 800 && w.height >= 600);
      const grabbedAt = now();
      const { data } = await grabScreen();
      if (main && regionStats(data, size, main).above40 > 5000) at.form = grabbedAt;
      if (child.exitCode !== null) throw new Error(`talvu exited with ${child.exitCode}`);
    }
    if (at.form === null) throw new Error('the sign-in form was not painted in time');
    lookForHelpers();
    // The page's marks are copied into the trace a while after the window shows.
    for (const end = now() + 5000; now() < end && !('page:time-origin' in readTrace(traceFile)); ) await sleep(50);
    return { start, at, trace: readTrace(traceFile), helpers: [...helpers.values()] };
  } finally {
    child.kill('SIGTERM');
    await new Promise((r) => (child.exitCode !== null || child.signalCode !== null ? r() : child.once('exit', r)));
    await endAppProcessesIn(home, binary);
    rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  }
}

// gnome-terminal with a session bus of its own, so its server starts too, as it
// does when the first terminal of a login is opened.
async function gnomeTerminalRun() {
  const before = new Set(windowIds({ className: 'gnome-terminal' }));
  const start = now();
  const child = spawn('dbus-run-session', ['--', 'gnome-terminal', '--wait', '--', 'sleep', '60'], {
    stdio: 'ignore',
    detached: true,
  });
  try {
    while (now() - start < TIMEOUT_MS) {
      if (windowIds({ className: 'gnome-terminal' }).some((id) => !before.has(id))) return now() - start;
      if (child.exitCode !== null) throw new Error(`gnome-terminal exited with ${child.exitCode}`);
      await sleep(5);
    }
    throw new Error('gnome-terminal showed no window in time');
  } finally {
    try {
      process.kill(-child.pid, 'SIGTERM'); // the session bus, the client and the server it started
    } catch {}
    for (const end = now() + 5000; now() < end && windowIds({ className: 'gnome-terminal' }).some((id) => !before.has(id)); ) await sleep(50);
  }
}

// One run's steps, each as ms after the process was started, in the order they happen.
function steps({ start, at, trace, helpers }) {
  const rel = (t) => (t === undefined || t === null ? null : t - start);
  const web = helpers.filter((h) => /WebKitWebProces/.test(h.name)).sort((a, b) => a.started - b.started);
  const network = helpers.find((h) => /WebKitNetwork/.test(h.name));
  return [
    ['run() entered (loader, static init)', rel(trace.run)],
    ['database open', rel(trace['database-open'])],
    ['app context built', rel(trace['context-built'])],
    ['GTK initialised', rel(trace['gtk-initialised'])],
    ['main page load started', rel(trace['pages-started'])],
    ['shell configured', rel(trace['shell-configured'])],
    ['windows and web views created', rel(trace['windows-created'])],
    ['setup done', rel(trace['setup-done'])],
    ['main loop running', rel(trace['main-loop-idle'])],
    ['network process started', rel(network?.started)],
    ['first web process started', rel(web[0]?.started)],
    ['second web process started', rel(web[1]?.started)],
    ['splash window seen', rel(at.splash)],
    ['main page committed', rel(trace['main-page-committed'])],
    ['page navigation start', rel(trace['page:time-origin'])],
    ['page document parsed', rel(trace['page:dom-interactive'])],
    ['page first chunk ran', rel(trace['page:talvu:main'])],
    ['page start-up sequence began', rel(trace['page:talvu:startup'])],
    ['page settings loaded', rel(trace['page:talvu:settings'])],
    ['page locale chosen', rel(trace['page:talvu:locale'])],
    ['page session read', rel(trace['page:talvu:session'])],
    ['page ready', rel(trace['page:talvu:ready'])],
    ['first contentful paint (engine)', rel(trace['page:first-contentful-paint'])],
    ['main window mapped (native)', rel(trace['main-window-mapped'])],
    ['"main" visible (X)', rel(at.main)],
    ['first screen painted (page)', rel(trace['page:talvu:first-screen'])],
    ['main page load finished', rel(trace['main-page-finished'])],
    ['sign-in form on the display (X)', rel(at.form)],
  ];
}

const load = () => os.loadavg().map((l) => l.toFixed(2)).join(' ');
const hasGnomeTerminal = (() => {
  try {
    execFileSync('which', ['gnome-terminal'], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
})();
if (!hasGnomeTerminal) console.log('gnome-terminal is not installed (apt-get install gnome-terminal); no ratio is printed');

console.log(`${describeMachine()}; load average at start: ${load()}`);
const talvu = [];
const gnome = [];
for (let i = 0; i < rounds; i++) {
  const run = await talvuRun();
  talvu.push(run);
  let g = null;
  if (hasGnomeTerminal) {
    g = await gnomeTerminalRun();
    gnome.push(g);
  }
  const form = run.at.form - run.start;
  const main = run.at.main - run.start;
  console.log(
    `round ${i + 1}: talvu "main" shown ${Math.round(main)} ms, sign-in form painted ${Math.round(form)} ms` +
      (g === null ? '' : `; gnome-terminal cold ${Math.round(g)} ms`) +
      `  (load ${load()})`,
  );
}

// The breakdown: the median of each step over the rounds, and the time since the step before.
console.log('\nwhere the time goes (median over rounds, ms after the process was started):');
const table = talvu.map(steps);
let previous = 0;
for (let k = 0; k < table[0].length; k++) {
  const values = table.map((t) => t[k][1]).filter((v) => v !== null);
  if (values.length === 0) {
    console.log(`  ${table[0][k][0].padEnd(40)}      -`);
    continue;
  }
  const m = median(values);
  const delta = m - previous;
  previous = m;
  console.log(`  ${table[0][k][0].padEnd(40)} ${String(Math.round(m)).padStart(6)}   (+${Math.round(delta)})`);
}

const forms = talvu.map((r) => r.at.form - r.start);
const mains = talvu.map((r) => r.at.main - r.start);
const formMedian = median(forms);
console.log(`\nmedian to "main" shown: ${Math.round(median(mains))} ms`);
console.log(`median to the sign-in form painted: ${Math.round(formMedian)} ms (range ${Math.round(Math.min(...forms))}-${Math.round(Math.max(...forms))})`);
let ratio = null;
if (gnome.length > 0) {
  const g = median(gnome);
  ratio = formMedian / g;
  console.log(`median gnome-terminal cold start: ${Math.round(g)} ms (range ${Math.round(Math.min(...gnome))}-${Math.round(Math.max(...gnome))})`);
  console.log(`talvu / gnome-terminal: ${ratio.toFixed(2)}x`);
}
console.log(`load average at end: ${load()}`);
const withinTime = formMedian <= BUDGET_MS;
const withinRatio = ratio !== null && ratio <= RATIO_BUDGET;
console.log(
  `target (sign-in form under ${BUDGET_MS} ms at the median, at most ${RATIO_BUDGET}x gnome-terminal cold): ` +
    (withinTime && withinRatio ? 'met' : `missed (time ${withinTime ? 'within' : 'over'}, ratio ${ratio === null ? 'not measured' : withinRatio ? 'within' : 'over'})`),
);
