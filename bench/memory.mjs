#!/usr/bin/env node
// Memory of the whole app: the proportional set size (PSS) of every process of it
// (the main process, the web engine's web and network processes, and any other
// helper it started), signed in with a project and one terminal, then once that
// terminal printed 10,000 lines, then with five terminals that each did. A further
// terminal's cost is measured from the second reading, so that the first one's
// lines are not counted as the others'. For the web process, where its memory
// lies: the biggest kinds of mapping (JavaScript heap, malloc arenas, GL buffers,
// fonts, shared libraries) by PSS.
//
// usage: TALVU_BINARY=build/src/app/talvu xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- node bench/memory.mjs
import { readFileSync, readdirSync, readlinkSync, realpathSync } from 'node:fs';
import os from 'node:os';

import { click, makeGitProject, makeProfile, present, signIn, startAuthStub } from '../tests/e2e/session.mjs';
import { App, appProcessesIn } from '../tests/e2e/webdriver.mjs';

import { talvuBinary } from './load_table.mjs';
import { describeMachine } from './machine.mjs';

const ONE_TERMINAL_TARGET_MIB = 250;
const PER_TERMINAL_TARGET_MIB = 10;
const TERMINALS = 5;
const LINES = 10000;
const SETTLE_MS = 3000;
// After output the web engine's collector and allocator give memory back over tens
// of seconds; a reading taken at once counts garbage that a terminal left sitting
// for a minute no longer holds. Readings are taken until they stop falling.
const SETTLE_STEP_MS = 2000;
const SETTLE_MAX_MS = 60000;
const SETTLED_WITHIN_MIB = 0.5;
// The collector gives back in steps, seconds apart: settled means nothing fell
// for this long.
const SETTLED_FOR_MS = 10000;
const PROMPT_RE = 'mem-project[#$]';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const load = () => os.loadavg().map((l) => l.toFixed(2)).join(' ');

