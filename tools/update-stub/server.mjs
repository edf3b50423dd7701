#!/usr/bin/env node
// A loopback stand-in for the update endpoint, for tests.
//
//   node server.mjs CONFIG.json
//
// Listens on 127.0.0.1 at a free port and prints "listening <port>" on its first
// line of standard output. Addresses use "localhost". CONFIG holds named scenarios:
//
//   {"scenarios": {
//     "none":  {"status": 204},
//     "offer": {"version": "0.6.0", "notes": "text", "pub_date": "2026-01-02T00:00:00Z",
//               "artifact": "/path/to/new-executable",
//               "signature": "/path/to/new-executable.minisig",
//               "length": true,     // false: no Content-Length, the body goes out in chunks
//               "tamper": false},   // true: one byte of the served artifact is changed
//     "broken": {"status": 200, "raw": "not json"}
//   }}
//
// Requests:
//   GET /<scenario>/update?...   the endpoint's answer (204, or the offer as JSON with
//                                "url" pointing at /<scenario>/artifact)
//   GET /<scenario>/artifact     the artifact
//   GET /requests                every endpoint request so far: [{"scenario", "query"}]
import fs from 'node:fs';
import http from 'node:http';

const config = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const scenarios = config.scenarios ?? {};
const requests = [];

function send(res, status, body, headers = {}) {
  if (status === 204) {
    res.writeHead(204, headers);
    res.end();
    return;
  }
  res.writeHead(status, { 'Content-Length': Buffer.byteLength(body), ...headers });
  res.end(body);
}

function endpoint(res, name, s, url, port) {
  requests.push({ scenario: name, query: Object.fromEntries(url.searchParams) });
  if (s.raw !== undefined) return send(res, s.status ?? 200, s.raw, { 'Content-Type': 'application/json' });
  if (s.status !== undefined && s.status !== 200) return send(res, s.status, '');
  const answer = {
    version: s.version,
    notes: s.notes ?? null,
    pub_date: s.pub_date ?? null,
    url: `http://localhost:${port}/${name}/artifact`,
    signature: s.signature ? fs.readFileSync(s.signature, 'utf8') : '',
  };
  send(res, 200, JSON.stringify(answer), { 'Content-Type': 'application/json' });
}

function artifact(res, s) {
  const bytes = Buffer.from(fs.readFileSync(s.artifact));
  if (s.tamper && bytes.length > 0) bytes[bytes.length >> 1] ^= 0x01;
  if (s.length !== false) {
    res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': bytes.length });
    res.end(bytes);
    return;
  }
  // Without a length Node sends the body chunked; several writes make several chunks.
  res.writeHead(200, { 'Content-Type': 'application/octet-stream' });
  const piece = Math.max(1, Math.ceil(bytes.length / 4));
  for (let off = 0; off < bytes.length; off += piece) res.write(bytes.subarray(off, off + piece));
  res.end();
}

const server = http.createServer((req, res) => {
  const port = server.address().port;
  const url = new URL(req.url, `http://localhost:${port}`);
  if (req.method !== 'GET') return send(res, 405, '');
  if (url.pathname === '/requests') return send(res, 200, JSON.stringify(requests), { 'Content-Type': 'application/json' });
  const [, name, what] = url.pathname.split('/');
  const s = scenarios[name];
  if (!s) return send(res, 404, '');
  if (what === 'update') return endpoint(res, name, s, url, port);
  if (what === 'artifact' && s.artifact) return artifact(res, s);
  send(res, 404, '');
});

server.listen(0, '127.0.0.1', () => {
  process.stdout.write(`listening ${server.address().port}\n`);
});
process.on('SIGTERM', () => server.close(() => process.exit(0)));
