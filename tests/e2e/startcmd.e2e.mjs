// The start command on a machine without a display runs the app through
// scripts/run-headless.sh: a virtual display, a private session bus and a keyring of
// its own, unlocked for the session. The demo sign-in keeps its session there
// without asking for a keyring password, and the next start finds it again.
import assert from 'node:assert/strict';
import { chmodSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, test } from 'node:test';

import { makeProfile, present, signIn, startAuthStub } from './session.mjs';
import { App, endAppProcessesIn } from './webdriver.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

describe('the start command without a display', () => {
  let stub;
  let profile;
  let launcher;
  before(async () => {
    stub = await startAuthStub();
    profile = makeProfile('talvu-e2e-start-', { LANG: 'en_US.UTF-8' });
    // What the start command runs, with the program under test.
    launcher = path.join(profile.home, 'talvu-headless');
    writeFileSync(
      launcher,
      `#!/bin/sh\nexec ${JSON.stringify(path.join(root, 'scripts/run-headless.sh'))} ${JSON.stringify(process.env.TALVU_BINARY)} "$@"\n`,
    );
    chmodSync(launcher, 0o755);
  });
  after(async () => {
    await stub?.stop();
    profile?.remove();
  });

  async function start() {
    // The launcher's own display, bus and keyring: none of the test's.
    const env = { ...profile.env, DISPLAY: null, DBUS_SESSION_BUS_ADDRESS: null };
    return App.launch({ binary: launcher, env });
  }
  async function stop(app) {
    await app.close();
    await endAppProcessesIn(app.appHome, process.env.TALVU_BINARY);
  }

  test('the demo sign-in is kept in the session keyring without a prompt, and the next start finds it', async () => {
    let app = await start();
    try {
      await signIn(app, { timeout: 30000 });
      assert.equal(await app.execute(present('[data-testid="auth-screen"]')), false);
    } finally {
      await stop(app);
    }
    const keyrings = path.join(profile.env.XDG_DATA_HOME, 'com.talvu.ide', 'session-keyring');
    assert.equal(statSync(keyrings).mode & 0o777, 0o700, 'the keyring folder is the user\'s alone');
    assert.ok(readdirSync(path.join(keyrings, 'keyrings')).some((f) => f.endsWith('.keyring')), 'a keyring file was written');

    app = await start();
    try {
      await app.waitFor(present('[data-testid="main-layout"]'), { timeout: 30000 });
    } finally {
      await stop(app);
    }
  });
});
