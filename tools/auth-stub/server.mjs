#!/usr/bin/env node
// Loopback stand-in of the hosted authentication service, for tests and for
// trying the app without a real service. It speaks the part of the service's
// auth interface the page uses: password sign-in, token refresh, sign-out and the
// current user, with CORS for the app's own origin.
//
// usage: node tools/auth-stub/server.mjs [--port 54321] [--host localhost]
// env:   AUTH_STUB_EMAIL, AUTH_STUB_PASSWORD (the demo account),
//        AUTH_STUB_TOKEN_TTL (seconds an access token lives, default 3600)
import { createHmac, randomBytes, randomUUID } from 'node:crypto';
import http from 'node:http';
import { pathToFileURL } from 'node:url';

import { handleTableRequest, seedTables } from './tables.mjs';

export const DEMO_EMAIL = 'demo@talvu.dev';
export const DEMO_PASSWORD = 'talvu-demo';
// Signs the stand-in's tokens; it guards nothing real.
const SECRET = 'talvu-auth-stub-secret-not-for-production';
export const ANON_KEY =
  'eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJpc3MiOiJ0YWx2dS1hdXRoLXN0dWIiLCJyZWYiOiJsb2NhbGhvc3QiLCJyb2xlIjoiYW5vbiIsImlhdCI6MTcwMDAwMDAwMCwiZXhwIjoyMDAwMDAwMDAwfQ.O37OKGSRLETguafotBJloN4MK5VhoUoxByEOmeZfuoA';
const ALLOWED_ORIGINS = new Set(['talvuapp://localhost', 'http://localhost:5173']);

const b64url = (v) => Buffer.from(typeof v === 'string' ? v : JSON.stringify(v)).toString('base64url');

function signJwt(payload) {
  const head = b64url({ alg: 'HS256', typ: 'JWT' });
  const body = b64url(payload);
  const sig = createHmac('sha256', SECRET).update(`${head}.${body}`).digest('base64url');
  return `${head}.${body}.${sig}`;
}

export function verifyJwt(token) {
  const parts = String(token).split('.');
  if (parts.length !== 3) return null;
  const sig = createHmac('sha256', SECRET).update(`${parts[0]}.${parts[1]}`).digest('base64url');
  if (sig !== parts[2]) return null;
  try {
    return JSON.parse(Buffer.from(parts[1], 'base64url').toString('utf8'));
  } catch {
    return null;
  }
}

