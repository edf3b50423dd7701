#!/usr/bin/env node
// A flood of output in a Talvu terminal tab and in the VTE terminals (sakura and
// gnome-terminal), and in xterm, side by side under one virtual display, over
// several rounds.
//
// Every terminal runs the same command at the same grid: it writes `stty size`, waits
// for a go signal, then times `seq 1 N` itself (the child blocks on its pseudo-
// terminal whenever the terminal falls behind, so that time is how long the terminal
// took to take the output in). The grid is the Talvu tab's, read once the tab has
// settled; every peer is started at it, and each terminal's `stty size` is checked
// against it. Between the go signal and the end (plus a short settle, the same for
// all) the CPU time of every process of the terminal is read from /proc: for Talvu
// the main process and the web engine's processes, for the others their own process;
// the shell and seq are the work, not the terminal, and count for nobody.
// During Talvu's flood, keys are typed through the X server (xdotool) into the tab,
// each timed from when its command goes to xdotool until the page has its echo; the
// part before the page had the key is printed too (the X server and GTK, and mostly
// the page's thread finishing the parse it is in).
//
// usage: bench/terminal_compare.sh [lines] [rounds]
//        TALVU_ONLY=1: the Talvu tab alone; TALVU_THREADS=1: per-thread CPU of the web
//        process in each round; TALVU_BENCH_PEERS picks the peers (sakura,gnome-terminal by default; xterm too).
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { createAuthStub } from '../tools/auth-stub/server.mjs';
import { makeGitProject, makeProfile, present, signIn } from '../tests/e2e/session.mjs';
import { App, appProcessesIn } from '../tests/e2e/webdriver.mjs';

import { describeMachine } from './machine.mjs';

const ROOT = path.dirname(path.dirname(fileURLToPath(import.meta.url)));
const LINES = Number(process.argv[2] ?? 2000000);
const ROUNDS = Number(process.argv[3] ?? 5);
const RATIO_TARGET = Number(process.env.TALVU_BENCH_RATIO_TARGET ?? 1.5);
const ECHO_TARGET_MS = 100;
const CPU_TARGET = 3;
const RUN_TIMEOUT_MS = 300000;
const SETTLE_MS = 300;
// The page's built-in port of the sign-in stand-in: a build without the stand-in
// settings knows no other, so a run waits while another holds it.
const AUTH_PORT = 54321;
const PORT_WAIT_MS = 15 * 60 * 1000;
const PROMPT_RE = 'bench-project[#$]';
// Typed during the flood; none of them is in the command line, the prompt or seq's output.
const KEYS = [',', '^', '{', '}', '|'];
const KEYSYMS = { ',': 'comma', '^': 'asciicircum', '{': 'braceleft', '}': 'braceright', '|': 'bar' };
const TICK = 100; // USER_HZ on Linux

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[s.length >> 1] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const loadavg = () => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');

function talvuBinary() {
  if (process.env.TALVU_BINARY) return process.env.TALVU_BINARY;
  for (const b of ['build-rel/src/app/talvu', 'build/src/app/talvu', 'build-test/src/app/talvu']) {
    const p = path.join(ROOT, b);
    if (existsSync(p)) return p;
  }
  throw new Error('no talvu binary: set TALVU_BINARY');
}

// ---- CPU time from /proc ----------------------------------------------------------

function statOf(file) {
  const text = readFileSync(file, 'utf8');
  const close = text.lastIndexOf(')');
  const f = text.slice(close + 2).split(' ');
  return { comm: text.slice(text.indexOf('(') + 1, close), ppid: Number(f[1]), ticks: Number(f[11]) + Number(f[12]) };
}

/** CPU seconds used so far by each pid (processes that are gone read 0). */
function cpuOf(pids) {
  const out = new Map();
  for (const pid of pids) {
    try {
      out.set(pid, statOf(`/proc/${pid}/stat`));
    } catch {
      out.set(pid, { comm: '?', ticks: 0 });
    }
  }
  return out;
}

