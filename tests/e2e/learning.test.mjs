// The learning area against the loopback stand-ins of the hosted services: the
// mentor's streamed answers in the work area, and a lesson from its intro to the
// next lesson.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { click, find, makeGitProject, makeProfile, present, settled, signIn, startAcademyStub, startAuthStub, type } from './session.mjs';
import { App } from './webdriver.mjs';

const dialogSettled = (app) => settled(app, '[data-testid="bug-report-dialog"]');

const count = (css) => `return document.querySelectorAll(${JSON.stringify(css)}).length`;
const texts = (css) => `return [...document.querySelectorAll(${JSON.stringify(css)})].map((e) => e.textContent)`;
const text = (css) => `return document.querySelector(${JSON.stringify(css)})?.textContent ?? null`;

async function ask(app, question) {
  await type(app, '[data-testid="chat-input"]', question);
  const CTRL = '\uE009';
  const ENTER = '\uE007';
  await app.request('POST', `/session/${app.session}/actions`, {
    actions: [
      {
        type: 'key',
        id: 'kbd',
        actions: [
          { type: 'keyDown', value: CTRL },
          { type: 'keyDown', value: ENTER },
          { type: 'keyUp', value: ENTER },
          { type: 'keyUp', value: CTRL },
        ],
      },
    ],
  });
}

// Records every text the streaming answer shows while it grows.
const WATCH_STREAM = `
  window.__streamStates = [];
  const timer = setInterval(() => {
    const el = document.querySelector('[data-testid="chat-message-streaming"] .chat-markdown');
    const t = el ? el.textContent : null;
    if (t && window.__streamStates.at(-1) !== t) window.__streamStates.push(t);
  }, 5);
  window.__stopWatch = () => clearInterval(timer);`;

// The lesson video and its poster come from the service's host and must load.
const cspViolations = (app) => app.execute(`return window.__TALVU_CSP_VIOLATIONS__ || []`);

async function openProject(app, dir) {
  await app.waitFor(present('[data-testid="empty-state"]'));
  await app.execute(`localStorage.setItem('talvu-project-path', arguments[0]); location.reload();`, [dir]);
  await app.waitFor(present('[data-testid="terminal-tab"]'), { timeout: 20000 });
}

