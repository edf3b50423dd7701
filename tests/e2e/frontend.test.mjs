// The real page in the real app: start-up, the sign-in gate against the loopback
// auth stand-in, session restore from the secret store, sign-out (also with the
// service stopped), the Russian chunk, pane isolation, and no content-security
// policy violation on the way.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { DEMO_EMAIL, DEMO_PASSWORD } from '../../tools/auth-stub/server.mjs';
import { click, ELEMENT, find, makeProfile, present, signIn, startAuthStub, submitSignIn, type } from './session.mjs';
import { App } from './webdriver.mjs';

const SESSION_KEY = 'supabase_sb-localhost-auth-token';

const violations = (app) => app.execute('return window.__TALVU_CSP_VIOLATIONS__ || null');

async function hover(app, css) {
  const origin = { [ELEMENT]: await find(app, css) };
  await app.request('POST', `/session/${app.session}/actions`, {
    actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [{ type: 'pointerMove', duration: 0, origin, x: 0, y: 0 }] }],
  });
}

async function signOutThroughMenu(app) {
  await click(app, '[data-testid="profile-button"]');
  await app.waitFor(present('[data-testid="sign-out"]'));
  await click(app, '[data-testid="sign-out"]');
  await app.waitFor(present('[data-testid="auth-screen"]'));
}

describe('front end with the auth stand-in', () => {
  let stub;
  let profile;
  before(async () => {
    stub = await startAuthStub();
    profile = makeProfile('talvu-e2e-front-');
  });
  after(async () => {
    await stub?.stop();
    profile?.remove();
  });

  test('start-up shows main, closes splash and shows the sign-in screen without policy violations', async () => {
    const app = await App.launch({ env: { ...profile.env, LANG: 'en_US.UTF-8' } });
    try {
      await app.waitFor(`return document.documentElement.dataset.ready === 'true'`);
      assert.deepEqual(await app.invoke('plugin:window|get_all_windows'), { ok: true, value: ['main'] });
      assert.deepEqual(await app.invoke('plugin:window|is_visible'), { ok: true, value: true });
      await app.waitFor(present('[data-testid="auth-screen"]'));
      assert.equal(await app.execute(present('[data-testid="title-bar"]')), false);
      // The in-page splash fades from the form and is then taken out of the page.
      await app.waitFor(`return !document.querySelector('[data-testid="splash-overlay"]')`);
      // The fonts come from the embedded assets.
      const fonts = await app.executeAsync(`const done = arguments[0];
        document.fonts.load('16px "Monaspace Neon"').then(() => done(document.fonts.check('16px "Monaspace Neon"')));`);
      assert.equal(fonts, true);

      // A refused sign-in shows the service's message; the fields keep their text.
      await submitSignIn(app, { password: 'wrong password' });
      await app.waitFor(present('[data-testid="auth-error"]'));
      assert.equal(await app.execute(`return document.querySelector('[data-testid="auth-error"]').textContent`), 'Invalid login credentials');
      assert.equal(await app.execute(`return document.querySelector('input[name="email"]').value`), DEMO_EMAIL);

      await app.execute(`document.querySelector('input[name="password"]').select()`);
      await type(app, 'input[name="password"]', DEMO_PASSWORD);
      await click(app, 'button[type="submit"]');
      await app.waitFor(present('[data-testid="main-layout"]'));
      assert.equal(await app.execute(present('[data-testid="title-bar"]')), true);
      // A first run greets with the onboarding wizard; the next start skips it.
      await app.waitFor(present('[data-testid="onboarding"]'));
      assert.deepEqual(await app.invoke('db_set_setting', { key: 'onboardingComplete', value: 'true' }), { ok: true, value: null });

      const stored = await app.invoke('db_get_setting', { key: SESSION_KEY });
      assert.equal(stored.ok, true);
      const session = JSON.parse(stored.value);
      assert.equal(session.user.email, DEMO_EMAIL);
      assert.ok(session.access_token && session.refresh_token && session.expires_at);
      // The session lives in the secret store, never in the settings list.
      const all = await app.invoke('db_get_all_settings');
      assert.equal(all.ok, true);
      assert.equal(Object.keys(all.value).some((k) => k.startsWith('supabase_')), false);

      assert.deepEqual(await violations(app), []);
    } finally {
      await app.close();
    }
  });

  test('a restart restores the session without asking again; sign-out returns to the sign-in screen', async () => {
    const signOutsBefore = stub.stats.signOuts;
    const app = await App.launch({ env: { ...profile.env, LANG: 'en_US.UTF-8' } });
    try {
      await app.waitFor(`return document.documentElement.dataset.ready === 'true'`);
      // Straight to the work area: nobody typed a password.
      await app.waitFor(present('[data-testid="main-layout"]'));

      // A tooltip opens (positioned through element styles, allowed by the policy).
      await hover(app, 'button[aria-label="show mentor"]');
      await app.waitFor(`return document.body.innerText.includes('Talvu Mentor')`);

      // The mode switcher changes the body; the work area comes back.
      await click(app, '[data-mode="home"]');
      await app.waitFor(present('[data-screen="home"]'));
      await click(app, '[data-mode="developer"]');
      await app.waitFor(present('[data-testid="empty-state"]'));

      await signOutThroughMenu(app);
      assert.ok(stub.stats.signOuts > signOutsBefore);
      assert.deepEqual(await app.invoke('db_get_setting', { key: SESSION_KEY }), { ok: true, value: '__removed__' });
      assert.deepEqual(await violations(app), []);
    } finally {
      await app.close();
    }
  });

  test('sign-out with the service stopped still clears the session', async () => {
    const app = await App.launch({ env: { ...profile.env, LANG: 'en_US.UTF-8' } });
    try {
      await app.waitFor(`return document.documentElement.dataset.ready === 'true'`);
      await signIn(app);
      await stub.stop();
      await signOutThroughMenu(app);
      assert.deepEqual(await app.invoke('db_get_setting', { key: SESSION_KEY }), { ok: true, value: '__removed__' });
      assert.deepEqual(await violations(app), []);
    } finally {
      await app.close();
      stub = await startAuthStub();
    }
  });

  test('a failed native call in one pane leaves the others working', async () => {
    const app = await App.launch({ env: { ...profile.env, LANG: 'en_US.UTF-8' } });
    try {
      await app.waitFor(`return document.documentElement.dataset.ready === 'true'`);
      await signIn(app);
      // The next start opens a project whose folder is gone: reading its files fails.
      const missing = path.join(profile.home, 'no-such-project');
      assert.equal((await app.invoke('db_set_setting', { key: 'lastProjectPath', value: missing })).ok, true);
    } finally {
      await app.close();
    }
    const again = await App.launch({ env: { ...profile.env, LANG: 'en_US.UTF-8' } });
    try {
      await again.waitFor(`return document.documentElement.dataset.ready === 'true'`);
      await again.waitFor(present('[data-pane="terminal"]'));
      await again.waitFor(`return document.body.innerText.includes('Failed to load files')`);
      assert.equal(await again.execute(present('[data-testid="title-bar"]')), true);
      assert.equal(await again.execute(present('[data-error-boundary]')), false);
      // The title bar still answers.
      await click(again, '[data-mode="feed"]');
      await again.waitFor(present('[data-screen="feed"]'));
      assert.deepEqual(await violations(again), []);
    } finally {
      await again.close();
    }
  });
});

