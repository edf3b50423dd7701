#!/usr/bin/env node
// Start-up time of the real app, from starting the process to its window "main"
// being shown (the page shows it at the end of its start-up sequence), and on to the
// sign-in form being painted, as seen in screenshots of the X display. The program
// runs as a user starts it (no automation); the X server is polled for the main
// window becoming visible and then grabbed until the form's fields and buttons show.
// Prints each run, the medians and whether the median to "main" is within the budget.
//
// usage: TALVU_BINARY=build/src/app/talvu xvfb-run -a dbus-run-session -- node bench/startup_time.mjs [runs]
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { endAppProcessesIn } from '../tests/e2e/webdriver.mjs';
import { grabScreen, regionStats, screenSize, windows } from '../tests/e2e/xscreen.mjs';

const BUDGET_MS = 1000;
const TIMEOUT_MS = 20000;
const binary = process.env.TALVU_BINARY;
const runs = Number(process.argv[2] ?? 5);
if (!binary) throw new Error('TALVU_BINARY is not set');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The visible top-level windows titled "Talvu" at least as large as the main
// window's minimum size (the splash window is smaller).
function mainWindowShown() {
  let ids;
  try {
    ids = execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Talvu$'], { stdio: ['ignore', 'pipe', 'ignore'] })
      .toString()
      .trim()
      .split('\n')
      .filter(Boolean);
  } catch {
    return false;
  }
  let splash = false;
  for (const id of ids) {
    let geo;
    try {
      geo = execFileSync('xdotool', ['getwindowgeometry', id], { stdio: ['ignore', 'pipe', 'ignore'] }).toString();
    } catch {
      continue; // closed between the search and this look
    }
    const m = geo.match(/Geometry: (\d+)x(\d+)/);
    if (m && Number(m[1]) >= 800 && Number(m[2]) >= 600) return 'main';
    if (m) splash = true;
  }
  return splash ? 'splash' : false;
}

async function oneRun() {
  const home = mkdtempSync(path.join(os.tmpdir(), 'talvu-bench-'));
  mkdirSync(path.join(home, '.config'), { recursive: true });
  const env = {
    ...process.env,
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, '.config'),
    XDG_DATA_HOME: path.join(home, '.local', 'share'),
    XDG_CACHE_HOME: path.join(home, '.cache'),
    LANG: 'en_US.UTF-8',
  };
  const start = performance.now();
  const child = spawn(binary, [], { env, stdio: 'ignore' });
  let splashAt = null;
  let mainAt = null;
  const size = screenSize();
  try {
    while (performance.now() - start < TIMEOUT_MS) {
      const shown = mainWindowShown();
      if (shown === 'splash' && splashAt === null) splashAt = performance.now() - start;
      if (shown === 'main') {
        mainAt = performance.now() - start;
        break;
      }
      if (child.exitCode !== null) throw new Error(`talvu exited with ${child.exitCode}`);
      await sleep(5);
    }
    if (mainAt === null) throw new Error('the main window was not shown in time');
    // The form: thousands of pixels brighter than the boot logo and the glow. The
    // time counted is when the grab that first shows it was started.
    while (performance.now() - start < TIMEOUT_MS) {
      const main = windows('^Talvu$').find((w) => w.width >= 800 && w.height >= 600);
      const { at, data } = await grabScreen();
      if (main && regionStats(data, size, main).above40 > 5000) return { main: mainAt, splash: splashAt, form: at - start };
      if (child.exitCode !== null) throw new Error(`talvu exited with ${child.exitCode}`);
    }
    throw new Error('the sign-in form was not painted in time');
  } finally {
    child.kill('SIGTERM');
    await new Promise((r) => (child.exitCode !== null || child.signalCode !== null ? r() : child.once('exit', r)));
    await endAppProcessesIn(home, binary);
    rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  }
}

const times = [];
const forms = [];
for (let i = 0; i < runs; i++) {
  const { main, splash, form } = await oneRun();
  times.push(main);
  forms.push(form);
  const splashText = splash === null ? '' : ` (splash window seen at ${Math.round(splash)} ms)`;
  console.log(`run ${i + 1}: process start to "main" shown: ${Math.round(main)} ms${splashText}; sign-in form painted: ${Math.round(form)} ms`);
}
times.sort((a, b) => a - b);
forms.sort((a, b) => a - b);
const median = times[Math.floor(times.length / 2)];
console.log(`median to the sign-in form painted: ${Math.round(forms[Math.floor(forms.length / 2)])} ms`);
console.log(`median: ${Math.round(median)} ms (budget ${BUDGET_MS} ms: ${median <= BUDGET_MS ? 'within' : 'over'})`);
