import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { LessonContent } from './lib/lessonApi';
import { LessonConversation } from './lib/lessonChat';

const lesson = (extra: Partial<LessonContent> = {}): LessonContent => ({
  title: 'Терминал',
  number: '1',
  slug: 'term',
  moduleSlug: 'basics',
  goal: 'Понять терминал',
  videoUrl: 'http://localhost/v.mp4',
  explanation: [
    { type: 'text', value: 'skip' },
    { type: 'term', value: { term: 'Оболочка', definition: 'читает команды' } },
  ],
  quiz: [
    { question: 'q1', options: ['a', 'b'], correctIndex: 0 },
    { question: 'q2', options: ['a', 'b'], correctIndex: 1 },
    { question: 'q3', options: ['a', 'b'], correctIndex: 1 },
  ],
  artifacts: [{ slug: 't', title: 'Task', description: 'd', type: 'text' }],
  ...extra,
});

interface Served {
  next?: unknown;
  lesson?: LessonContent;
  quizResult?: { score: number; total: number } | null;
  chat?: string[];
}

function serve(served: Served) {
  const requests: Array<{ method: string; path: string; body: unknown }> = [];
  const fetchMock = vi.fn(async (url: string, init: RequestInit = {}) => {
    const u = new URL(url);
    const body = init.body ? JSON.parse(String(init.body)) : undefined;
    requests.push({ method: init.method ?? 'GET', path: u.pathname + u.search, body });
    const json = (v: unknown) => new Response(JSON.stringify(v), { status: 200 });
    if (u.pathname.endsWith('/mobile-lesson/next'))
      return json(served.next ?? { next: { moduleSlug: 'basics', lessonSlug: 'term', title: 'T', number: '1' }, allComplete: false });
    if (u.pathname.endsWith('/mobile-lesson')) return json({ lesson: served.lesson ?? lesson(), state: null, quizResult: served.quizResult ?? null });
    if (u.pathname.endsWith('/actions')) return json({ ok: true });
    if (u.pathname.endsWith('/chat'))
      return new Response((served.chat ?? ['data: {"text":"Ответ"}\n\n', 'data: {"done":true}\n\n']).join(''), { status: 200 });
    return new Response('nope', { status: 404 });
  });
  vi.stubGlobal('fetch', fetchMock);
  return requests;
}

const texts = (c: LessonConversation) => c.getState().messages.map((m) => `${m.role}:${m.content}`);