describe('front end in Russian', () => {
  test('the Russian chunk loads from the embedded assets when the system locale is Russian', async () => {
    const app = await App.launch({ env: { LANG: 'ru_RU.UTF-8', LANGUAGE: null, LC_ALL: null, LC_MESSAGES: null } });
    try {
      await app.waitFor(`return document.documentElement.dataset.ready === 'true'`);
      await app.waitFor(`return document.body.innerText.includes('Войти через GitHub')`);
      // Russian texts live only in their own chunk, which the main script loads
      // from the embedded assets.
      const chunk = await app.executeAsync(`const done = arguments[0];
        (async () => {
          const main = await (await fetch(document.querySelector('script[type="module"]').src)).text();
          const name = (main.match(/ru-[\\w-]+\\.js/) || [])[0];
          const r = await fetch('/assets/' + name);
          const text = await r.text();
          return { name, type: r.headers.get('content-type'), inMain: main.includes('Войти через GitHub'),
                   inChunk: text.includes('Войти через GitHub') };
        })().then(done, (e) => done({ error: String(e) }));`);
      assert.match(chunk.name, /^ru-[\w-]+\.js$/);
      assert.deepEqual({ ...chunk, name: undefined }, { name: undefined, type: 'text/javascript', inMain: false, inChunk: true });
      assert.deepEqual(await violations(app), []);
    } finally {
      await app.close();
    }
  });
});