describe('learning area with the service stand-ins', () => {
  let auth;
  let academy;
  let profile;
  let project;
  before(async () => {
    auth = await startAuthStub();
    academy = await startAcademyStub({ tokenDelayMs: 80 });
    // The dialog's texts below are the English dictionary's.
    profile = makeProfile('talvu-e2e-learn-', { LANG: 'en_US.UTF-8' });
    project = makeGitProject(profile.home, 'learn-project');
  });
  after(async () => {
    await academy?.stop();
    await auth?.stop();
    profile?.remove();
  });

  test('the mentor answers token by token, keeps history, stops, fails clearly and runs no service HTML', async () => {
    let app = await App.launch({ env: profile.env });
    try {
      await signIn(app);
      await openProject(app, project);
      if (await app.execute(present('button[aria-label="show mentor"]'))) await click(app, 'button[aria-label="show mentor"]');
      await app.waitFor(present('[data-testid="mentor-panel"]'));

      await app.execute(WATCH_STREAM);
      await ask(app, 'Что такое терминал?');
      await app.waitFor(count('[data-testid="chat-message-assistant"]') + ' === 1', { timeout: 20000 });
      const states = await app.execute('window.__stopWatch(); return window.__streamStates');
      assert.ok(states.length >= 3, `the answer grew in steps: ${JSON.stringify(states)}`);
      for (let i = 1; i < states.length; i++) assert.ok(states[i].length >= states[i - 1].length, 'each state extends the last');
      const answer = (await app.execute(texts('[data-testid="chat-message-assistant"]')))[0];
      assert.match(answer, /Хороший вопрос!/);
      assert.ok(await app.execute(present('[data-testid="chat-code-block"] code.language-bash')));
      const chatReq = academy.received.find((r) => r.route === 'POST /api/academy/chat');
      assert.deepEqual(chatReq.body, { message: 'Что такое терминал?', moduleSlug: '__global__', lessonSlug: '__global__' });

      // Stop during a long answer keeps what arrived.
      await ask(app, 'Расскажи подробно [[long:400]]');
      await app.waitFor(`return (document.querySelector('[data-testid="chat-message-streaming"]')?.textContent ?? '').includes('w20')`, { timeout: 20000 });
      await click(app, '[data-testid="chat-stop"]');
      await app.waitFor(count('[data-testid="chat-message-assistant"]') + ' === 2');
      const partial = (await app.execute(texts('[data-testid="chat-message-assistant"]')))[1];
      assert.match(partial, /w20/);
      assert.doesNotMatch(partial, /END/);

      // A service error shows its text; an HTTP failure shows "Error: HTTP 502".
      await ask(app, 'сломайся [[error]]');
      await app.waitFor(`return document.querySelector('[data-testid="chat-error"]')?.textContent === 'Mentor is overloaded, try again'`, { timeout: 20000 });
      await ask(app, 'и так [[http-502]]');
      await app.waitFor(`return document.querySelector('[data-testid="chat-error"]')?.textContent === 'Error: HTTP 502'`, { timeout: 20000 });

      // Raw HTML and script links in an answer stay inert.
      await ask(app, 'покажи [[html]]');
      await app.waitFor(`return [...document.querySelectorAll('[data-testid="chat-message-assistant"]')].some((e) => e.textContent.includes('конец'))`, { timeout: 20000 });
      await new Promise((r) => setTimeout(r, 300));
      assert.equal(await app.execute('return window.__talvuXss ?? null'), null);
      assert.equal(await app.execute(count('[data-testid="chat-messages"] img, [data-testid="chat-messages"] script')), 0);
      assert.equal(await app.execute(`return [...document.querySelectorAll('[data-testid="chat-messages"] a')].some((a) => /^javascript:/i.test(a.getAttribute('href') ?? ''))`), false);
      assert.deepEqual(await cspViolations(app), []);
    } finally {
      await app.close();
    }

    // Both messages of the first exchange are there after a restart.
    app = await App.launch({ env: profile.env });
    try {
      await app.waitFor(present('[data-testid="mentor-panel"]'), { timeout: 20000 });
      await app.waitFor(count('[data-testid="chat-message-user"]') + ' >= 4', { timeout: 15000 });
      const users = await app.execute(texts('[data-testid="chat-message-user"]'));
      assert.equal(users[0], 'Что такое терминал?');
      const assistants = await app.execute(texts('[data-testid="chat-message-assistant"]'));
      assert.match(assistants[0], /Хороший вопрос!/);
    } finally {
      await app.close();
    }
  });

  test('a lesson runs from its intro through the quiz and practice to the next lesson', async () => {
    const app = await App.launch({ env: profile.env });
    try {
      await app.waitFor(present('[data-testid="main-layout"]'), { timeout: 20000 });
      await click(app, 'button[data-mode="home"]');
      await app.waitFor(`return document.querySelector('[data-testid="lesson-title"]')?.textContent === 'Что такое терминал'`, { timeout: 20000 });
      assert.ok(await app.execute(present('[data-testid="lesson-video-poster"], [data-testid="lesson-video"]')));
      const started = academy.received.filter((r) => r.body.action === 'startLesson');
      assert.deepEqual(started.at(-1).body, { action: 'startLesson', moduleSlug: 'terminal-basics', lessonSlug: 'what-is-terminal' });

      await click(app, '[data-testid="lesson-action-continue_learning"]');
      await app.waitFor(count('[data-testid="lesson-term"]') + ' === 2');
      await app.waitFor(present('[data-testid="lesson-action-start_quiz"]'), { timeout: 20000 });
      const mentorReq = academy.received.filter((r) => r.route === 'POST /api/academy/chat').at(-1);
      assert.equal(mentorReq.body.lessonSlug, 'what-is-terminal');
      await click(app, '[data-testid="lesson-action-start_quiz"]');

      // Both answers right: option 2 of the first question, option 1 of the second.
      await app.waitFor(present('[data-testid="quiz-option"]'));
      const options = async () => app.execute(`return [...document.querySelectorAll('[data-testid="lesson-quiz"]')].at(-1).querySelectorAll('[data-testid="quiz-option"]').length`);
      assert.equal(await options(), 3);
      await app.execute(`[...document.querySelectorAll('[data-testid="lesson-quiz"]')].at(-1).querySelectorAll('[data-testid="quiz-option"]')[1].click()`);
      await app.waitFor(`return [...document.querySelectorAll('[data-testid="lesson-quiz"]')].at(-1).textContent.includes('Вопрос 2 из 2')`, { timeout: 5000 });
      await app.execute(`[...document.querySelectorAll('[data-testid="lesson-quiz"]')].at(-1).querySelectorAll('[data-testid="quiz-option"]')[0].click()`);
      await app.waitFor(present('[data-testid="lesson-action-start_artifact"]'), { timeout: 5000 });
      const saved = academy.received.filter((r) => r.body.action === 'saveQuiz').at(-1);
      assert.deepEqual(saved.body, { action: 'saveQuiz', moduleSlug: 'terminal-basics', lessonSlug: 'what-is-terminal', score: 2, total: 2, answers: {} });

      await click(app, '[data-testid="lesson-action-start_artifact"]');
      await type(app, '[data-testid="artifact-answer"]', 'pwd показал папку');
      await click(app, '[data-testid="artifact-submit"]');
      await app.waitFor(present('[data-testid="lesson-action-next_lesson"]'), { timeout: 20000 });
      await click(app, '[data-testid="lesson-action-next_lesson"]');
      await app.waitFor(`return document.querySelector('[data-testid="lesson-title"]')?.textContent === 'Файлы и папки'`, { timeout: 20000 });
      assert.deepEqual(await cspViolations(app), []);
    } finally {
      await app.close();
    }
  });

  test('progress, student projects, feed, leaderboard and a bug report read and write the stand-ins', async () => {
    const app = await App.launch({ env: profile.env });
    const text = (css) => app.execute(`return document.querySelector(${JSON.stringify(css)})?.textContent ?? null`);
    const mode = async (m) => {
      await click(app, `button[data-mode="${m}"]`);
      await app.waitFor(present(`[data-screen="${m}"]`), { timeout: 15000 });
    };
    try {
      await app.waitFor(present('[data-testid="main-layout"]'), { timeout: 20000 });

      await mode('progress');
      await app.waitFor(present('[data-testid="progress-dashboard"]'), { timeout: 15000 });
      assert.equal(await text('[data-testid="progress-level"]'), 'Lv.2');
      assert.equal(await text('[data-testid="progress-xp"]'), '350 XP');
      assert.equal(await text('[data-testid="progress-streak"]'), '✨ 4 дня подряд');
      assert.deepEqual(await app.execute(texts('[data-testid="progress-badge"]')), ['🏅 streak 3', '🏅 first lesson done']);
      auth.tables.profiles[0].xp = 2400;
      await mode('feed');
      await mode('progress');
      await app.waitFor(`return document.querySelector('[data-testid="progress-level"]')?.textContent === 'Lv.5'`, { timeout: 15000 });

      await mode('projects');
      await app.waitFor(present('[data-testid="student-project"]'), { timeout: 15000 });
      assert.deepEqual(await app.execute(texts('[data-testid="student-project-name"]')), ['Идея: трекер привычек', 'Бот для заметок']);
      await app.execute(`[...document.querySelectorAll('[data-testid="student-project"]')].find((e) => e.textContent.includes('Бот для заметок')).click()`);
      await app.waitFor(count('[data-testid="roadmap-item"]') + ' === 2', { timeout: 15000 });
      assert.deepEqual(await app.execute(texts('[data-testid="roadmap-item"]')), ['mvp › storage › sqlite', 'mvp › search']);
      await click(app, '[data-testid="roadmap-item"]');
      await app.waitFor(count('[data-testid="roadmap-item"]') + ' === 1');
      assert.deepEqual(auth.tables.project_roadmap_progress.filter((r) => r.project_id === 'sp-1').map((r) => r.item_id), ['mvp.search']);

      await mode('feed');
      await app.waitFor(count('[data-testid="feed-card"]') + ' === 2', { timeout: 15000 });
      const first = '[data-testid="feed-card"][data-item-id="proj-todo"]';
      await click(app, `${first} [data-testid="feed-like"]`);
      await app.waitFor(`return document.querySelector('${first} [data-testid="feed-like-count"]').textContent === '5'`);
      assert.ok(academy.received.some((r) => r.route === 'POST react proj-todo'));
      await click(app, `${first} [data-testid="feed-comments-toggle"]`);
      await app.waitFor(count(`${first} [data-testid="feed-comment"]`) + ' === 1', { timeout: 15000 });
      await type(app, `${first} [data-testid="feed-comment-input"]`, 'Отличная работа');
      await click(app, `${first} [data-testid="feed-comment-send"]`);
      await app.waitFor(count(`${first} [data-testid="feed-comment"]`) + ' === 2', { timeout: 15000 });
      assert.equal(await text(`${first} [data-testid="feed-comment-count"]`), '2');
      assert.deepEqual(academy.received.find((r) => r.route === 'POST comment proj-todo').body, { content: 'Отличная работа' });
      assert.equal(await text('[data-item-id="proj-weather"] [data-testid="feed-author"]'), 'Студент');

      await mode('leaderboard');
      await app.waitFor(present('[data-testid="leaderboard-my-rank"]'), { timeout: 15000 });
      assert.equal(await text('[data-testid="leaderboard-my-rank"]'), 'Ты #4');
      await click(app, '[data-testid="leaderboard-period-week"]');
      await app.waitFor(`return document.querySelector('[data-testid="leaderboard-my-rank"]')?.textContent === 'Ты #2'`, { timeout: 15000 });
      assert.equal(await text('[data-testid="leaderboard-row"][data-mine="true"] [data-testid="leaderboard-name"]'), 'Demo Learner');

      await click(app, 'button[aria-label="Report a bug"]');
      await dialogSettled(app);
      const dialogText = (css) =>
        app.execute(`return document.querySelector('[data-testid="bug-report-dialog"] ${css}')?.textContent ?? null`);
      const placeholders = () =>
        app.execute(`return ['bug-title', 'bug-description'].map((id) => document.querySelector('[data-testid="' + id + '"]').placeholder)`);
      assert.equal(await dialogText('h2'), 'Feedback');
      assert.equal(await dialogText('h2 + p'), 'Report a bug, suggest an improvement, or share an idea');
      assert.deepEqual(await app.execute(texts('[data-testid^="bug-type-"]')), ['🐛Bug', '✨Improvement', '💡Idea']);
      assert.deepEqual(await placeholders(), [
        'What went wrong?',
        'Describe step by step — what you did, what happened, what you expected.',
      ]);
      assert.equal(await dialogText('[data-testid="bug-submit"]'), 'Submit');
      await click(app, '[data-testid="bug-type-idea"]');
      assert.deepEqual(await placeholders(), ['What is your idea?', 'Tell us about your idea — what problem does it solve?']);
      await type(app, '[data-testid="bug-title"]', '  Тёмная тема для превью  ');
      await type(app, '[data-testid="bug-description"]', 'Хочу переключатель.');
      const release = academy.holdFeedback();
      try {
        await click(app, '[data-testid="bug-submit"]');
        await app.waitFor(`return document.querySelector('[data-testid="bug-submit"]')?.textContent === 'Submitting…'`);
        assert.equal(await app.execute(`return document.querySelector('[data-testid="bug-submit"]').disabled`), true);
      } finally {
        release();
      }
      await app.waitFor(present('[data-testid="bug-report-success"]'), { timeout: 15000 });
      assert.equal(await dialogText('[data-testid="bug-report-success"]'), 'Thank you! We received your feedback.Done');
      const report = academy.received.find((r) => r.route === 'POST /api/feedback').body;
      assert.equal(report.type, 'idea');
      assert.equal(report.title, 'Тёмная тема для превью');
      assert.equal(report.source, 'ide');
      assert.match(report.description, /^Хочу переключатель\.\n\n---\n\*\*App:\*\* Talvu Vesterhal v0\.5\.7\n\*\*OS:\*\* /);
      assert.deepEqual(await cspViolations(app), []);
    } finally {
      await app.close();
    }
  });

  test('with the services down the learning screens show their empty states and the work area keeps working', async () => {
    await academy.stop();
    const app = await App.launch({ env: profile.env });
    try {
      await app.waitFor(present('[data-testid="terminal-tab"]'), { timeout: 20000 });
      // The stored session stays; the hosted database behind progress and projects is gone too.
      await auth.stop();
      await click(app, 'button[data-mode="progress"]');
      await app.waitFor(`return document.querySelector('[data-testid="progress-level"]')?.textContent === 'Lv.1'`, { timeout: 15000 });
      assert.equal(await app.execute(text('[data-testid="progress-xp"]')), '0 XP');
      assert.deepEqual(await app.execute(texts('[data-testid="progress-badge"]')), []);
      await click(app, 'button[data-mode="projects"]');
      await app.waitFor(`return document.querySelector('[data-screen="projects"]')?.textContent.includes('У тебя пока нет проектов')`, { timeout: 15000 });
      await click(app, 'button[data-mode="feed"]');
      await app.waitFor(`return document.querySelector('[data-screen="feed"]')?.textContent.includes('Пока нет проектов')`, { timeout: 15000 });
      await click(app, 'button[data-mode="leaderboard"]');
      await app.waitFor(`return document.querySelector('[data-screen="leaderboard"]')?.textContent.includes('Нет данных')`, { timeout: 15000 });
      await click(app, 'button[aria-label="Report a bug"]');
      await dialogSettled(app);
      await type(app, '[data-testid="bug-title"]', 't');
      await type(app, '[data-testid="bug-description"]', 'd');
      await click(app, '[data-testid="bug-submit"]');
      await app.waitFor(present('[data-testid="bug-report-error"]'), { timeout: 15000 });
      assert.equal(await app.execute(text('[data-testid="bug-report-error"]')), 'Something went wrong. Please try again.');
      assert.equal(await app.execute(`return document.querySelector('[data-testid="bug-title"]').value`), 't');
      await app.request('POST', `/session/${app.session}/actions`, {
        actions: [{ type: 'key', id: 'kbd', actions: [{ type: 'keyDown', value: '\uE00C' }, { type: 'keyUp', value: '\uE00C' }] }],
      });
      await click(app, 'button[data-mode="developer"]');
      await app.waitFor(present('.terminal-view canvas'), { timeout: 15000 });
      const answer = await app.invoke('get_os_locale', {});
      assert.equal(answer.ok, true);
    } finally {
      await app.close();
    }
  });
});
