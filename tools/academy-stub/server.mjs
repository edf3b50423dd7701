#!/usr/bin/env node
// Loopback stand-in of the maker's web service, for tests and for trying the
// learning area without the real service: the mentor's streamed answers, the
// course's lessons and their actions. Every request must carry an access token
// issued by the sign-in stand-in (tools/auth-stub), and a user only ever sees and
// changes their own rows.
//
// usage: node tools/academy-stub/server.mjs [--port 54322] [--host localhost]  (--port 0: any free port)
// env:   ACADEMY_STUB_TOKEN_DELAY_MS (pause between streamed tokens, default 15)
import http from 'node:http';
import { pathToFileURL } from 'node:url';

import { verifyJwt } from '../auth-stub/server.mjs';
import { COURSE, FEED, LEADERBOARD, mentorAnswer } from './content.mjs';

const ALLOWED_ORIGINS = new Set(['talvuapp://localhost', 'http://localhost:5173']);

function corsHeaders(req) {
  const origin = req.headers.origin;
  return origin && ALLOWED_ORIGINS.has(origin) ? { 'access-control-allow-origin': origin, vary: 'Origin' } : {};
}

function send(req, res, status, body) {
  res.writeHead(status, { 'content-type': 'application/json', ...corsHeaders(req) });
  res.end(body === undefined ? '' : JSON.stringify(body));
}

function sendText(req, res, status, text) {
  res.writeHead(status, { 'content-type': 'text/plain; charset=utf-8', ...corsHeaders(req) });
  res.end(text);
}