function stat(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/stat`, 'utf8');
    const close = text.lastIndexOf(')');
    return { pid: Number(pid), name: text.slice(text.indexOf('(') + 1, close), ppid: Number(text.slice(close + 2).split(' ')[1]) };
  } catch {
    return null;
  }
}

// The app's process and every process under it, except the shells its terminals
// run (those are the user's programs, not the app).
function appTree(root) {
  const all = readdirSync('/proc').filter((e) => /^\d+$/.test(e)).map(stat).filter(Boolean);
  const out = [];
  const walk = (pid) => {
    for (const p of all) {
      if (p.ppid !== pid) continue;
      if (/^(bash|sh|dash|zsh|fish|seq)$/.test(p.name)) continue;
      out.push(p);
      walk(p.pid);
    }
  };
  const self = all.find((p) => p.pid === root);
  if (self) out.push(self);
  walk(root);
  return out;
}

// Processes outside the app that map the web engine's library. PSS splits a shared
// page among every process that maps it, so while another WebKit program (or a
// second Talvu) runs, the app's libraries count for a fraction of their size:
// the figures are only the app's own cost when this is 0.
function othersSharingTheEngine(app) {
  const ours = new Set(app.map((p) => p.pid));
  let n = 0;
  for (const e of readdirSync('/proc')) {
    if (!/^\d+$/.test(e) || ours.has(Number(e))) continue;
    try {
      if (readFileSync(`/proc/${e}/maps`, 'utf8').includes('libwebkit2gtk-4.1')) n++;
    } catch {
      // ended meanwhile, or not ours to read
    }
  }
  return n;
}

function rollup(pid) {
  const text = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
  const kb = (k) => Number(new RegExp(`^${k}:\\s+(\\d+) kB`, 'm').exec(text)?.[1] ?? 0);
  return { rss: kb('Rss') / 1024, pss: kb('Pss') / 1024, anon: kb('Pss_Anon') / 1024, file: kb('Pss_File') / 1024 };
}

// PSS by kind of mapping, from /proc/<pid>/smaps.
function byMapping(pid) {
  const text = readFileSync(`/proc/${pid}/smaps`, 'utf8');
  const kinds = new Map();
  let name = null;
  for (const line of text.split('\n')) {
    const head = /^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \S+\s*(.*)$/.exec(line);
    if (head) {
      name = head[1] || '[anonymous]';
      continue;
    }
    const m = /^Pss:\s+(\d+) kB/.exec(line);
    if (!m || name === null) continue;
    let kind = name;
    if (/\.so(\.|$)/.test(name)) kind = /libjavascriptcore|libwebkit/i.test(name) ? 'WebKit/JSC libraries' : /llvm|mesa|gallium|dri/i.test(name) ? 'GL/Mesa libraries' : 'other shared libraries';
    else if (/\.(ttf|otf|ttc|pfb)$/i.test(name)) kind = 'fonts';
    else if (/memfd:|\/dev\/shm|SYSV/.test(name)) kind = `shared memory (${name.replace(/\s*\(deleted\)/, '').slice(0, 40)})`;
    else if (/^\/dev\/dri/.test(name)) kind = 'GPU device';
    else if (name.startsWith('/')) kind = 'other files';
    kinds.set(kind, (kinds.get(kind) ?? 0) + Number(m[1]) / 1024);
  }
  return [...kinds.entries()].sort((a, b) => b[1] - a[1]);
}

function label(p, main) {
  if (p.pid === main) return 'main';
  if (/WebKitWebProces/.test(p.name)) return `web (${p.pid})`;
  if (/WebKitNetwork/.test(p.name)) return `network (${p.pid})`;
  return `${p.name} (${p.pid})`;
}

let sharedWithOthers = 0;

/** The app's anonymous memory, summed over its processes (MiB). */
function anonymousOf(mainPid) {
  let anon = 0;
  for (const p of appTree(mainPid)) {
    try {
      anon += rollup(p.pid).anon;
    } catch {
      // ended meanwhile
    }
  }
  return anon;
}

/** Waits until the app's anonymous memory stops falling; returns the time waited. */
async function settle(mainPid) {
  const start = Date.now();
  await sleep(SETTLE_MS);
  let low = anonymousOf(mainPid);
  let lowSince = Date.now();
  while (Date.now() - start < SETTLE_MAX_MS && Date.now() - lowSince < SETTLED_FOR_MS) {
    await sleep(SETTLE_STEP_MS);
    const now = anonymousOf(mainPid);
    if (low - now >= SETTLED_WITHIN_MIB) lowSince = Date.now();
    low = Math.min(low, now);
  }
  return Date.now() - start;
}

function report(title, mainPid) {
  const procs = appTree(mainPid);
  console.log(`\n${title}  (load ${load()})`);
  let total = 0;
  let totalRss = 0;
  let anon = 0;
  for (const p of procs) {
    let r;
    try {
      r = rollup(p.pid);
    } catch {
      continue; // ended meanwhile
    }
    total += r.pss;
    totalRss += r.rss;
    anon += r.anon;
    console.log(
      `  ${label(p, mainPid).padEnd(24)} PSS ${r.pss.toFixed(1).padStart(7)} MiB  (anonymous ${r.anon.toFixed(1)}, files ${r.file.toFixed(1)}; RSS ${r.rss.toFixed(1)})`,
    );
  }
  console.log(`  ${'whole app'.padEnd(24)} PSS ${total.toFixed(1).padStart(7)} MiB  (RSS ${totalRss.toFixed(1)})`);
  const others = othersSharingTheEngine(procs);
  sharedWithOthers = Math.max(sharedWithOthers, others);
  if (others > 0)
    console.log(`  ${others} other process(es) map the web engine's libraries: their pages count for less than when the app runs alone`);
  for (const p of procs.filter((q) => q.pid === mainPid || /WebKitWebProces/.test(q.name))) {
    try {
      const parts = byMapping(p.pid)
        .slice(0, 8)
        .map(([k, v]) => `${k} ${v.toFixed(1)}`)
        .join('; ');
      console.log(`    ${label(p, mainPid)} by mapping, MiB: ${parts}`);
    } catch {
      // ended meanwhile
    }
  }
  return { total, anon };
}

const waitForPrompt = (app, id) =>
  app.waitFor(
    `const t = window.__TALVU_TERMINALS__?.text(${JSON.stringify(id)}, 50) ?? '';
     return new RegExp(${JSON.stringify(PROMPT_RE + ' *$')}).test(t);`,
    { timeout: 60000 },
  );

// Prints LINES lines in each terminal and waits until every one shows its prompt after them.
async function printLines(app, ids) {
  for (const id of ids) {
    await waitForPrompt(app, id);
    const w = await app.invoke('write_to_pty', { id, data: `seq 1 ${LINES}\n` });
    if (!w.ok) throw new Error(`write_to_pty: ${JSON.stringify(w.error)}`);
  }
  for (const id of ids) {
    await app.waitFor(
      `const t = window.__TALVU_TERMINALS__?.text(${JSON.stringify(id)}, 50) ?? '';
       return new RegExp(${JSON.stringify(`^${LINES}$[\\s\\S]*${PROMPT_RE} *$`)}, 'm').test(t);`,
      { timeout: 120000 },
    );
  }
}

const tabIds = (app) =>
  app.execute(`return [...document.querySelectorAll('[data-testid="terminal-tab"]')].map((t) => t.dataset.tabId)`);

