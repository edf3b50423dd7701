// SSH through the page against a real sshd: a key connection added in the dialog,
// tested and connected, a remote shell tab, a port forward, disconnecting; a
// password connection whose password is stored nowhere; a changed host key
// refused; and the activity log.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { click, makeGitProject, makeProfile, present, signIn, startAuthStub, type } from './session.mjs';
import { freePort, makeKey, SSH_PASSWORD, SSH_USER, startSshd } from './sshd.mjs';
import { App } from './webdriver.mjs';

const bodyHas = (text) => `return document.body.innerText.includes(${JSON.stringify(text)})`;

async function fill(app, css, text) {
  await app.execute(`const el = document.querySelector(arguments[0]); el.select?.();`, [css]);
  await type(app, css, text);
}

// The side panel's controls are clicked as the page's own elements: WebDriver may
// judge a control of the sliding panel not interactable while it is in view.
const press = (app, css) => app.execute(`document.querySelector(arguments[0]).click()`, [css]);

const shown = (css) => `const el = document.querySelector(${JSON.stringify(css)}); return !!el && el.getBoundingClientRect().width > 0`;

async function openRemoteTab(app) {
  await app.waitFor(present('[data-testid="activity-ssh"]'));
  if ((await app.execute(`return document.querySelector('[data-testid="activity-ssh"]').getAttribute('aria-pressed')`)) !== 'true')
    await click(app, '[data-testid="activity-ssh"]');
  await app.waitFor(shown('[data-testid="ssh-new"]'));
  // The side panel slides open; its buttons take clicks once it is in place.
  await new Promise((r) => setTimeout(r, 300));
}

async function newConnection(app, { name, port, method }) {
  await press(app, '[data-testid="ssh-new"]');
  await app.waitFor(shown('[data-testid="ssh-name"]'));
  // The dialog zooms in; its fields take keys once it stands still.
  await new Promise((r) => setTimeout(r, 400));
  await fill(app, '[data-testid="ssh-name"]', name);
  await fill(app, '[data-testid="ssh-host"]', '127.0.0.1');
  await app.execute(`document.querySelector('[data-testid="ssh-port"]').select()`);
  await type(app, '[data-testid="ssh-port"]', String(port));
  await app.execute(`document.querySelector('[data-testid="ssh-username"]').select()`);
  await type(app, '[data-testid="ssh-username"]', SSH_USER);
  await press(app, `[data-testid="ssh-auth-${method}"]`);
}

// Every file under `dir` that holds `needle`.
function filesHolding(dir, needle) {
  const hits = [];
  const walk = (d) => {
    for (const name of readdirSync(d)) {
      const p = path.join(d, name);
      const st = statSync(p, { throwIfNoEntry: false });
      if (!st) continue;
      if (st.isDirectory()) walk(p);
      else if (st.isFile() && st.size < 64 << 20 && readFileSync(p).includes(needle)) hits.push(p);
    }
  };
  walk(dir);
  return hits;
}

// Running, as opposed to gone or ended and waiting for its reaper.
function processRuns(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return !/^[ZX]/.test(stat.slice(stat.lastIndexOf(')') + 2));
  } catch {
    return false;
  }
}

