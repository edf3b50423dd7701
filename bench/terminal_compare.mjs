#!/usr/bin/env node
// A flood of output in three terminals, side by side: how long `seq 1 N` takes to
// finish in a Talvu terminal tab, in xterm and in gnome-terminal (VTE). The shell
// in each terminal times the command itself; the child blocks on its pseudo-
// terminal whenever the terminal falls behind, so the time is how long the
// terminal took to take in the output. Then, in Talvu, keystrokes sent while the
// output pours in, and how long until their echo shows in the tab's emulator.
//
// usage: bench/terminal_compare.sh [lines]   (TALVU_ONLY=1: the Talvu tab alone)
//    or: TALVU_BINARY=... xvfb-run -a dbus-run-session -- node bench/terminal_compare.mjs [lines]
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { makeGitProject, makeProfile, present, signIn, startAuthStub } from '../tests/e2e/session.mjs';
import { App } from '../tests/e2e/webdriver.mjs';

const ROOT = path.dirname(path.dirname(fileURLToPath(import.meta.url)));
const LINES = Number(process.argv[2] ?? 2000000);
const RATIO_TARGET = 1.5;
const ECHO_TARGET_MS = 100;
const RUN_TIMEOUT_MS = 300000;
const PROMPT_RE = 'bench-project[#$]';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function talvuBinary() {
  if (process.env.TALVU_BINARY) return process.env.TALVU_BINARY;
  for (const b of ['build/src/app/talvu', 'build-test/src/app/talvu']) {
    const p = path.join(ROOT, b);
    if (existsSync(p)) return p;
  }
  throw new Error('no talvu binary: set TALVU_BINARY');
}

// The command each terminal runs: it writes its own duration, in nanoseconds.
const timedCommand = (file) =>
  `start=$(date +%s%N); seq 1 ${LINES}; end=$(date +%s%N); echo $((end-start)) > ${file}`;

async function waitForFile(file, what) {
  const end = Date.now() + RUN_TIMEOUT_MS;
  while (Date.now() < end) {
    if (existsSync(file)) {
      const text = readFileSync(file, 'utf8').trim();
      if (text) return Number(text) / 1e9;
    }
    await sleep(20);
  }
  throw new Error(`${what}: no result in ${RUN_TIMEOUT_MS / 1000} s`);
}

// The shell is back at its prompt: the last line of the buffer is a prompt (the
// earlier ones have scrolled out of the scrollback by then).
const waitForPrompt = (app, id) =>
  app.waitFor(
    `const t = window.__TALVU_TERMINALS__?.text(${JSON.stringify(id)}, 50) ?? '';
     return new RegExp(${JSON.stringify(PROMPT_RE + ' *$')}).test(t);`,
    { timeout: 60000 },
  );

// In the page: one keystroke into the tab's terminal, then how long until its echo
// (seq prints only digits) has been taken into the tab's emulator. Watched on the
// output as the emulator takes it in: in a flood, one write scrolls thousands of
// lines, so the echo may be gone from the buffer before anyone could look at it.
async function echoLatency(app, id, key) {
  return app.executeAsync(
    `const [id, key, limit, done] = arguments;
     let stop = () => {};
     const start = performance.now();
     const timer = setTimeout(() => { stop(); done({ ms: performance.now() - start, seen: false }); }, limit);
     stop = window.__TALVU_TERMINALS__.taken(id, (piece) => {
       if (!piece.includes(key)) return;
       const ms = performance.now() - start;
       stop();
       clearTimeout(timer);
       done({ ms, seen: true });
     });
     window.__TALVU__.invoke('write_to_pty', { id, data: key }).catch(() => {});`,
    [id, key, 60000],
  );
}

async function runTalvu() {
  const stub = await startAuthStub();
  const profile = makeProfile('talvu-bench-term-', { SHELL: '/bin/bash', LANG: 'C.UTF-8' });
  const project = makeGitProject(profile.home, 'bench-project');
  let app;
  try {
    app = await App.launch({ binary: talvuBinary(), env: profile.env });
    // An echo stuck behind the output may take longer than the driver's default.
    await app.request('POST', `/session/${app.session}/timeouts`, { script: 120000 });
    await signIn(app, { timeout: 20000 });
    await app.waitFor(present('[data-testid="empty-state"]'), { timeout: 20000 });
    await app.execute(`localStorage.setItem('talvu-project-path', arguments[0]); location.reload();`, [project]);
    await app.waitFor(present('[data-testid="terminal-tab"]'), { timeout: 20000 });
    const id = await app.execute(
      `return document.querySelector('[data-testid="terminal-tab"][aria-selected="true"]')?.dataset.tabId ?? null`,
    );
    await waitForPrompt(app, id);
    const size = await app.execute(`return window.__TALVU_TERMINALS__.size(arguments[0])`, [id]);
    const run = async (name) => {
      const file = path.join(profile.home, `${name}.ns`);
      const w = await app.invoke('write_to_pty', { id, data: `sh -c '${timedCommand(file)}'\n` });
      if (!w.ok) throw new Error(`write_to_pty: ${JSON.stringify(w.error)}`);
      return { file };
    };

    // Throughput: nothing reads the page while the output pours in.
    const sent = performance.now();
    const plain = await run('talvu-plain');
    const seconds = await waitForFile(plain.file, 'talvu');
    // The shell may be done before the page has drawn all of it: also the time
    // until the emulator shows the last number and the prompt after it.
    await app.waitFor(
      `const t = window.__TALVU_TERMINALS__?.text(${JSON.stringify(id)}, 50) ?? '';
       return new RegExp(${JSON.stringify(`^${LINES}$[\\s\\S]*${PROMPT_RE} *$`)}, 'm').test(t);`,
      { timeout: RUN_TIMEOUT_MS },
    );
    const secondsShown = (performance.now() - sent) / 1000;

    // Echo: keystrokes while the output pours in, each once the last one showed.
    const withKeys = await run('talvu-keys');
    await sleep(500);
    const echoes = [];
    for (const key of ['Q', 'W', 'E', 'R', 'T']) {
      if (existsSync(withKeys.file)) break;
      // Sent while seq was still writing: the shell's file is not there yet.
      const during = !existsSync(withKeys.file);
      const e = await echoLatency(app, id, key);
      echoes.push({ ...e, during });
      await sleep(200);
    }
    const secondsWithKeys = await waitForFile(withKeys.file, 'talvu with keystrokes');
    // The keys wait in the shell's input line: clear it.
    await app.invoke('write_to_pty', { id, data: '\x15' });
    return { seconds, secondsShown, secondsWithKeys, echoes, size };
  } finally {
    await app?.close();
    await stub.stop();
    // The keyring daemon and the web engine's helpers may still write here.
    try {
      profile.remove();
    } catch {}
  }
}