async function main() {
  console.log(`${describeMachine()}; load average at start: ${load()}`);
  const stub = await startAuthStub();
  const profile = makeProfile('talvu-bench-mem-', { SHELL: '/bin/bash', LANG: 'C.UTF-8' });
  const project = makeGitProject(profile.home, 'mem-project');
  let app;
  try {
    app = await App.launch({ binary: talvuBinary(), env: profile.env });
    await signIn(app, { timeout: 30000 });
    await app.waitFor(present('[data-testid="empty-state"]'), { timeout: 20000 });
    await app.execute(`localStorage.setItem('talvu-project-path', arguments[0]); location.reload();`, [project]);
    await app.waitFor(present('[data-testid="terminal-tab"]'), { timeout: 30000 });
    const [first] = await tabIds(app);
    await waitForPrompt(app, first);
    const exe = realpathSync(app.binary);
    const mainPid = appProcessesIn(app.appHome, exe).find((pid) => readlinkSync(`/proc/${pid}/exe`) === exe);
    if (!mainPid) throw new Error('the app process was not found');
    const settledOne = await settle(mainPid);
    const { total: one, anon: oneAnon } = report(`signed in, a project and one terminal (settled after ${(settledOne / 1000).toFixed(0)} s)`, mainPid);

    // The first terminal prints its lines before the others open, so that what a
    // further terminal adds is told apart from what the first one's lines cost.
    await printLines(app, [first]);
    const settledLines = await settle(mainPid);
    const { total: oneWithLines, anon: oneWithLinesAnon } = report(
      `the same terminal after ${LINES} lines (settled after ${(settledLines / 1000).toFixed(0)} s)`,
      mainPid,
    );

    while ((await tabIds(app)).length < TERMINALS) {
      const before = (await tabIds(app)).length;
      await click(app, '[data-testid="new-terminal"]');
      await app.waitFor(present('[data-testid="picker-terminal"]'), { timeout: 10000 });
      await click(app, '[data-testid="picker-terminal"]');
      await app.waitFor(`return document.querySelectorAll('[data-testid="terminal-tab"]').length > ${before}`, { timeout: 20000 });
    }
    const ids = await tabIds(app);
    await printLines(app, ids.slice(1));
    const atOnce = anonymousOf(mainPid);
    const settledFive = await settle(mainPid);
    const { total: five, anon: fiveAnon } = report(
      `${TERMINALS} terminals of ${LINES} lines each (settled after ${(settledFive / 1000).toFixed(0)} s)`,
      mainPid,
    );
    console.log(`  right after the output the app held ${(atOnce - fiveAnon).toFixed(1)} MiB more anonymous memory`);

    const perTerminal = (five - oneWithLines) / (TERMINALS - 1);
    // Pages of shared libraries count for less the more processes on the machine map
    // them: on a busy machine they move the total by several MiB between readings.
    const perTerminalAnon = (fiveAnon - oneWithLinesAnon) / (TERMINALS - 1);
    // The emulator keeps every line of its scrollback (the lines it holds, at most
    // its scrollback setting) as cells of 12 bytes each, as wide as the terminal,
    // whatever the line holds.
    const size = await app.execute(`return window.__TALVU_TERMINALS__.size(arguments[0])`, [ids[0]]);
    const kept = await app.execute(`return (window.__TALVU_TERMINALS__.text(arguments[0]) ?? '').split('\\n').length`, [ids[0]]);
    if (size) {
      const [cols, rows] = size;
      const mib = (Math.max(kept, rows) * cols * 12) / 2 ** 20;
      console.log(`\nterminal grid ${cols}x${rows}: the emulator's cells for the ${kept} lines it keeps take about ${mib.toFixed(1)} MiB`);
    }
    console.log(`\nwhole-app PSS with one terminal: ${one.toFixed(1)} MiB (target under ${ONE_TERMINAL_TARGET_MIB})`);
    // A terminal adds only anonymous memory; the file-backed part of PSS moves
    // whenever another process starts or stops sharing a library, so the target is
    // judged on the anonymous part.
    console.log(`the first terminal's ${LINES} lines: ${(oneWithLinesAnon - oneAnon).toFixed(1)} MiB anonymous`);
    console.log(`each further terminal of ${LINES} lines: ${perTerminalAnon.toFixed(1)} MiB anonymous (target under ${PER_TERMINAL_TARGET_MIB}); all PSS ${perTerminal.toFixed(1)} MiB`);
    console.log(`load average at end: ${load()}`);
    if (sharedWithOthers > 0)
      console.log(`not alone: up to ${sharedWithOthers} other process(es) shared the web engine's libraries, so these figures are lower than the app's own cost`);
    const met = one < ONE_TERMINAL_TARGET_MIB && perTerminalAnon < PER_TERMINAL_TARGET_MIB;
    console.log(
      `target (under ${ONE_TERMINAL_TARGET_MIB} MiB with one terminal, under ${PER_TERMINAL_TARGET_MIB} MiB per further terminal): ${met ? 'met' : 'missed'}${sharedWithOthers > 0 ? ' (not measured alone)' : ''}`,
    );
  } finally {
    await app?.close();
    await stub.stop();
    profile.remove();
  }
}

await main();