async function readJson(req) {
  const chunks = [];
  let size = 0;
  for await (const c of req) {
    size += c.length;
    if (size > 1 << 20) throw new Error('body too large');
    chunks.push(c);
  }
  const text = Buffer.concat(chunks).toString('utf8');
  return text ? JSON.parse(text) : {};
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** Splits an answer into the small pieces a model streams: words with their trailing blanks. */
export function tokensOf(text) {
  return text.match(/\S+\s*|\s+/g) ?? [];
}

export function createAcademyStub({ tokenDelayMs = Number(process.env.ACADEMY_STUB_TOKEN_DELAY_MS ?? 15) } = {}) {
  // Per user (the token's subject): lessons done and the record of what the page sent.
  const users = new Map();
  const received = []; // every action, chat request, comment, like and report, for tests to read back
  // The community is shared by everyone: likes and comments of all users.
  const feed = structuredClone(FEED);
  const comments = new Map(feed.map((item) => [item.id, structuredClone(item.comments ?? [])]));
  let commentSeq = 0;
  let feedbackHeld = null;
  const userState = (id) => {
    if (!users.has(id)) users.set(id, { completed: new Set(), quiz: new Map() });
    return users.get(id);
  };

  function claimsOf(req) {
    const auth = req.headers.authorization || '';
    const claims = auth.startsWith('Bearer ') ? verifyJwt(auth.slice(7)) : null;
    if (!claims || claims.role !== 'authenticated' || claims.exp < Date.now() / 1000) return null;
    return claims;
  }

  function nextLessonFor(state) {
    for (const mod of COURSE.modules)
      for (const lesson of mod.lessons)
        if (!state.completed.has(`${mod.slug}/${lesson.slug}`))
          return { moduleSlug: mod.slug, lessonSlug: lesson.slug, title: lesson.title, number: lesson.number };
    return null;
  }

  function findLesson(moduleSlug, lessonSlug) {
    const mod = COURSE.modules.find((m) => m.slug === moduleSlug);
    const lesson = mod?.lessons.find((l) => l.slug === lessonSlug);
    if (!lesson) return null;
    // Media addresses name this stand-in, on whatever port it was given.
    const own = `http://localhost:${server.address().port}`;
    const videoUrl = lesson.videoUrl?.replace(/^http:\/\/localhost:\d+/, own);
    return { ...lesson, ...(videoUrl ? { videoUrl } : {}), moduleSlug: mod.slug };
  }

  async function streamChat(req, res, body) {
    const message = String(body.message ?? '');
    // Markers in the question pick the service's failure modes, for tests.
    if (message.includes('[[http-502]]')) return sendText(req, res, 502, '');
    if (message.includes('[[http-401]]')) return sendText(req, res, 401, 'Token expired');
    res.writeHead(200, {
      'content-type': 'text/event-stream; charset=utf-8',
      'cache-control': 'no-cache',
      ...corsHeaders(req),
    });
    let closed = false;
    res.on('close', () => {
      closed = true;
    });
    const emit = (obj) => !closed && res.write(`data: ${JSON.stringify(obj)}\n\n`);
    const answer = mentorAnswer(message, body);
    for (const piece of tokensOf(answer.thinking)) {
      if (closed) return;
      emit({ thinking: piece });
      await sleep(tokenDelayMs);
    }
    const tokens = tokensOf(answer.text);
    for (let i = 0; i < tokens.length; i++) {
      if (closed) return;
      if (answer.errorAfter !== undefined && i === answer.errorAfter) {
        emit({ error: answer.error });
        return res.end();
      }
      emit({ text: tokens[i] });
      if (tokenDelayMs > 0) await sleep(tokenDelayMs);
    }
    if (!answer.noDone) emit({ done: true, usage: { input: tokensOf(message).length, output: tokens.length } });
    res.end();
  }

  const server = http.createServer(async (req, res) => {
    const url = new URL(req.url, 'http://localhost');
    if (req.method === 'OPTIONS') {
      const headers = { vary: 'Origin', 'access-control-max-age': '600' };
      if (ALLOWED_ORIGINS.has(req.headers.origin)) {
        headers['access-control-allow-origin'] = req.headers.origin;
        headers['access-control-allow-methods'] = 'GET, POST, DELETE, OPTIONS';
        headers['access-control-allow-headers'] =
          req.headers['access-control-request-headers'] || 'authorization, content-type';
      }
      res.writeHead(204, headers);
      return res.end();
    }
    // Reports need no sign-in; everything else is the signed-in user's.
    if (req.method === 'POST' && url.pathname === '/api/feedback') {
      try {
        received.push({ user: claimsOf(req)?.sub ?? null, route: 'POST /api/feedback', body: await readJson(req) });
      } catch {
        return send(req, res, 400, { error: 'Bad request body' });
      }
      await feedbackHeld;
      return send(req, res, 200, { ok: true });
    }
    const claims = claimsOf(req);
    if (!claims) return send(req, res, 401, { error: 'Unauthorized' });
    const state = userState(claims.sub);
    let body = {};
    try {
      if (req.method === 'POST') body = await readJson(req);
    } catch {
      return send(req, res, 400, { error: 'Bad request body' });
    }
    const route = `${req.method} ${url.pathname}`;
    switch (route) {
      case 'POST /api/academy/chat':
        received.push({ user: claims.sub, route, body });
        return streamChat(req, res, body);
      case 'GET /api/academy/mobile-lesson/next': {
        const next = nextLessonFor(state);
        return send(req, res, 200, { next, allComplete: next === null });
      }
      case 'GET /api/academy/mobile-lesson': {
        const lesson = findLesson(url.searchParams.get('moduleSlug'), url.searchParams.get('lessonSlug'));
        if (!lesson) return sendText(req, res, 404, 'Lesson not found');
        const key = `${lesson.moduleSlug}/${lesson.slug}`;
        return send(req, res, 200, { lesson, state: null, quizResult: state.quiz.get(key) ?? null });
      }
      case 'POST /api/academy/mobile-lesson/actions': {
        received.push({ user: claims.sub, route, body });
        const key = `${body.moduleSlug}/${body.lessonSlug}`;
        if (body.action === 'saveQuiz') {
          state.quiz.set(key, { score: body.score, total: body.total });
          // A passed quiz is what finishes a lesson here.
          if (body.score === body.total) state.completed.add(key);
        }
        return send(req, res, 200, { ok: true });
      }
      case 'GET /api/academy/community/feed': {
        const limit = Math.max(0, Math.min(Number(url.searchParams.get('limit') ?? 30), 100));
        const items = feed.slice(0, limit).map(({ comments: _c, likes, ...item }) => ({
          ...item,
          community_likes: [{ count: likes }],
          community_comments: [{ count: comments.get(item.id)?.length ?? 0 }],
        }));
        return send(req, res, 200, { items });
      }
      case 'GET /api/academy/mobile-leaderboard': {
        const period = url.searchParams.get('period') ?? 'all';
        const rows = LEADERBOARD[period];
        if (!rows) return sendText(req, res, 400, 'Unknown period');
        const limit = Math.max(0, Math.min(Number(url.searchParams.get('limit') ?? 50), 100));
        // The signed-in user stands in the ranking under their own id.
        const entries = rows.slice(0, limit).map((e) => (e.id === 'demo' ? { ...e, id: claims.sub } : e));
        const mine = entries.find((e) => e.id === claims.sub);
        return send(req, res, 200, { entries, userRank: mine ? mine.rank : null });
      }
      default: {
        const m = /^\/api\/academy\/community\/projects\/([^/]+)\/(comments|react)$/.exec(url.pathname);
        const item = m && feed.find((f) => f.id === decodeURIComponent(m[1]));
        if (!item) return send(req, res, 404, { error: 'Not found' });
        if (m[2] === 'react' && req.method === 'POST') {
          received.push({ user: claims.sub, route: `POST react ${item.id}`, body });
          item.likes += 1;
          return send(req, res, 200, { ok: true });
        }
        if (m[2] === 'comments' && req.method === 'GET') return send(req, res, 200, { items: comments.get(item.id) });
        if (m[2] === 'comments' && req.method === 'POST') {
          const content = typeof body.content === 'string' ? body.content.trim() : '';
          if (!content) return sendText(req, res, 400, 'Empty comment');
          received.push({ user: claims.sub, route: `POST comment ${item.id}`, body });
          const comment = {
            id: `c-${++commentSeq}`,
            content,
            created_at: new Date().toISOString(),
            profiles: { full_name: claims.user_metadata?.full_name ?? null },
          };
          comments.get(item.id).push(comment);
          return send(req, res, 200, { comment });
        }
        return send(req, res, 404, { error: 'Not found' });
      }
    }
  });
  // Tests hold the answers to reports to see the page while one is under way.
  const holdFeedback = () => {
    let release;
    feedbackHeld = new Promise((resolve) => {
      release = resolve;
    });
    return () => {
      feedbackHeld = null;
      release();
    };
  };
  return { server, received, users, holdFeedback };
}

if (import.meta.url === pathToFileURL(process.argv[1] ?? '').href) {
  const arg = (name, fallback) => {
    const i = process.argv.indexOf(name);
    return i >= 0 ? process.argv[i + 1] : fallback;
  };
  const port = Number(arg('--port', process.env.ACADEMY_STUB_PORT || 54322));
  const host = arg('--host', 'localhost');
  const { server } = createAcademyStub();
  server.listen(port, host, () => {
    console.log(`maker service stand-in listening on http://localhost:${server.address().port}`);
  });
  const stop = () => server.close(() => process.exit(0));
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
}
