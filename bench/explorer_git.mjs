#!/usr/bin/env node
// Two figures of the side panel in the real app:
//  1. opening a folder of 10,000 files in the file tree, from the click until its
//     rows are drawn (the folder's listing read through the bridge included);
//  2. the Source Control panel with 5,000 changed files, from the start of the git
//     status read until the lists are drawn, taken apart into its steps (the read
//     through the bridge, the store's update, the rows reaching the page, the frame
//     that shows them), with the status and the read timed again on their own.
// Prints each run with the load average, the medians, and as its last line whether
// both targets were met.
//
// usage: TALVU_BINARY=build/src/app/talvu xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- node bench/explorer_git.mjs [runs]
import { execFileSync } from 'node:child_process';
import { mkdirSync, renameSync, writeFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import path from 'node:path';

import { makeProfile, present, signIn, startAuthStub } from '../tests/e2e/session.mjs';
import { App } from '../tests/e2e/webdriver.mjs';

const TREE_TARGET_MS = 300;
const GIT_TARGET_MS = 500;
const FOLDER_FILES = 10000;
const CHANGED_FILES = 5000;
const runs = Number(process.argv[2] ?? 3);

const gitIn = (dir, ...args) =>
  execFileSync('git', ['-C', dir, '-c', 'user.name=b', '-c', 'user.email=b@b', ...args], { maxBuffer: 64 << 20 }).toString();
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

function makeProject(home) {
  const dir = path.join(home, 'bench-project');
  for (let r = 0; r < runs; r++) {
    const big = path.join(dir, `big-${r}`);
    mkdirSync(big, { recursive: true });
    for (let i = 0; i < FOLDER_FILES; i++) writeFileSync(path.join(big, `file-${String(i).padStart(5, '0')}.txt`), '');
  }
  const changes = path.join(dir, 'changes');
  mkdirSync(changes);
  for (let i = 0; i < CHANGED_FILES; i++) writeFileSync(path.join(changes, `c-${i}.txt`), 'a\n');
  execFileSync('git', ['init', '-q', '-b', 'main', dir]);
  gitIn(dir, 'add', '-A');
  gitIn(dir, 'commit', '-q', '-m', 'start');
  return dir;
}

// All 5,000 files change at once: a folder of changed copies made beforehand is
// swapped in with two renames, so the watcher reports one batch and the panel
// makes one status read.
function swapChanges(project, home) {
  const live = path.join(project, 'changes');
  const spare = path.join(home, 'spare-changes');
  const parked = path.join(home, 'parked-changes');
  renameSync(live, parked);
  renameSync(spare, live);
  renameSync(parked, spare);
}

function makeSpare(home) {
  const spare = path.join(home, 'spare-changes');
  mkdirSync(spare);
  for (let i = 0; i < CHANGED_FILES; i++) writeFileSync(path.join(spare, `c-${i}.txt`), 'b\n');
}

// The bridge is frozen, so the page's own calls cannot be timed from outside: the
// moment a change event reaches the page stands for the start of the status read
// it triggers, and the listing and status reads are timed again on their own.
// The git panel marks each read's start, its reply's arrival and the store's update
// on the page's timeline; every mark is recorded here as it is made.
const RECORD_EVENTS = `
  if (!window.__benchEvents) {
    window.__benchEvents = [];
    window.__benchMarks = [];
    for (const name of ['fs-changed', 'git-changed']) window.__TALVU__.listen(name, () => window.__benchEvents.push(performance.now()));
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) if (e.name.startsWith('talvu:git-')) window.__benchMarks.push([e.name, e.startTime]);
    }).observe({ type: 'mark' });
  }`;

const timeCall = (app, cmd, args) =>
  app.executeAsync(
    `const done = arguments[arguments.length - 1];
     const t0 = performance.now();
     window.__TALVU__.invoke(arguments[0], arguments[1]).then(() => done(performance.now() - t0), (e) => done(String(e)));`,
    [cmd, args],
  );

// Resolves at the first frame drawn after `ready()` holds, with that frame's time.
const AFTER_DRAWN = `
  const drawn = (ready) => new Promise((resolve) => {
    const check = () => {
      if (!ready()) return false;
      window.__benchSeen = performance.now();
      observer.disconnect();
      requestAnimationFrame(() => requestAnimationFrame(() => resolve(performance.now())));
      return true;
    };
    const observer = new MutationObserver(check);
    observer.observe(document.body, { subtree: true, childList: true, characterData: true });
    check();
  });`;

async function openFolder(app, folder) {
  return app.executeAsync(
    `const done = arguments[arguments.length - 1];
     ${AFTER_DRAWN}
     const folder = arguments[0];
     const row = document.querySelector('[data-testid="tree-item"][data-path="' + folder + '"]');
     const first = folder + '/file-00000.txt';
     const t0 = performance.now();
     const seen = drawn(() => document.querySelector('[data-testid="tree-item"][data-path="' + first + '"]') !== null);
     row.click();
     seen.then((t) => done({ total: t - t0, rows: document.querySelectorAll('[data-testid="tree-item"]').length }));`,
    [folder],
  );
}

// The same read the panel makes, timed in the page: the whole round trip, the size
// of the reply and what reading that much JSON costs the page.
const timeGitRead = (app, project) =>
  app.executeAsync(
    `const done = arguments[arguments.length - 1];
     const t0 = performance.now();
     window.__TALVU__.invoke('get_git_info', { path: arguments[0], connectionId: null }).then((info) => {
       const total = performance.now() - t0;
       const text = JSON.stringify(info);
       const p0 = performance.now();
       JSON.parse(text);
       done({ total, parse: performance.now() - p0, bytes: text.length });
     }, (e) => done({ error: String(e) }));`,
    [project],
  );

// The git status alone, as the app runs it (no optional locks), started from here.
function timeStatus(project) {
  const t0 = performance.now();
  execFileSync('git', ['-C', project, 'status', '--porcelain=v2', '--branch', '--ahead-behind', '-z'], {
    env: { ...process.env, GIT_OPTIONAL_LOCKS: '0' },
    maxBuffer: 64 << 20,
  });
  return performance.now() - t0;
}

async function gitPanelRun(app, project, home) {
  // Watch before the files change, so the first drawing of the full list is seen.
  await app.execute(
    `${AFTER_DRAWN}
     const count = () => document.querySelector('[data-testid="git-list-changes"] [data-testid="git-list-count"]')?.textContent;
     window.__benchEvents.length = 0;
     window.__benchMarks.length = 0;
     window.__benchCommits = [];
     window.__benchListObserver = new MutationObserver(() => window.__benchCommits.push(performance.now()));
     window.__benchListObserver.observe(document.querySelector('[data-testid="git-panel"]'), { subtree: true, childList: true });
     window.__gitDrawn = drawn(() => count() === '${CHANGED_FILES}');`,
  );
  swapChanges(project, home);
  const result = await app.executeAsync(
    `const done = arguments[arguments.length - 1];
     window.__gitDrawn.then((t) => {
       window.__benchListObserver.disconnect();
       const events = window.__benchEvents.filter((e) => e <= t);
       const start = events[events.length - 1];
       const marks = window.__benchMarks.filter(([, at]) => at <= t);
       const last = (name, before) => marks.filter(([n, at]) => n === name && at <= before).pop()?.[1];
       const stored = last('talvu:git-stored', t);
       const reply = last('talvu:git-reply', stored);
       const read = last('talvu:git-read', reply);
       done({
         total: t - start,
         events: events.length,
         reads: marks.filter(([n]) => n === 'talvu:git-read').length,
         wait: read - start,
         read: reply - read,
         store: stored - reply,
         render: window.__benchSeen - stored,
         draw: t - window.__benchSeen,
         commits: new Set(window.__benchCommits.filter((c) => c >= stored && c <= t).map((c) => Math.round(c))).size,
         rows: document.querySelectorAll('[data-testid="git-file"]').length,
       });
     });`,
  );
  result.status = timeStatus(project);
  result.call = await timeGitRead(app, project);
  swapChanges(project, home);
  await app.waitFor(present('[data-testid="git-clean"]'), { timeout: 60000 });
  return result;
}

const stub = await startAuthStub();
// A virtual display has no graphics hardware: with the engine's compositing on, every
// frame that changes anything is composited in software, some hundreds of ms each on a
// busy machine whatever the page drew, and the figures would measure that alone. The
// app's own start script and the end-to-end tests turn it off there as well.
const profile = makeProfile('talvu-bench-explorer-', { LANG: 'en_US.UTF-8', WEBKIT_DISABLE_COMPOSITING_MODE: '1' });
let app;
let met = false;
try {
  const project = makeProject(profile.home);
  makeSpare(profile.home);
  app = await App.launch({ env: profile.env });
  await signIn(app);
  await app.waitFor(present('[data-testid="empty-state"]'));
  await app.execute(`localStorage.setItem('talvu-project-path', arguments[0]); location.reload();`, [project]);
  await app.waitFor(present('[data-testid="activity-bar"]'), { timeout: 30000 });
  await app.execute(RECORD_EVENTS);
  await app.execute(`document.querySelector('[data-testid="activity-files"]').click()`);
  await app.waitFor(present('[data-testid="tree-item"]'), { timeout: 30000 });

  const tree = [];
  for (let r = 0; r < runs; r++) {
    const folder = path.join(project, `big-${r}`);
    const m = await openFolder(app, folder);
    const read = await timeCall(app, 'read_dir', { path: folder, connectionId: null });
    tree.push(m.total);
    console.log(`tree  run ${r + 1}: ${m.total.toFixed(1)} ms from click to ${FOLDER_FILES} files drawn (the listing alone ${read.toFixed(1)} ms; ${m.rows} rows in the page)`);
    await app.execute(`document.querySelector('[data-testid="tree-item"][data-path="' + arguments[0] + '"]').click()`, [folder]);
  }

  await app.execute(`document.querySelector('[data-testid="activity-git"]').click()`);
  await app.waitFor(present('[data-testid="git-clean"]'), { timeout: 30000 });
  const git = [];
  for (let r = 0, tries = 0; r < runs && tries < 2 * runs; tries++) {
    const m = await gitPanelRun(app, project, profile.home);
    // A read already under way when the files changed (one the watcher asked for
    // earlier) can draw the changes before their own event arrives, or start before
    // it: the event marks no start of that read, and the run is made again.
    if (m.events === 0 || m.wait < -5 || (m.store !== null && m.wait === null)) {
      console.log('git   (a read drew the changes before their change event arrived; run again)');
      continue;
    }
    r++;
    git.push(m.total);
    console.log(`git   run ${r}: ${m.total.toFixed(1)} ms from the change event to ${CHANGED_FILES} changes drawn (${m.rows} rows in the page)`);
    // A build whose page marks no reads gives no steps.
    const ms = (x) => (typeof x === 'number' ? x.toFixed(1) : 'n/a');
    console.log(
      `      event to read ${ms(m.wait)} | read to reply ${ms(m.read)} | reply to store ${ms(m.store)} | store to rows in the page ${ms(m.render)} | to drawn ${ms(m.draw)} ms;` +
        ` ${m.events} change events, ${m.reads} reads, ${m.commits} list updates`,
    );
    console.log(
      `      afterwards: get_git_info ${m.call.total.toFixed(1)} ms (reply ${(m.call.bytes / 1024).toFixed(0)} KiB, parsed in ${m.call.parse.toFixed(1)} ms); git status alone ${m.status.toFixed(1)} ms; load ${loadavg()[0].toFixed(2)}`,
    );
  }

  const treeMedian = median(tree);
  const gitMedian = median(git);
  console.log(`tree median ${treeMedian.toFixed(1)} ms (target < ${TREE_TARGET_MS} ms); git panel median ${gitMedian.toFixed(1)} ms (target < ${GIT_TARGET_MS} ms)`);
  met = treeMedian < TREE_TARGET_MS && gitMedian < GIT_TARGET_MS;
} finally {
  await app?.close();
  await stub.stop();
  profile.remove();
}
console.log(met ? 'target met' : 'target NOT met');
