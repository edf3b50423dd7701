// A new user's first run: the onboarding wizard, then the settings dialog opened
// by its real key, a preference that reaches new terminals and survives a restart,
// and the interface in Russian.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { click, makeGitProject, makeProfile, present, settled, signIn, startAuthStub, type } from './session.mjs';
import { App } from './webdriver.mjs';
import { focusApp, pressKeys } from './xscreen.mjs';

const text = (css) => `return document.querySelector(${JSON.stringify(css)})?.textContent ?? null`;

describe('onboarding and settings', () => {
  let stub;
  let profile;
  let project;
  before(async () => {
    stub = await startAuthStub();
    profile = makeProfile('talvu-e2e-settings-', { SHELL: '/bin/bash', LANG: 'en_US.UTF-8' });
    project = makeGitProject(profile.home, 'first-project');
  });
  after(async () => {
    await stub?.stop();
    profile?.remove();
  });

  test('a fresh home shows onboarding; finishing it opens the project and a restart goes straight to work', async () => {
    let app = await App.launch({ env: profile.env });
    try {
      await signIn(app, { onboarding: 'keep' });
      await app.waitFor(present('[data-testid="onboarding"][data-step="1"]'));
      assert.equal(await app.execute(text('[data-testid="onboarding"] h1')), 'Welcome to Talvu');
      // A project known from before shows as a recent one to pick.
      assert.equal((await app.invoke('db_get_or_create_project', { name: 'first-project', path: project })).ok, true);
      // Judged on the reloaded page, not on the one still showing before it goes.
      await app.execute('window.__beforeReload = true; location.reload()');
      await app.waitFor(
        `return !window.__beforeReload && document.querySelector('[data-testid="onboarding"][data-step="1"]') !== null`,
        { timeout: 15000 },
      );
      await click(app, '[data-testid="onboarding-next"]');
      await app.waitFor(present('[data-testid="onboarding"][data-step="2"]'));
      assert.equal(await app.execute(text('[data-testid="onboarding"] h1')), 'Your AI Tools');
      await app.waitFor(`return document.querySelector('[data-testid="onboarding-shell"]')?.textContent.endsWith('bash')`);
      await click(app, '[data-testid="onboarding-next"]');
      await app.waitFor(present('[data-testid="onboarding"][data-step="3"]'));
      assert.equal(await app.execute(`return document.querySelector('[data-testid="onboarding-next"]').disabled`), true);
      // Back and forward again keeps the choice.
      await click(app, '[data-testid="onboarding-recent"]');
      await click(app, '[data-testid="onboarding-back"]');
      await click(app, '[data-testid="onboarding-next"]');
      await app.waitFor(present('[data-testid="onboarding"][data-step="3"]'));
      assert.equal(await app.execute(`return document.querySelector('[data-testid="onboarding-next"]').disabled`), false);
      await click(app, '[data-testid="onboarding-next"]');
      await app.waitFor(present('[data-testid="terminal-tab"]'), { timeout: 20000 });
      assert.deepEqual(await app.invoke('db_get_setting', { key: 'onboardingComplete' }), { ok: true, value: 'true' });
    } finally {
      await app.close();
    }

    app = await App.launch({ env: profile.env });
    try {
      await app.waitFor(present('[data-testid="terminal-tab"]'), { timeout: 20000 });
      assert.equal(await app.execute(present('[data-testid="onboarding"]')), false);
    } finally {
      await app.close();
    }
  });

  test('the settings dialog opens on its key; the font size reaches a new terminal and survives a restart; Russian texts', async () => {
    let app = await App.launch({ env: profile.env });
    try {
      await app.waitFor(present('[data-testid="terminal-tab"]'), { timeout: 20000 });
      await pressKeys(app, 'ctrl+comma');
      await settled(app, '[data-testid="settings-dialog"]');
      assert.equal(await app.execute(text('[data-testid="settings-dialog"] p')), 'Terminal and interface settings');
      assert.equal(
        await app.execute(`return [...document.querySelectorAll('[data-testid="settings-dialog"] div')].some((e) => e.textContent === 'Applies to new terminals')`),
        true,
      );
      await click(app, '[data-testid="settings-font-16"]');
      await click(app, '[data-testid="settings-word-wrap"]');
      await click(app, '[data-testid="settings-tab-4"]');
      await pressKeys(app, 'Escape');
      await app.waitFor(`return document.querySelector('[data-testid="settings-dialog"]') === null`);
      await click(app, '[data-testid="new-terminal"]');
      await app.waitFor(present('[data-testid="picker-terminal"]'));
      await click(app, '[data-testid="picker-terminal"]');
      await app.waitFor(`return document.querySelectorAll('[data-testid="terminal-tab"]').length === 2`);
      const id = await app.execute(`return [...document.querySelectorAll('[data-testid="terminal-tab"]')].at(-1).dataset.tabId`);
      await app.waitFor(`return window.__TALVU_TERMINALS__.fontSize(${JSON.stringify(id)}) === 16`).catch(async (e) => {
        const seen = await app.execute(`return [${JSON.stringify(id)}, ...[...document.querySelectorAll('[data-testid="terminal-tab"]')].map((t) => t.dataset.tabId)].map((i) => [i, window.__TALVU_TERMINALS__.fontSize(i)])`);
        const stored = await app.invoke('db_get_setting', { key: 'fontSize' });
        throw new Error(`${e.message}; font sizes ${JSON.stringify(seen)}, stored ${JSON.stringify(stored)}`);
      });
      assert.deepEqual(await app.invoke('db_get_setting', { key: 'fontSize' }), { ok: true, value: '16' });
      assert.deepEqual(await app.invoke('db_get_setting', { key: 'wordWrap' }), { ok: true, value: 'true' });
      assert.equal((await app.invoke('db_set_setting', { key: 'locale', value: '"ru"' })).ok, true);
    } finally {
      await app.close();
    }

    app = await App.launch({ env: profile.env });
    try {
      await app.waitFor(present('[data-testid="terminal-tab"]'), { timeout: 20000 });
      await pressKeys(app, 'ctrl+comma');
      await app.waitFor(present('[data-testid="settings-dialog"]'));
      assert.equal(await app.execute(`return document.querySelector('[data-testid="settings-font-16"]').getAttribute('aria-pressed')`), 'true');
      assert.equal(await app.execute(`return document.querySelector('[data-testid="settings-tab-4"]').getAttribute('aria-pressed')`), 'true');
      assert.equal(await app.execute(text('[data-testid="settings-dialog"] h2')), 'Настройки');
    } finally {
      await app.close();
    }
  });

  test('shortcuts pressed as real keys and the command palette', async () => {
    const app = await App.launch({ env: profile.env });
    const terminalHasKeyboard = () =>
      app.waitFor(`return document.activeElement?.closest('.terminal-view[data-active="true"]') != null`);
    try {
      // The two tabs the test before left come back one after another: counting
      // before the last is back would miscount every step below.
      const before = 2;
      await app.waitFor(`return document.querySelectorAll('[data-testid="terminal-tab"]').length === ${before}`, {
        timeout: 20000,
      });
      // Keys a terminal keeps for its program act as shortcuts only outside it.
      await terminalHasKeyboard();
      // The window takes the keyboard first: its focus coming in puts the page's
      // focus back where it was.
      await focusApp(app);
      await app.execute(`document.activeElement?.blur(); document.querySelector('[data-testid="title-bar"]').click()`);
      await pressKeys(app, 'ctrl+t');
      await app.waitFor(`return document.querySelectorAll('[data-testid="terminal-tab"]').length === ${before + 1}`);
      // The new tab's terminal takes the keyboard a frame after it shows: only then
      // can it be taken away again.
      await terminalHasKeyboard();
      await app.execute(`document.activeElement?.blur()`);
      await pressKeys(app, 'ctrl+w');
      await app.waitFor(`return document.querySelectorAll('[data-testid="terminal-tab"]').length === ${before}`);
      await pressKeys(app, 'ctrl+shift+t');
      await app.waitFor(`return document.querySelectorAll('[data-testid="terminal-tab"]').length === ${before + 1}`);
      await pressKeys(app, 'ctrl+1');
      await app.waitFor(`return document.querySelector('[data-testid="terminal-tab"][aria-selected="true"]') === document.querySelector('[data-testid="terminal-tab"]')`);

      const previewShown = () => app.execute(present('[role="separator"][aria-label="preview"]'));
      const shown = await previewShown();
      await terminalHasKeyboard();
      await app.execute(`document.activeElement?.blur()`);
      await pressKeys(app, 'ctrl+backslash');
      await app.waitFor(`return (document.querySelector('[role="separator"][aria-label="preview"]') !== null) === ${!shown}`);

      await pressKeys(app, 'ctrl+k');
      await app.waitFor(present('[data-testid="palette-input"]'));
      // The test before left the interface in Russian: "Settings" is "Настройки".
      await type(app, '[data-testid="palette-input"]', 'наст');
      await app.waitFor(present('[data-testid="palette-settings"]'));
      assert.equal(await app.execute(present('[data-testid="palette-new-terminal"]')), false);
      await pressKeys(app, 'Return');
      await app.waitFor(present('[data-testid="settings-dialog"]'));
      await app.waitFor(`return document.querySelector('[data-testid="palette-input"]') === null`);
      await pressKeys(app, 'Escape');
      await app.waitFor(`return document.querySelector('[data-testid="settings-dialog"]') === null`);
      await pressKeys(app, 'ctrl+comma');
      await app.waitFor(present('[data-testid="settings-dialog"]'));
      await new Promise((r) => setTimeout(r, 300));
      assert.equal(await app.execute(present('[data-testid="settings-dialog"]')), true, 'one press opens the dialog once');
    } finally {
      await app.close();
    }
  });
});