/** CPU seconds per process between two readings, by process name. */
function cpuSpent(before, after) {
  const by = {};
  for (const [pid, a] of after) {
    const b = before.get(pid);
    if (!b) continue;
    let name = a.comm === '?' ? b.comm : a.comm;
    // Two processes of one name (the page's web process and the preview's) are told apart.
    if (name in by || after.size > 1) name = [...after].filter(([, x]) => x.comm === a.comm).length > 1 ? `${name}[${pid}]` : name;
    by[name] = (by[name] ?? 0) + Math.max(0, a.ticks - b.ticks) / TICK;
  }
  return by;
}

const threadsOf = (pid) => {
  const out = new Map();
  try {
    for (const tid of readdirSync(`/proc/${pid}/task`)) {
      try {
        out.set(tid, statOf(`/proc/${pid}/task/${tid}/stat`));
      } catch {}
    }
  } catch {}
  return out;
};

/** CPU seconds per thread name (numbers stripped: llvmpipe-0..7 is one line). */
function threadSpent(before, after) {
  const by = {};
  for (const [tid, a] of after) {
    const b = before.get(tid);
    const name = a.comm.replace(/[-:#]?\d+$/, '');
    by[name] = (by[name] ?? 0) + (a.ticks - (b?.ticks ?? 0)) / TICK;
  }
  return Object.entries(by).sort((x, y) => y[1] - x[1]);
}

const sum = (by) => Object.values(by).reduce((a, b) => a + b, 0);

function allPids() {
  return readdirSync('/proc')
    .filter((p) => /^\d+$/.test(p))
    .map(Number);
}

// ---- the command every terminal runs ----------------------------------------------

function roundFiles(dir, name) {
  const base = path.join(dir, name);
  return { size: `${base}.size`, go: `${base}.go`, result: `${base}.ns` };
}

const timedCommand = (f) =>
  `stty size > ${f.size}; while [ ! -e ${f.go} ]; do sleep 0.02; done; ` +
  `start=$(date +%s%N); seq 1 ${LINES}; end=$(date +%s%N); echo $((end-start)) > ${f.result}`;

async function waitForText(file, what, timeout = RUN_TIMEOUT_MS) {
  const end = Date.now() + timeout;
  while (Date.now() < end) {
    if (existsSync(file)) {
      const text = readFileSync(file, 'utf8').trim();
      if (text) return text;
    }
    await sleep(10);
  }
  throw new Error(`${what}: nothing in ${file} after ${timeout / 1000} s`);
}

// ---- the sign-in stand-in ---------------------------------------------------------

async function startAuthStandIn() {
  const stub = createAuthStub();
  const sockets = new Set();
  stub.server.on('connection', (s) => {
    sockets.add(s);
    s.on('close', () => sockets.delete(s));
  });
  const end = Date.now() + PORT_WAIT_MS;
  let told = false;
  for (;;) {
    try {
      await new Promise((resolve, reject) => {
        stub.server.once('error', reject);
        stub.server.listen(AUTH_PORT, 'localhost', () => {
          stub.server.off('error', reject);
          resolve();
        });
      });
      break;
    } catch (e) {
      if (e.code !== 'EADDRINUSE' || Date.now() > end) throw e;
      if (!told) console.log(`port ${AUTH_PORT} of the sign-in stand-in is held by another run: waiting for it`);
      told = true;
      await sleep(1000);
    }
  }
  process.env.TALVU_AUTH_STUB_PORT = String(AUTH_PORT);
  return {
    stop: () =>
      new Promise((resolve) => {
        stub.server.close(() => resolve());
        for (const s of sockets) s.destroy();
      }),
  };
}

// ---- Talvu ------------------------------------------------------------------------

const windowId = (name) =>
  execFileSync('xdotool', ['search', '--onlyvisible', '--name', name]).toString().trim().split('\n')[0];

// One xdotool for every typed key, fed a command a line at a time. Started per key,
// the program's own start counted in each echo: 20-100 ms a key on a busy machine,
// which no keystroke of a user's spends.
let typist = null;
function typeKey(keysym) {
  if (!typist) {
    typist = spawn('xdotool', ['-'], { stdio: ['pipe', 'ignore', 'inherit'] });
    typist.on('exit', () => (typist = null));
  }
  typist.stdin.write(`key ${keysym}\n`);
}

class TalvuTerminal {
  async start() {
    this.stub = await startAuthStandIn();
    this.profile = makeProfile('talvu-bench-term-', { SHELL: '/bin/bash', LANG: 'C.UTF-8' });
    const project = makeGitProject(this.profile.home, 'bench-project');
    this.app = await App.launch({ binary: talvuBinary(), env: this.profile.env });
    const app = this.app;
    await app.request('POST', `/session/${app.session}/timeouts`, { script: 120000 });
    await signIn(app, { timeout: 30000 });
    await app.waitFor(present('[data-testid="empty-state"]'), { timeout: 30000 });
    await app.execute(`localStorage.setItem('talvu-project-path', arguments[0]); location.reload();`, [project]);
    await app.waitFor(present('[data-testid="terminal-tab"]'), { timeout: 30000 });
    this.id = await app.execute(
      `return document.querySelector('[data-testid="terminal-tab"][aria-selected="true"]')?.dataset.tabId ?? null`,
    );
    await app.waitFor(
      `const t = window.__TALVU_TERMINALS__?.text(${JSON.stringify(this.id)}, 50) ?? '';
       return new RegExp(${JSON.stringify(PROMPT_RE + ' *$')}).test(t);`,
      { timeout: 60000 },
    );
    // The grid once it has stayed the same for two seconds (fonts load and the layout
    // settles after the first prompt) and the shell has been told of it.
    const probe = path.join(this.profile.home, 'probe.size');
    for (let tries = 0; ; tries++) {
      let last = null;
      for (let same = 0; same < 20; await sleep(100)) {
        const size = await app.execute(`return window.__TALVU_TERMINALS__.size(arguments[0])`, [this.id]);
        same = JSON.stringify(size) === JSON.stringify(last) ? same + 1 : 0;
        last = size;
      }
      rmSync(probe, { force: true });
      await app.invoke('write_to_pty', { id: this.id, data: `stty size > ${probe}\n` });
      if ((await waitForText(probe, 'talvu', 10000)) === `${last[1]} ${last[0]}`) {
        this.grid = last;
        break;
      }
      if (tries === 10) throw new Error('the tab grid never settled');
    }
    // While tuning: CSS rules added to the page (TALVU_BENCH_CSS='rule; rule').
    if (process.env.TALVU_BENCH_CSS)
      await app.execute(
        `const sheet = document.styleSheets[document.styleSheets.length - 1];
         for (const rule of arguments[0].split(';;')) sheet.insertRule(rule, sheet.cssRules.length);`,
        [process.env.TALVU_BENCH_CSS],
      );
    this.window = windowId('^Talvu$');
    this.dir = this.profile.home;
  }

  processes() {
    return appProcessesIn(this.app.appHome, this.app.binary).filter((pid) => {
      try {
        return !/^(bash|sh|seq|sleep|git)$/.test(statOf(`/proc/${pid}/stat`).comm);
      } catch {
        return false;
      }
    });
  }

  webProcess() {
    return this.processes().find((pid) => statOf(`/proc/${pid}/stat`).comm.startsWith('WebKitWebProces'));
  }

  async round(n, { threads }) {
    const app = this.app;
    const f = roundFiles(this.dir, `talvu-${n}`);
    // Keys typed during the flood go to the tab's emulator.
    execFileSync('xdotool', ['windowfocus', '--sync', this.window]);
    await app.execute(
      `const [id, keys] = arguments;
       document.querySelector('[data-terminal-id="' + id + '"] .xterm-helper-textarea')?.focus();
       window.__benchEcho = {};
       window.__benchKeydown = {};
       if (!window.__benchKeydownHook) {
         window.__benchKeydownHook = true;
         addEventListener('keydown', (e) => { if (!(e.key in window.__benchKeydown)) window.__benchKeydown[e.key] = Date.now(); }, true);
       }
       window.__benchStop?.();
       window.__benchStop = window.__TALVU_TERMINALS__.taken(id, (piece) => {
         for (const k of keys) if (!(k in window.__benchEcho) && piece.includes(k)) window.__benchEcho[k] = Date.now();
       });`,
      [this.id, KEYS],
    );
    const w = await app.invoke('write_to_pty', { id: this.id, data: `sh -c '${timedCommand(f)}'\n` });
    if (!w.ok) throw new Error(`write_to_pty: ${JSON.stringify(w.error)}`);
    const size = await waitForText(f.size, 'talvu', 30000);
    const pids = this.processes();
    const web = this.webProcess();
    const before = cpuOf(pids);
    const threadsBefore = threads && web ? threadsOf(web) : null;
    if (threads && web) {
      // What the page costs while nothing happens, as a baseline.
      await sleep(1000);
      for (const [tid, t] of threadsOf(web)) threadsBefore.set(tid, t);
      await sleep(3000);
      const idle = threadSpent(threadsBefore, threadsOf(web)).filter(([, v]) => v >= 0.02);
      const anims = await app.execute(
        `return document.getAnimations().map((a) => (a.animationName ?? a.constructor.name) + ' in ' + (a.effect?.target?.closest('[data-testid]')?.dataset.testid ?? '?') + ' ' + a.playState + ' ' + getComputedStyle(a.effect.target).visibility + ' ' + (a.effect?.target?.closest('.invisible') ? 'in .invisible' : 'not in .invisible') + ' rect ' + JSON.stringify(a.effect.target.getBoundingClientRect()))`,
      );
      if (anims.length) console.log(`  running animations: ${anims.join('\n    ')}`);
      console.log(`  idle 3 s before the flood: ${idle.map(([k, v]) => `${k} ${v.toFixed(2)}`).join(', ') || 'nothing'}`);
      for (const [tid, t] of threadsOf(web)) threadsBefore.set(tid, t);
      for (const [pid, c] of cpuOf(pids)) before.set(pid, c);
    }
    // While tuning: a picture of the screen just before the flood (TALVU_BENCH_SHOT=file.png).
    if (process.env.TALVU_BENCH_SHOT) execFileSync('import', ['-window', 'root', process.env.TALVU_BENCH_SHOT]);
    const go = Date.now();
    writeFileSync(f.go, '');
    // With TALVU_THREADS=2, the web process's threads second by second.
    const timeline = [];
    const sampler =
      threads && web && process.env.TALVU_THREADS === '2'
        ? setInterval(() => timeline.push(threadSpent(threadsBefore, threadsOf(web))), 1000)
        : null;
    // Keys while the output pours in, one every 400 ms from 300 ms on.
    const sent = {};
    let result = null;
    const resultP = waitForText(f.result, 'talvu').then((r) => (result = r));
    for (const key of KEYS) {
      await Promise.race([sleep(key === KEYS[0] ? 300 : 400), resultP]);
      if (result !== null) break;
      sent[key] = Date.now();
      typeKey(KEYSYMS[key]);
    }
    await resultP;
    const seconds = Number(result) / 1e9;
    // The shell is done when the emulator has taken the output; the tab has drawn it
    // when the last number and the prompt after it are in the buffer.
    await app.waitFor(
      `const t = window.__TALVU_TERMINALS__?.text(${JSON.stringify(this.id)}, 50) ?? '';
       return new RegExp(${JSON.stringify(`^${LINES}$[\\s\\S]*${PROMPT_RE}`)}, 'm').test(t);`,
      { timeout: RUN_TIMEOUT_MS },
    );
    const shown = (Date.now() - go) / 1000;
    if (sampler) clearInterval(sampler);
    for (const [i, t] of timeline.entries())
      console.log(`  ${i + 1} s: ${t.filter(([, v]) => v >= 0.05).map(([k, v]) => `${k} ${v.toFixed(2)}`).join(', ')}`);
    await sleep(SETTLE_MS);
    const cpu = cpuSpent(before, cpuOf(pids));
    const threadCpu = threadsBefore ? threadSpent(threadsBefore, threadsOf(web)) : null;
    const [seen, keydown] = await app.execute(`window.__benchStop?.(); return [window.__benchEcho, window.__benchKeydown]`);
    const echoes = Object.keys(sent).map((k) => ({
      key: k,
      ms: seen[k] === undefined || seen[k] < sent[k] ? Infinity : seen[k] - sent[k],
      // The part spent before the page had the key: the X server, GTK, and the page's
      // thread finishing what it was doing.
      toPage: keydown[k] === undefined ? NaN : keydown[k] - sent[k],
      during: sent[k] < go + seconds * 1000,
    }));
    // The keys wait in the shell's input line: clear it.
    await app.invoke('write_to_pty', { id: this.id, data: '\x15' });
    return { seconds, shown, size, cpu, threadCpu, echoes };
  }

  async stop() {
    typist?.stdin.end();
    await this.app?.close();
    await this.stub?.stop();
    try {
      this.profile?.remove();
    } catch {}
  }
}

// ---- the other terminals ----------------------------------------------------------

// gnome-terminal's window belongs to a server the session bus starts (the client
// only waits): it is found as the process of that name that was started on our bus.
function sessionBusServer(comm) {
  const bus = process.env.DBUS_SESSION_BUS_ADDRESS ?? '';
  const pids = [];
  for (const pid of allPids()) {
    try {
      if (statOf(`/proc/${pid}/stat`).comm !== comm) continue;
      if (bus && readFileSync(`/proc/${pid}/environ`, 'latin1').includes(bus)) pids.push(pid);
    } catch {}
  }
  return pids;
}

function childrenOf(root) {
  const kids = new Map();
  for (const pid of allPids()) {
    try {
      const { ppid } = statOf(`/proc/${pid}/stat`);
      if (!kids.has(ppid)) kids.set(ppid, []);
      kids.get(ppid).push(pid);
    } catch {}
  }
  const out = [];
  const walk = (p) => {
    out.push(p);
    for (const k of kids.get(p) ?? []) walk(k);
  };
  walk(root);
  return out;
}

const PEERS = {
  sakura: {
    // sakura splits its -x argument as a shell would.
    argv: ([cols, rows], c) => ['sakura', '-c', String(cols), '-r', String(rows), '-x', `sh -c '${c}'`],
    processes: (child) => childrenOf(child.pid),
  },
  'gnome-terminal': {
    argv: ([cols, rows], c) => ['gnome-terminal', '--wait', `--geometry=${cols}x${rows}`, '--', 'sh', '-c', c],
    processes: (child) => [...childrenOf(child.pid), ...sessionBusServer('gnome-terminal-')],
  },
  xterm: {
    argv: ([cols, rows], c) => ['xterm', '-geometry', `${cols}x${rows}`, '-e', 'sh', '-c', c],
    processes: (child) => childrenOf(child.pid),
  },
};

async function runPeer(name, grid) {
  const peer = PEERS[name];
  const dir = mkdtempSync(path.join(os.tmpdir(), `talvu-bench-${name}-`));
  const f = roundFiles(dir, 'run');
  // The terminal stays open after the command (it would close, and its process with
  // its CPU figures go, with the shell); it is closed once measured.
  const [cmd, ...args] = peer.argv(grid, `${timedCommand(f)}; exec sleep 600`);
  const child = spawn(cmd, args, {
    env: { ...process.env, LANG: 'C.UTF-8', HOME: dir, XDG_CONFIG_HOME: path.join(dir, '.config') },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d));
  const exited = new Promise((r) => child.once('exit', (code) => r(code)));
  const orExit = (p) =>
    Promise.race([
      p,
      exited.then(async (code) => {
        await sleep(500);
        return p.then(
          (v) => v,
          () => {
            throw new Error(`exited (${code}) without a result\n${stderr}`);
          },
        );
      }),
    ]);
  try {
    const size = await orExit(waitForText(f.size, name, 30000));
    const terminalPids = () =>
      peer.processes(child).filter((pid) => {
        try {
          return !/^(bash|sh|seq|sleep|date)$/.test(statOf(`/proc/${pid}/stat`).comm);
        } catch {
          return false;
        }
      });
    const pids = terminalPids();
    const before = cpuOf(pids);
    const go = Date.now();
    writeFileSync(f.go, '');
    const seconds = Number(await orExit(waitForText(f.result, name))) / 1e9;
    const shown = (Date.now() - go) / 1000;
    await sleep(SETTLE_MS);
    const cpu = cpuSpent(before, cpuOf(pids));
    return { seconds, shown, size, cpu };
  } finally {
    if (child.exitCode === null) child.kill('SIGTERM');
    await Promise.race([exited, sleep(3000)]);
    rmSync(dir, { recursive: true, force: true });
  }
}

// ---- report -----------------------------------------------------------------------

const fmt = (s, w = 7) => (s === undefined || Number.isNaN(s) ? '-'.padStart(w) : s.toFixed(2).padStart(w));
const cpuText = (by) =>
  Object.entries(by)
    .sort((a, b) => b[1] - a[1])
    .map(([k, v]) => `${k} ${v.toFixed(2)}`)
    .join(', ');

async function main() {
  const peers = process.env.TALVU_ONLY
    ? []
    : (process.env.TALVU_BENCH_PEERS ?? 'sakura,gnome-terminal').split(',').filter((p) => PEERS[p]);
  const threads = Boolean(process.env.TALVU_THREADS);
  console.log(`seq 1 ${LINES} in each terminal, ${ROUNDS} rounds; ${describeMachine()}; load ${loadavg()}`);
  const talvu = new TalvuTerminal();
  const rounds = [];
  try {
    await talvu.start();
    const grid = talvu.grid;
    const expected = `${grid[1]} ${grid[0]}`;
    console.log(`grid ${grid[0]}x${grid[1]} (the Talvu tab's, settled), given to every terminal\n`);
    for (let n = 1; n <= ROUNDS; n++) {
      const round = { load: [loadavg()], results: {} };
      // Who goes first alternates, so that a change in load is shared out.
      const order = n % 2 ? ['talvu', ...peers] : [...peers, 'talvu'];
      for (const name of order) {
        try {
          const r = name === 'talvu' ? await talvu.round(n, { threads }) : await runPeer(name, grid);
          if (r.size !== expected) throw new Error(`ran at a grid of ${r.size} (rows cols), not ${expected}`);
          round.results[name] = r;
        } catch (e) {
          round.results[name] = { error: e.message.split('\n')[0] };
        }
      }
      round.load.push(loadavg());
      rounds.push(round);
      printRound(n, round);
    }
  } finally {
    await talvu.stop();
  }
  printSummary(rounds, peers);
}

function printRound(n, round) {
  console.log(`round ${n} (load ${round.load[0]} -> ${round.load[1]})`);
  for (const [name, r] of Object.entries(round.results)) {
    if (r.error) {
      console.log(`  ${name.padEnd(15)} not measured: ${r.error}`);
      continue;
    }
    const drawn = name === 'talvu' ? ` (all drawn ${fmt(r.shown, 0)} s)` : '';
    console.log(`  ${name.padEnd(15)} ${fmt(r.seconds)} s${drawn}  cpu ${fmt(sum(r.cpu), 0)} s: ${cpuText(r.cpu)}`);
    if (r.echoes) {
      const e = r.echoes.map((x) => `${Number.isFinite(x.ms) ? x.ms.toFixed(0) : 'never'}${x.during ? '' : '*'}`);
      console.log(`  ${''.padEnd(15)} echo of keys typed during the flood (ms): ${e.join(' ') || 'none typed'}`);
      const toPage = r.echoes.map((x) => (Number.isFinite(x.toPage) ? x.toPage.toFixed(0) : '-'));
      if (toPage.length) console.log(`  ${''.padEnd(15)}   of which before the page had the key: ${toPage.join(' ')}`);
    }
    if (r.threadCpu) {
      const top = r.threadCpu.filter(([, v]) => v >= 0.05).map(([k, v]) => `${k} ${v.toFixed(2)}`);
      console.log(`  ${''.padEnd(15)} web process threads: ${top.join(', ')}`);
    }
  }
  const t = round.results.talvu;
  for (const [name, r] of Object.entries(round.results)) {
    if (name === 'talvu' || r.error || !t || t.error) continue;
    console.log(`  talvu / ${name.padEnd(15)} ${fmt(t.seconds / r.seconds, 5)}x wall, ${fmt(sum(t.cpu) / sum(r.cpu), 5)}x cpu`);
  }
  console.log('');
}

function printSummary(rounds, peers) {
  const ok = (name) => rounds.map((r) => r.results[name]).filter((r) => r && !r.error);
  const talvu = ok('talvu');
  console.log(`summary over ${rounds.length} rounds (median; loads ${rounds.map((r) => r.load[0].split(' ')[0]).join(', ')})`);
  const line = (name, rs) =>
    console.log(
      `  ${name.padEnd(15)} wall ${fmt(median(rs.map((r) => r.seconds)))} s   cpu ${fmt(median(rs.map((r) => sum(r.cpu))))} s   (${rs.length} rounds measured)`,
    );
  if (talvu.length) line('talvu', talvu);
  if (talvu.length) console.log(`  ${'talvu all drawn'.padEnd(15)} wall ${fmt(median(talvu.map((r) => r.shown)))} s`);
  for (const p of peers) if (ok(p).length) line(p, ok(p));

  const verdicts = [];
  const vte = peers.filter((p) => p !== 'xterm');
  for (const p of vte) {
    const pairs = rounds.filter((r) => r.results.talvu && !r.results.talvu.error && r.results[p] && !r.results[p].error);
    if (!pairs.length) {
      verdicts.push(`${p}: not measured`);
      continue;
    }
    const ratios = pairs.map((r) => r.results.talvu.seconds / r.results[p].seconds);
    const medianRatio = median(pairs.map((r) => r.results.talvu.seconds)) / median(pairs.map((r) => r.results[p].seconds));
    console.log(
      `  talvu / ${p}: ${medianRatio.toFixed(2)}x at the median; per round ${ratios.map((x) => x.toFixed(2)).join(' ')} (target <= ${RATIO_TARGET}x)`,
    );
    verdicts.push(`wall/${p} ${medianRatio <= RATIO_TARGET ? 'met' : 'missed'}`);
  }
  if (peers.includes('sakura')) {
    const pairs = rounds.filter((r) => r.results.talvu && !r.results.talvu.error && r.results.sakura && !r.results.sakura.error);
    if (pairs.length) {
      const cpuRatio = median(pairs.map((r) => sum(r.results.talvu.cpu))) / median(pairs.map((r) => sum(r.results.sakura.cpu)));
      const per = pairs.map((r) => (sum(r.results.talvu.cpu) / sum(r.results.sakura.cpu)).toFixed(2));
      console.log(`  talvu cpu / sakura cpu: ${cpuRatio.toFixed(2)}x at the median; per round ${per.join(' ')} (target <= ${CPU_TARGET}x)`);
      verdicts.push(`cpu ${cpuRatio <= CPU_TARGET ? 'met' : 'missed'}`);
    }
  }
  const worstPerRound = talvu.map((r) => Math.max(...r.echoes.filter((e) => e.during).map((e) => e.ms), -Infinity));
  const echoOk = talvu.length === rounds.length && worstPerRound.every((w) => w > -Infinity && w < ECHO_TARGET_MS);
  console.log(
    `  worst echo during the flood per round (ms): ${worstPerRound.map((w) => (w === -Infinity ? 'none typed' : Number.isFinite(w) ? w.toFixed(0) : 'never')).join(' ')} (target < ${ECHO_TARGET_MS} ms in every round)`,
  );
  verdicts.push(`echo ${echoOk ? 'met' : 'missed'}`);
  const all = verdicts.every((v) => v.endsWith(' met'));
  console.log(`target ${all ? 'met' : 'missed'}: ${verdicts.join(', ')}`);
}

main().then(
  () => process.exit(0),
  (e) => {
    console.error(e);
    console.log('target missed: the benchmark did not finish');
    process.exit(1);
  },
);