describe('lesson conversation', () => {
  let chat: LessonConversation;
  beforeEach(() => {
    chat = new LessonConversation();
  });
  afterEach(() => {
    chat.dispose();
    vi.unstubAllGlobals();
    vi.useRealTimers();
  });

  it('loads the next lesson with its intro and reports the start', async () => {
    const requests = serve({});
    await chat.start('tok');
    expect(texts(chat)).toEqual([
      'system:**УРОК 1**\n\nТерминал',
      'assistant:Посмотри видео-урок:',
      'assistant:Привет! Сегодня разберём тему **«Терминал»**. Это урок 1 — поехали!',
      'assistant:**ЦЕЛЬ**\n\nПонять терминал',
    ]);
    expect(chat.getState().messages[1].widget).toEqual({ kind: 'video', url: 'http://localhost/v.mp4', thumbnail: undefined });
    expect(chat.getState().messages[3].actions?.map((a) => a.value)).toEqual(['continue_learning', 'explain_simpler']);
    expect(requests.map((r) => `${r.method} ${r.path}`)).toEqual([
      'GET /api/academy/mobile-lesson/next',
      'GET /api/academy/mobile-lesson?moduleSlug=basics&lessonSlug=term',
      'POST /api/academy/mobile-lesson/actions',
    ]);
    expect(JSON.stringify(requests[2].body)).toBe('{"action":"startLesson","moduleSlug":"basics","lessonSlug":"term"}');
    expect(chat.getState().loading).toBe(false);
  });

  it('shows all lessons done when the service says so', async () => {
    serve({ next: { next: null, allComplete: true } });
    await chat.start('tok');
    expect(chat.getState().allComplete).toBe(true);
  });

  it('without a token it stays loading', async () => {
    const requests = serve({});
    await chat.start(null);
    expect(chat.getState().loading).toBe(true);
    expect(requests).toEqual([]);
  });

  it('"continue" shows the terms, asks the mentor in the lesson context and then offers the quiz', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout'] });
    const requests = serve({});
    await chat.start('tok');
    await chat.act('continue_learning');
    const chatRequest = requests.find((r) => r.path === '/api/academy/chat');
    expect(chatRequest?.body).toEqual({
      message: 'Объясни мне основные концепции этого урока простым языком.',
      moduleSlug: 'basics',
      lessonSlug: 'term',
    });
    expect(texts(chat).slice(4)).toEqual(['user:Понял, продолжай!', 'assistant:', 'assistant:Ответ']);
    expect(chat.getState().messages[5].widget).toMatchObject({ kind: 'term', term: 'Оболочка' });
    vi.advanceTimersByTime(800);
    expect(texts(chat).at(-1)).toBe('assistant:Готов проверить знания?');
    expect(chat.getState().messages.at(-1)?.actions?.[0].value).toBe('start_quiz');
  });

  it.each([
    ['2 of 3 is not passed and offers a retry', 2, lesson(), '**2/3** — неплохо, но нужно 100%. Попробуй ещё раз!', 'start_quiz'],
    ['a pass with a required task offers practice', 3, lesson(), 'Отлично! **3/3** — ты всё знаешь! 🎉', 'start_artifact'],
    [
      'a pass with only optional tasks offers the next lesson',
      3,
      lesson({ artifacts: [{ slug: 'o', title: 'O', description: '', type: 'text', optional: true }] }),
      'Отлично! **3/3** — ты всё знаешь! 🎉',
      'next_lesson',
    ],
  ])('quiz: %s', async (_name, score, served, message, next) => {
    const requests = serve({ lesson: served });
    await chat.start('tok');
    chat.presentQuiz();
    expect(chat.getState().phase).toBe('quiz');
    chat.quizFinished(score, 3);
    await Promise.resolve();
    const last = chat.getState().messages.at(-1);
    expect(last?.content).toBe(message);
    expect(last?.actions?.[0].value).toBe(next);
    const save = requests.find((r) => (r.body as { action?: string } | undefined)?.action === 'saveQuiz');
    expect(JSON.stringify(save?.body)).toBe(
      `{"action":"saveQuiz","moduleSlug":"basics","lessonSlug":"term","score":${score},"total":3,"answers":{}}`,
    );
  });

  it('a practice answer is reviewed by the mentor and then offers the next lesson', async () => {
    serve({});
    await chat.start('tok');
    chat.presentPractice();
    expect(chat.getState().messages.at(-1)?.widget?.kind).toBe('artifact');
    await chat.submitPractice('my answer');
    expect(texts(chat).slice(-3)).toEqual(['user:my answer', 'assistant:Ответ', 'assistant:Задание отправлено на проверку! 📝']);
    expect(chat.getState().practiceDone).toBe(true);
  });

  it('a mentor error event drops the partial answer and says why', async () => {
    serve({ chat: ['data: {"text":"part"}\n\ndata: {"error":"busy"}\n\n'] });
    await chat.start('tok');
    await chat.askQuestion('  why?  ');
    expect(texts(chat).slice(-2)).toEqual(['user:why?', 'system:Ошибка: busy']);
    expect(chat.getState().streaming).toBe(false);
  });

  it('a failed lesson request shows the failure', async () => {
    serve({});
    vi.stubGlobal('fetch', vi.fn(async () => new Response('', { status: 500 })));
    await chat.start('tok');
    expect(chat.getState().loading).toBe(false);
    expect(texts(chat)).toEqual([]);
    chat['state'] = { ...chat.getState(), token: 'tok' };
    await chat.loadLesson('m', 'l');
    expect(texts(chat)).toEqual(['system:Ошибка: Error: HTTP 500']);
  });
});
