// A small WebDriver client for the real app: starts WebKitWebDriver on a free port,
// opens a session that launches the talvu binary with --automation, and runs
// scripts in the main window's page.
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, readdirSync, readFileSync, readlinkSync, realpathSync, rmSync } from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

export async function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
    srv.on('error', reject);
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The app and the web engine's helper processes running with this home (not the
// secret service a test may have started there).
export function appProcessesIn(home, binary) {
  const mark = `\0HOME=${home}\0`;
  const pids = [];
  for (const pid of readdirSync('/proc')) {
    if (!/^\d+$/.test(pid)) continue;
    try {
      const exe = readlinkSync(`/proc/${pid}/exe`);
      if (exe !== binary && !exe.includes('/webkit2gtk-4.1/')) continue;
      if (`\0${readFileSync(`/proc/${pid}/environ`, 'latin1')}`.includes(mark)) pids.push(Number(pid));
    } catch {}
  }
  return pids;
}

// The web engine's helper processes outlive the app for a moment and keep writing
// their storage and caches in its home. Waits until they are gone; what is still
// running after `timeoutMs` is ended, and said so, so that no run leaves an app
// behind (nor a test runner waiting on its inherited output pipes).
export async function endAppProcessesIn(home, binary, timeoutMs = 5000) {
  const exe = realpathSync(binary);
  if (await appProcessesEnd(home, exe, timeoutMs)) return;
  for (const signal of ['SIGTERM', 'SIGKILL']) {
    const left = appProcessesIn(home, exe);
    if (left.length === 0) return;
    console.error(`still running after the app was closed, sending ${signal}: ${left.join(' ')}`);
    for (const pid of left) {
      try {
        process.kill(pid, signal);
      } catch {}
    }
    if (await appProcessesEnd(home, exe, 2000)) return;
  }
}

// Waits until no app process runs with this home; false when some still does.
async function appProcessesEnd(home, exe, timeoutMs) {
  for (const end = Date.now() + timeoutMs; Date.now() < end; await sleep(100)) {
    if (appProcessesIn(home, exe).length === 0) return true;
  }
  return appProcessesIn(home, exe).length === 0;
}

export class App {
  // env: extra environment for the app (it inherits the driver's environment).
  static async launch({ binary = process.env.TALVU_BINARY, env = {}, args = [], prepare } = {}) {
    if (!binary) throw new Error('TALVU_BINARY is not set');
    const home = mkdtempSync(path.join(os.tmpdir(), 'talvu-e2e-'));
    mkdirSync(path.join(home, '.config'), { recursive: true });
    if (prepare) prepare(home);
    const port = await freePort();
    const driverEnv = {
      ...process.env,
      HOME: home,
      XDG_CONFIG_HOME: path.join(home, '.config'),
      XDG_DATA_HOME: path.join(home, '.local', 'share'),
      XDG_CACHE_HOME: path.join(home, '.cache'),
      NO_COLOR: '1',
      // The web engine's helper processes outlive the session for a moment; without
      // this the GL driver may still be filling its shader cache in the home folder
      // while it is being removed.
      MESA_SHADER_CACHE_DISABLE: 'true',
      ...env,
    };
    for (const [k, v] of Object.entries(driverEnv)) if (v === null || v === undefined) delete driverEnv[k];
    const driver = spawn('WebKitWebDriver', [`--port=${port}`], { env: driverEnv, stdio: ['ignore', 'pipe', 'pipe'] });
    let driverLog = '';
    driver.stdout.on('data', (d) => (driverLog += d));
    driver.stderr.on('data', (d) => (driverLog += d));
    const app = new App(`http://127.0.0.1:${port}`, driver, home);
    app.appHome = driverEnv.HOME;
    app.binary = binary;
    app.driverLog = () => driverLog;
    for (let i = 0; i < 100; i++) {
      try {
        const r = await fetch(`${app.base}/status`);
        if (r.ok) break;
      } catch {}
      await sleep(100);
    }
    try {
      const res = await app.request('POST', '/session', {
        capabilities: {
          alwaysMatch: {
            browserName: 'talvu',
            'webkitgtk:browserOptions': { binary, args: ['--automation', ...args] },
          },
        },
      });
      app.session = res.sessionId;
    } catch (e) {
      // A session that never started must not leave the driver running.
      await app.close();
      throw e;
    }
    return app;
  }

  constructor(base, driver, home) {
    this.base = base;
    this.driver = driver;
    this.home = home;
  }

  async request(method, url, body) {
    const r = await fetch(this.base + url, {
      method,
      headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = await r.json();
    if (!r.ok) throw new Error(`${method} ${url}: ${JSON.stringify(json.value ?? json)}\n${this.driverLog?.() ?? ''}`);
    return json.value;
  }

  // Runs an async function body in the page; `done` is the last argument.
  async executeAsync(script, args = []) {
    return this.request('POST', `/session/${this.session}/execute/async`, { script, args });
  }

  async execute(script, args = []) {
    return this.request('POST', `/session/${this.session}/execute/sync`, { script, args });
  }

  // Invokes a native command from the page; resolves to {ok, value} or {ok:false, error}.
  async invoke(cmd, args) {
    return this.executeAsync(
      `const done = arguments[arguments.length - 1];
       window.__TALVU__.invoke(arguments[0], arguments[1]).then(
         (value) => done({ ok: true, value }), (error) => done({ ok: false, error }));`,
      [cmd, args ?? {}],
    );
  }

  async navigate(url) {
    return this.request('POST', `/session/${this.session}/url`, { url });
  }

  async waitFor(script, { timeout = 15000 } = {}) {
    const end = Date.now() + timeout;
    let last;
    while (Date.now() < end) {
      last = await this.execute(script);
      if (last) return last;
      await sleep(100);
    }
    throw new Error(`timed out waiting for: ${script} (last: ${JSON.stringify(last)})`);
  }

  async close() {
    try {
      if (this.session) await this.request('DELETE', `/session/${this.session}`);
    } catch {}
    // The driver ends the app after the session; stopped before it has done so, it
    // would leave the app running.
    if (this.session) await appProcessesEnd(this.appHome, realpathSync(this.binary), 5000);
    this.driver.kill('SIGTERM');
    const d = this.driver;
    await new Promise((r) => (d.exitCode !== null || d.signalCode !== null ? r() : d.once('exit', r)));
    await endAppProcessesIn(this.appHome, this.binary);
    try {
      rmSync(this.home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
    } catch {}
  }
}