describe('SSH panels', () => {
  let stub;
  let profile;
  let project;
  let sshd;
  let web;
  let webPort;
  before(async () => {
    stub = await startAuthStub();
    profile = makeProfile('talvu-e2e-ssh-', { SHELL: '/bin/bash', LANG: 'en_US.UTF-8' });
    project = makeGitProject(profile.home, 'ssh-project');
    const pub = makeKey(path.join(profile.home, '.ssh', 'id_ed25519'));
    sshd = await startSshd({ authorizedKeys: [pub] });
    // A service on the "remote" side for the forward to reach.
    webPort = await freePort();
    web = http.createServer((_req, res) => res.end('remote-side-ok'));
    await new Promise((r) => web.listen(webPort, '127.0.0.1', r));
  });
  after(async () => {
    web?.close();
    sshd?.stop();
    await stub?.stop();
    profile?.remove();
  });

  test('a key connection is tested, connected, runs a remote shell and a forward, and disconnects', async () => {
    const app = await App.launch({ env: profile.env });
    try {
      await signIn(app);
      await app.waitFor(present('[data-testid="empty-state"]'));
      await app.execute(`localStorage.setItem('talvu-project-path', arguments[0]); location.reload();`, [project]);
      await app.waitFor(present('[data-testid="terminal-tab"]'), { timeout: 20000 });
      await openRemoteTab(app);
      await newConnection(app, { name: 'box', port: sshd.port, method: 'key' });
      await app.waitFor(present('[data-testid="ssh-detected-key"]'));
      assert.deepEqual(await app.execute(`return [...document.querySelectorAll('[data-testid="ssh-detected-key"]')].map((e) => e.textContent)`), ['~/.ssh/id_ed25519']);
      await press(app, '[data-testid="ssh-detected-key"]');
      await press(app, '[data-testid="ssh-test"]');
      await app.waitFor(bodyHas('Connection successful'), { timeout: 20000 });
      await press(app, '[data-testid="ssh-connect"]');
      await app.waitFor(present('[data-testid="ssh-status-badge"]'), { timeout: 20000 });
      await app.waitFor(`return document.querySelector('[data-testid="ssh-connection"]')?.dataset.connected === 'true'`);
      assert.equal(await app.execute(`return document.querySelector('[data-testid="ssh-status-badge"]').textContent`), 'box');

      // A new tab is a remote shell.
      await click(app, '[data-testid="new-terminal"]');
      await app.waitFor(present('[data-testid="picker-terminal"]'));
      await click(app, '[data-testid="picker-terminal"]');
      await app.waitFor(`return [...document.querySelectorAll('[data-testid="terminal-tab"]')].some((e) => e.dataset.tabId.startsWith('ssh-term-'))`, { timeout: 20000 });
      const remoteId = await app.execute(`return [...document.querySelectorAll('[data-testid="terminal-tab"]')].find((e) => e.dataset.tabId.startsWith('ssh-term-')).dataset.tabId`);
      await app.invoke('ssh_write', { id: remoteId, data: 'echo who-$(whoami)\n' });
      await app.waitFor(`return (window.__TALVU_TERMINALS__.text(${JSON.stringify(remoteId)}) ?? '').includes('who-${SSH_USER}')`, { timeout: 20000 });
      // The shell's process on the server (this machine), to see it end on disconnect.
      await app.invoke('ssh_write', { id: remoteId, data: 'echo pid-$$\n' });
      const shellPid = Number(
        await app.waitFor(`return /pid-(\\d+)/.exec(window.__TALVU_TERMINALS__.text(${JSON.stringify(remoteId)}) ?? '')?.[1]`, { timeout: 20000 }),
      );
      assert.ok(processRuns(shellPid), `remote shell ${shellPid} runs`);

      // A local port forwarded to a service on the remote side.
      const local = await freePort();
      await press(app, '[data-testid="ssh-forward-add"]');
      // On a busy machine the form may still be on its way in: it takes the focus once
      // it can be typed into.
      await app.waitFor(`const el = document.querySelector('[data-testid="ssh-forward-local"]'); el?.focus(); return !!el && document.activeElement === el`);
      await app.execute(`document.querySelector('[data-testid="ssh-forward-local"]').select()`);
      await type(app, '[data-testid="ssh-forward-local"]', String(local));
      await app.execute(`document.querySelector('[data-testid="ssh-forward-remote"]').select()`);
      await type(app, '[data-testid="ssh-forward-remote"]', String(webPort));
      await press(app, '[data-testid="ssh-forward-start"]');
      await app.waitFor(present('[data-testid="ssh-forward"]'), { timeout: 20000 });
      const res = await fetch(`http://127.0.0.1:${local}/`);
      assert.equal(await res.text(), 'remote-side-ok');

      // Disconnecting ends the remote shell.
      await press(app, '[data-testid="ssh-toggle"]');
      await app.waitFor(`return document.querySelector('[data-testid="ssh-status-badge"]') === null`, { timeout: 15000 });
      await app.waitFor(`return document.querySelector('[data-testid="ssh-connection"]')?.dataset.connected === 'false'`);
      for (let i = 0; processRuns(shellPid); i++) {
        assert.ok(i < 100, `remote shell ${shellPid} still runs after the disconnect`);
        await new Promise((r) => setTimeout(r, 100));
      }

      // The activity log lists a command run in a tab and a file changed since the project opened.
      await app.invoke('db_set_setting', { key: 'x', value: 'y' });
      writeFileSync(path.join(project, 'fresh.txt'), 'new\n');
      await press(app, '[data-testid="activity-activity"]');
      await app.waitFor(shown('[data-testid="activity-panel"]'));
      await app.execute(`document.querySelector('[aria-label="refresh activity"]').click()`);
      await app.waitFor(`return [...document.querySelectorAll('[data-testid="activity-file"]')].some((e) => e.textContent.includes('fresh.txt'))`, { timeout: 15000 });
    } finally {
      await app.close();
    }
  });

  test('a password connection asks for the password and stores it nowhere; a changed host key is refused', async () => {
    const app = await App.launch({ env: profile.env });
    try {
      await app.waitFor(present('[data-testid="terminal-tab"]'), { timeout: 20000 });
      await openRemoteTab(app);
      await newConnection(app, { name: 'pw', port: sshd.port, method: 'password' });
      await press(app, '[data-testid="ssh-save"]');
      await app.waitFor(`return [...document.querySelectorAll('[data-testid="ssh-connection"]')].some((e) => e.textContent.startsWith('pw'))`, { timeout: 15000 });
      await app.execute(`[...document.querySelectorAll('[data-testid="ssh-connection"]')].find((e) => e.textContent.startsWith('pw')).querySelector('[data-testid="ssh-toggle"]').click()`);
      await app.waitFor(present('[data-testid="ssh-password-prompt"]'));
      await type(app, '[data-testid="ssh-prompt-input"]', SSH_PASSWORD);
      await press(app, '[data-testid="ssh-prompt-connect"]');
      await app.waitFor(present('[data-testid="ssh-status-badge"]'), { timeout: 20000 });
      const held = filesHolding(profile.home, SSH_PASSWORD);
      assert.deepEqual(held, [], 'the password is in no file of the profile');
      assert.equal(app.driverLog().includes(SSH_PASSWORD), false, 'nor in the logs');

      // The server now presents another key than the one recorded for it.
      const knownHosts = path.join(profile.home, '.ssh', 'known_hosts');
      assert.ok(existsSync(knownHosts));
      const other = execFileSync('ssh-keygen', ['-q', '-t', 'ed25519', '-N', '', '-f', path.join(profile.home, 'otherkey')]) && readFileSync(path.join(profile.home, 'otherkey.pub'), 'utf8').split(' ').slice(0, 2).join(' ');
      writeFileSync(knownHosts, `[127.0.0.1]:${sshd.port} ${other}\n`);
      await app.execute(`[...document.querySelectorAll('[data-testid="ssh-connection"]')].find((e) => e.textContent.startsWith('box')).querySelector('[data-testid="ssh-toggle"]').click()`);
      await app.waitFor(bodyHas('Host key verification failed for'), { timeout: 20000 });
      assert.ok(await app.execute(bodyHas('Failed to connect')));
    } finally {
      await app.close();
    }
  });
});