export function createAuthStub({
  email = process.env.AUTH_STUB_EMAIL || DEMO_EMAIL,
  password = process.env.AUTH_STUB_PASSWORD || DEMO_PASSWORD,
  tokenTtl = Number(process.env.AUTH_STUB_TOKEN_TTL || 3600),
  fullName = 'Demo Learner',
} = {}) {
  const user = {
    id: randomUUID(),
    aud: 'authenticated',
    role: 'authenticated',
    email,
    email_confirmed_at: new Date().toISOString(),
    phone: '',
    app_metadata: { provider: 'email', providers: ['email'] },
    user_metadata: { full_name: fullName },
    identities: [],
    created_at: new Date().toISOString(),
    updated_at: new Date().toISOString(),
  };
  const refreshTokens = new Map(); // refresh token -> session id
  const revokedSessions = new Set();
  const stats = { signIns: 0, refreshes: 0, signOuts: 0, userReads: 0 };
  const tables = seedTables(user.id);

  function issue(sessionId) {
    const now = Math.floor(Date.now() / 1000);
    const expiresAt = now + tokenTtl;
    const refresh = randomBytes(16).toString('hex');
    refreshTokens.set(refresh, sessionId);
    return {
      access_token: signJwt({
        aud: 'authenticated',
        exp: expiresAt,
        iat: now,
        sub: user.id,
        email: user.email,
        role: 'authenticated',
        session_id: sessionId,
        app_metadata: user.app_metadata,
        user_metadata: user.user_metadata,
      }),
      token_type: 'bearer',
      expires_in: tokenTtl,
      expires_at: expiresAt,
      refresh_token: refresh,
      user,
    };
  }

  function sessionOf(req) {
    const auth = req.headers.authorization || '';
    const claims = auth.startsWith('Bearer ') ? verifyJwt(auth.slice(7)) : null;
    if (!claims || claims.role !== 'authenticated') return null;
    if (claims.exp < Math.floor(Date.now() / 1000) || revokedSessions.has(claims.session_id)) return null;
    return claims;
  }

  function send(req, res, status, body) {
    const headers = { 'content-type': 'application/json', vary: 'Origin' };
    const origin = req.headers.origin;
    if (origin && ALLOWED_ORIGINS.has(origin)) headers['access-control-allow-origin'] = origin;
    res.writeHead(status, headers);
    res.end(body === undefined ? '' : JSON.stringify(body));
  }

  const fail = (req, res, status, code, msg) => send(req, res, status, { code: status, error_code: code, msg });

  async function readJson(req) {
    const chunks = [];
    for await (const c of req) chunks.push(c);
    const text = Buffer.concat(chunks).toString('utf8');
    if (!text) return {};
    return JSON.parse(text);
  }

  const server = http.createServer(async (req, res) => {
    const url = new URL(req.url, 'http://localhost');
    const origin = req.headers.origin;
    if (req.method === 'OPTIONS') {
      const headers = { vary: 'Origin', 'access-control-max-age': '600' };
      if (origin && ALLOWED_ORIGINS.has(origin)) {
        headers['access-control-allow-origin'] = origin;
        headers['access-control-allow-methods'] = 'GET, POST, PUT, PATCH, DELETE, OPTIONS';
        headers['access-control-allow-headers'] =
          req.headers['access-control-request-headers'] || 'authorization, apikey, content-type, x-client-info, prefer, accept-profile';
      }
      res.writeHead(204, headers);
      res.end();
      return;
    }
    if (url.pathname.startsWith('/rest/v1/')) {
      if (req.headers.apikey !== ANON_KEY) return fail(req, res, 401, 'no_api_key', 'Invalid API key');
      // Without a signed-in user's token the row rules leave nothing to see.
      const claims = sessionOf(req);
      const answer = handleTableRequest(stub.tables, req.method, url, req.headers, claims?.sub ?? null);
      const headers = { 'content-type': 'application/json', vary: 'Origin', ...(answer.headers ?? {}) };
      if (origin && ALLOWED_ORIGINS.has(origin)) {
        headers['access-control-allow-origin'] = origin;
        headers['access-control-expose-headers'] = 'content-range';
      }
      res.writeHead(answer.status, headers);
      return res.end(answer.body === undefined ? '' : JSON.stringify(answer.body));
    }
    if (!url.pathname.startsWith('/auth/v1/')) return fail(req, res, 404, 'not_found', 'Not found');
    if (req.headers.apikey !== ANON_KEY) return fail(req, res, 401, 'no_api_key', 'Invalid API key');
    let body;
    try {
      body = req.method === 'POST' ? await readJson(req) : {};
    } catch {
      return fail(req, res, 400, 'bad_json', 'Could not parse request body as JSON');
    }
    const route = `${req.method} ${url.pathname.slice('/auth/v1'.length)}`;
    switch (route) {
      case 'POST /token': {
        const grant = url.searchParams.get('grant_type');
        if (grant === 'password') {
          if (body.email !== user.email || body.password !== password)
            return fail(req, res, 400, 'invalid_credentials', 'Invalid login credentials');
          stats.signIns++;
          return send(req, res, 200, issue(randomUUID()));
        }
        if (grant === 'refresh_token') {
          const sessionId = refreshTokens.get(body.refresh_token);
          if (!sessionId || revokedSessions.has(sessionId))
            return fail(req, res, 400, 'refresh_token_not_found', 'Invalid Refresh Token: Refresh Token Not Found');
          refreshTokens.delete(body.refresh_token);
          stats.refreshes++;
          return send(req, res, 200, issue(sessionId));
        }
        return fail(req, res, 400, 'unsupported_grant_type', 'Unsupported grant type');
      }
      case 'GET /user': {
        const claims = sessionOf(req);
        if (!claims) return fail(req, res, 401, 'bad_jwt', 'invalid JWT: unable to parse or verify signature');
        stats.userReads++;
        return send(req, res, 200, user);
      }
      case 'POST /logout': {
        const claims = sessionOf(req);
        if (!claims) return fail(req, res, 401, 'bad_jwt', 'invalid JWT: unable to parse or verify signature');
        revokedSessions.add(claims.session_id);
        stats.signOuts++;
        res.writeHead(204, origin && ALLOWED_ORIGINS.has(origin) ? { 'access-control-allow-origin': origin } : {});
        return res.end();
      }
      default:
        return fail(req, res, 404, 'not_found', 'Not found');
    }
  });
  const stub = { server, stats, user, tables };
  return stub;
}

if (import.meta.url === pathToFileURL(process.argv[1] ?? '').href) {
  const arg = (name, fallback) => {
    const i = process.argv.indexOf(name);
    return i >= 0 ? process.argv[i + 1] : fallback;
  };
  const port = Number(arg('--port', process.env.AUTH_STUB_PORT || 54321));
  const host = arg('--host', 'localhost');
  const { server } = createAuthStub();
  server.listen(port, host, () => {
    console.log(`auth stand-in listening on http://localhost:${server.address().port} (demo account ${DEMO_EMAIL})`);
  });
  const stop = () => server.close(() => process.exit(0));
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
}
