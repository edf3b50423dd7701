#!/usr/bin/env node
// The load table: the real app under loads that once stalled it or grew it without
// bound, each row printing the main process's memory, the web processes' memory and
// how long a trivial command takes to answer in the page meanwhile.
//
//   50 terminals running `yes`, the page never acknowledging their output
//   a dev server printing 1 GB without a newline
//   five dev servers running `yes`
//   a 200 kB write to a terminal whose child does not read
//   10 saves to named pipes nobody reads, and a read_file meanwhile
//
// usage: xvfb-run -a dbus-run-session -- node bench/load_table.mjs [seconds per row]
//        (TALVU_BINARY=... picks the program; default 120 s per row)
// The terminals are started from the sign-in screen, where the page listens to no
// terminal output at all: the page that never acknowledges.
import { execFileSync } from 'node:child_process';
import { chmodSync, closeSync, constants, existsSync, openSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { makeProfile, present } from '../tests/e2e/session.mjs';
import { App, appProcessesIn } from '../tests/e2e/webdriver.mjs';

const ROOT = path.dirname(path.dirname(fileURLToPath(import.meta.url)));
export const MEMORY_TARGET_MB = 500;
export const ROUND_TRIP_TARGET_MS = 100;
const SAMPLE_MS = 500;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export function talvuBinary() {
  if (process.env.TALVU_BINARY) return process.env.TALVU_BINARY;
  for (const b of ['build/src/app/talvu', 'build-test/src/app/talvu']) {
    const p = path.join(ROOT, b);
    if (existsSync(p)) return p;
  }
  throw new Error('no talvu binary: set TALVU_BINARY');
}

function rssMb(pid) {
  try {
    const m = /VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'));
    return m ? Number(m[1]) / 1024 : 0;
  } catch {
    return 0;
  }
}

function processes(app) {
  const binary = execFileSync('realpath', [app.binary]).toString().trim();
  const all = appProcessesIn(app.appHome, binary);
  const main = all.find((pid) => {
    try {
      return execFileSync('readlink', [`/proc/${pid}/exe`]).toString().trim() === binary;
    } catch {
      return false;
    }
  });
  const web = all.filter((pid) => {
    try {
      return readFileSync(`/proc/${pid}/cmdline`, 'latin1').includes('WebKitWebProcess');
    } catch {
      return false;
    }
  });
  return { main, web };
}

// A trivial command's round trip as the page sees it: the reply waits behind
// whatever the page and the main thread are busy with.
async function roundTrip(app, cmd = 'get_os_locale', args = {}) {
  const r = await app.executeAsync(
    `const [cmd, args, done] = arguments;
     const start = performance.now();
     window.__TALVU__.invoke(cmd, args).then(
       () => done({ ms: performance.now() - start, ok: true }),
       (e) => done({ ms: performance.now() - start, ok: false, error: String(e) }));`,
    [cmd, args],
  );
  return r;
}

async function invoke(app, cmd, args) {
  const r = await app.invoke(cmd, args);
  if (!r.ok) throw new Error(`${cmd}: ${JSON.stringify(r.error)}`);
  return r.value;
}

// Samples memory and the round trip until `seconds` pass or `done()` says so.
async function watch(app, seconds, done = async () => false) {
  const start = Date.now();
  const webAtStart = processes(app).web;
  const row = { mainMb: 0, webMb: 0, worstMs: 0, samples: 0, webDied: false, seconds: 0, lastMainMb: 0 };
  const times = [];
  while (Date.now() - start < seconds * 1000) {
    const { main, web } = processes(app);
    row.lastMainMb = rssMb(main);
    row.mainMb = Math.max(row.mainMb, row.lastMainMb);
    row.webMb = Math.max(row.webMb, web.reduce((sum, pid) => sum + rssMb(pid), 0));
    if (webAtStart.some((pid) => !web.includes(pid))) row.webDied = true;
    const rt = await roundTrip(app);
    if (!rt.ok) throw new Error(`round trip failed: ${rt.error}`);
    row.worstMs = Math.max(row.worstMs, rt.ms);
    times.push(rt.ms);
    row.samples += 1;
    if (await done()) break;
    await sleep(SAMPLE_MS);
  }
  row.seconds = (Date.now() - start) / 1000;
  // On a shared machine a single sample may meet a pause of someone else's: the
  // target is judged on the 95th percentile, and the worst is shown beside it.
  times.sort((a, b) => a - b);
  row.p95Ms = times[Math.floor(0.95 * (times.length - 1))] ?? 0;
  row.medianMs = times[Math.floor(0.5 * (times.length - 1))] ?? 0;
  return row;
}

const judge = (row, { memory = true, roundTrip = true, web = true } = {}) => {
  const misses = [];
  if (memory && row.mainMb >= MEMORY_TARGET_MB) misses.push(`main process ${row.mainMb.toFixed(0)} MB`);
  const judged = row.p95Ms ?? row.worstMs;
  if (roundTrip && judged >= ROUND_TRIP_TARGET_MS) misses.push(`round trip ${judged.toFixed(0)} ms`);
  if (web && row.webDied) misses.push('a web process died');
  return misses;
};

async function terminalsNeverAcknowledged(app, seconds) {
  const ids = [];
  for (let i = 0; i < 50; i++) ids.push(await invoke(app, 'spawn_terminal', { command: 'yes' }));
  const row = await watch(app, seconds);
  for (const id of ids) await invoke(app, 'close_terminal', { id });
  return { name: '50 terminals running yes, never acknowledged', ...row, misses: judge(row) };
}

async function serverStatus(app, id) {
  const list = await invoke(app, 'preview_list_servers');
  return list.find((s) => s.id === id)?.status;
}

async function endlessLine(app, seconds, bytes) {
  const id = await invoke(app, 'preview_start_server', {
    config: { name: 'no-newline', command: 'sh', args: ['-c', `head -c ${bytes} /dev/zero | tr '\\0' x`] },
  });
  const row = await watch(app, seconds, async () => (await serverStatus(app, id)) === 'stopped');
  const finished = (await serverStatus(app, id)) === 'stopped';
  await invoke(app, 'preview_stop_server', { id });
  const name = `a dev server printing ${bytes / 1e9} GB without a newline (${finished ? 'all read' : 'stopped early'})`;
  return { name, ...row, misses: judge(row) };
}

async function serversRunningYes(app, seconds) {
  const ids = [];
  for (let i = 0; i < 5; i++) {
    ids.push(await invoke(app, 'preview_start_server', { config: { name: `yes-${i}`, command: 'yes', args: [] } }));
  }
  const row = await watch(app, seconds);
  for (const id of ids) await invoke(app, 'preview_stop_server', { id });
  return { name: 'five dev servers running yes', ...row, misses: judge(row) };
}

async function writeToNonReader(app, home) {
  const script = path.join(home, 'not-reading.sh');
  writeFileSync(script, '#!/bin/sh\nstty raw -echo\necho READY\nexec sleep 1000\n');
  chmodSync(script, 0o755);
  const id = await invoke(app, 'spawn_terminal', { command: script });
  await sleep(500);
  const r = await app.executeAsync(
    `const [id, done] = arguments;
     const t0 = performance.now();
     window.__TALVU__.invoke('write_to_pty', { id, data: 'a'.repeat(200000) }).then(async () => {
       const t1 = performance.now();
       await window.__TALVU__.invoke('get_os_locale');
       done({ writeMs: t1 - t0, nextMs: performance.now() - t1 });
     }, (e) => done({ error: String(e) }));`,
    [id],
  );
  await invoke(app, 'close_terminal', { id });
  if (r.error) throw new Error(`write_to_pty: ${r.error}`);
  const { main, web } = processes(app);
  const row = {
    mainMb: rssMb(main),
    webMb: web.reduce((s, pid) => s + rssMb(pid), 0),
    // What must not wait is the next command; the write's own time (carrying 200 kB
    // through the bridge) is shown beside it.
    worstMs: r.nextMs,
    note: `the write itself ${r.writeMs.toFixed(0)} ms`,
  };
  return { name: 'a 200 kB write to a terminal that does not read', ...row, misses: judge(row, { web: false }) };
}

async function savesToPipes(app, home) {
  const fifos = [];
  for (let i = 0; i < 10; i++) {
    const p = path.join(home, `pipe-${i}`);
    execFileSync('mkfifo', [p]);
    fifos.push(p);
  }
  const plain = path.join(home, 'plain.txt');
  writeFileSync(plain, 'plain text\n');
  const r = await app.executeAsync(
    `const [fifos, plain, done] = arguments;
     const saves = fifos.map((p) => window.__TALVU__.invoke('write_file', { path: p, content: 'x' }).then(
       () => 'written', (e) => String(e).replace(p, '<pipe>')));
     const t0 = performance.now();
     window.__TALVU__.invoke('read_file', { path: plain }).then(async (text) => {
       const readMs = performance.now() - t0;
       const outcomes = await Promise.race([Promise.all(saves), new Promise((r) => setTimeout(() => r(null), 5000))]);
       done({ readMs, text, outcomes });
     }, (e) => done({ error: String(e) }));`,
    [fifos, plain],
  );
  // Saves still waiting for a reader (as they once did) are let go.
  for (const p of fifos) {
    try {
      closeSync(openSync(p, constants.O_RDONLY | constants.O_NONBLOCK));
    } catch {}
  }
  if (r.error) throw new Error(`read_file: ${r.error}`);
  const outcome = r.outcomes ? [...new Set(r.outcomes)].join('; ') : 'saves still waiting after 5 s';
  const row = { mainMb: 0, webMb: 0, worstMs: r.readMs, note: `read_file ${r.readMs.toFixed(0)} ms; saves: ${outcome}` };
  return { name: '10 saves to named pipes, a read_file meanwhile', ...row, misses: judge(row, { memory: false, web: false }) };
}

// Runs every row on one app; `seconds` per timed row, `bytes` for the endless line.
export async function runLoadTable({ seconds = 120, bytes = 1e9, log = console.log, env = {} } = {}) {
  // A sanitised build keeps freed memory aside for a while (256 MB by default), which
  // would be counted as the app's: kept small, what is measured is what the app holds.
  const asan = [process.env.ASAN_OPTIONS, 'quarantine_size_mb=16', 'thread_local_quarantine_size_kb=256']
    .filter(Boolean)
    .join(':');
  const profile = makeProfile('talvu-bench-load-', { LANG: 'C.UTF-8', ASAN_OPTIONS: asan, ...env });
  let app;
  const rows = [];
  try {
    app = await App.launch({ binary: talvuBinary(), env: profile.env });
    await app.request('POST', `/session/${app.session}/timeouts`, { script: 120000 });
    // The sign-in screen: nothing on the page listens to terminal output here.
    await app.waitFor(present('[data-testid="auth-screen"]'), { timeout: 30000 });
    const { main } = processes(app);
    log(`main process at the start: ${rssMb(main).toFixed(0)} MB`);
    const all = [
      () => terminalsNeverAcknowledged(app, seconds),
      () => endlessLine(app, Math.max(seconds, bytes >= 1e9 ? 300 : seconds), bytes),
      () => serversRunningYes(app, seconds),
      () => writeToNonReader(app, profile.home),
      () => savesToPipes(app, profile.home),
    ];
    // TALVU_LOAD_ROWS=3,4 runs only those rows (counted from 1).
    const only = (process.env.TALVU_LOAD_ROWS ?? '').split(',').filter(Boolean).map(Number);
    for (const run of all.filter((_, i) => only.length === 0 || only.includes(i + 1))) {
      const row = await run();
      rows.push(row);
      log(format(row));
    }
  } finally {
    await app?.close();
    try {
      profile.remove();
    } catch {}
  }
  return rows;
}

export function format(row) {
  const mem = row.mainMb ? `main ${row.mainMb.toFixed(0).padStart(4)} MB, web ${row.webMb.toFixed(0).padStart(4)} MB` : '';
  const time = row.seconds ? ` over ${row.seconds.toFixed(0)} s` : '';
  const note = row.note ? `; ${row.note}` : '';
  const verdict = row.misses.length ? `missed: ${row.misses.join(', ')}` : 'met';
  const spread = row.p95Ms === undefined ? '' : `median ${row.medianMs.toFixed(0)} ms, 95% ${row.p95Ms.toFixed(0)} ms, `;
  return `${row.name}${time}: ${mem}${mem ? ', ' : ''}round trip ${spread}worst ${row.worstMs.toFixed(0)} ms${note}${row.webDied ? '; a web process died' : ''} (${verdict})`;
}

async function main() {
  const seconds = Number(process.argv[2] ?? 120);
  console.log(`load table, ${seconds} s per timed row (targets: main process < ${MEMORY_TARGET_MB} MB, ` +
    `round trip < ${ROUND_TRIP_TARGET_MS} ms, no web process dies)`);
  const rows = await runLoadTable({ seconds, bytes: seconds >= 60 ? 1e9 : 2e8 });
  const missed = rows.filter((r) => r.misses.length);
  console.log(`targets ${missed.length ? `missed in ${missed.length} of ${rows.length} rows` : 'met in every row'}`);
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  main().then(
    () => process.exit(0),
    (e) => {
      console.error(e);
      process.exit(1);
    },
  );
}