async function runExternal(name, argv) {
  const dir = mkdtempSync(path.join(os.tmpdir(), `talvu-bench-${name}-`));
  const file = path.join(dir, 'run.ns');
  const [cmd, ...args] = argv(`${timedCommand(file)}`);
  const child = spawn(cmd, args, {
    env: { ...process.env, LANG: 'C.UTF-8', HOME: process.env.HOME },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d));
  const exited = new Promise((r) => child.once('exit', (code) => r(code)));
  try {
    const seconds = await Promise.race([
      waitForFile(file, name),
      exited.then(async (code) => {
        await sleep(200);
        if (existsSync(file)) return waitForFile(file, name);
        throw new Error(`${name} exited (${code}) without a result\n${stderr}`);
      }),
    ]);
    return { seconds };
  } finally {
    if (child.exitCode === null) child.kill('SIGTERM');
    rmSync(dir, { recursive: true, force: true });
  }
}

const fmt = (s) => (s === undefined ? '   -   ' : s.toFixed(2).padStart(7));

async function main() {
  console.log(`seq 1 ${LINES} in each terminal (seconds, lower is better)`);
  const talvu = await runTalvu();
  const [cols, rows] = talvu.size ?? [80, 24];
  const sh = (c) => ['sh', '-c', c];
  const results = { talvu };
  const failures = [];
  // TALVU_ONLY=1 leaves the other terminals out (while tuning).
  for (const [name, argv] of process.env.TALVU_ONLY ? [] : [
    ['xterm', (c) => ['xterm', '-geometry', `${cols}x${rows}`, '-e', ...sh(c)]],
    ['gnome-terminal', (c) => ['gnome-terminal', '--wait', `--geometry=${cols}x${rows}`, '--', ...sh(c)]],
  ]) {
    try {
      results[name] = await runExternal(name, argv);
    } catch (e) {
      failures.push(`${name}: ${e.message}`);
    }
  }

  const t = talvu.seconds;
  const x = results.xterm?.seconds;
  const v = results['gnome-terminal']?.seconds;
  console.log(`grid ${cols}x${rows} in every terminal\n`);
  console.log('terminal          seconds');
  console.log(`talvu             ${fmt(t)}`);
  console.log(`talvu (all drawn) ${fmt(talvu.secondsShown)}`);
  console.log(`talvu (typing)    ${fmt(talvu.secondsWithKeys)}`);
  console.log(`xterm             ${fmt(x)}`);
  console.log(`gnome-terminal    ${fmt(v)}\n`);
  if (x) console.log(`talvu / xterm            ${(t / x).toFixed(2)}x`);
  if (v) console.log(`talvu / gnome-terminal   ${(t / v).toFixed(2)}x  (target <= ${RATIO_TARGET}x: ${t / v <= RATIO_TARGET ? 'met' : 'missed'})`);
  if (v) console.log(`talvu all drawn / gnome  ${(talvu.secondsShown / v).toFixed(2)}x`);
  console.log('');
  if (talvu.echoes.length === 0) console.log('echo latency: no keystroke landed during the output');
  for (const e of talvu.echoes) {
    const ms = e.seen ? `${e.ms.toFixed(0)} ms` : `not seen in ${e.ms.toFixed(0)} ms`;
    console.log(`echo of a keystroke during the output: ${ms}${e.during ? '' : ' (sent after seq ended)'}`);
  }
  const worst = Math.max(...talvu.echoes.map((e) => (e.seen ? e.ms : Infinity)));
  if (talvu.echoes.length) console.log(`worst echo ${Number.isFinite(worst) ? worst.toFixed(0) + ' ms' : 'not seen'} (target <= ${ECHO_TARGET_MS} ms: ${worst <= ECHO_TARGET_MS ? 'met' : 'missed'})`);
  for (const f of failures) console.log(`\nnot measured: ${f}`);
}

main().then(
  () => process.exit(0),
  (e) => {
    console.error(e);
    process.exit(1);
  },
);
