// Test login service and crash-report receiver, each on its own port behind the TLS proxy, and
// the control endpoint through which tests script their next answers (127.0.0.1 only, never
// proxied). Nothing here logs a token or a report's content.
//   node services.mjs <config.json>
// config: { loginPort, crashPort, controlPort, issuer, jwksUrl, clientId, crashDir, crashKey,
//           crashProject }
import http from 'node:http';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';

const config = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const MAX_FORM = 64 * 1024;
const MAX_UPLOAD = 64 * 1024 * 1024;
const TOKEN_LIFETIME_S = 3600;
const macKey = crypto.randomBytes(32);

// Scripted answers, each served once, oldest first.
const scripted = { status: [], tokenLogin: [], upload: [] };

class HttpError extends Error {
  constructor(status, message) { super(message); this.status = status; }
}

async function readBody(req, limit) {
  const chunks = [];
  let size = 0;
  for await (const chunk of req) {
    size += chunk.length;
    if (size > limit) throw new HttpError(413, 'request body too large');
    chunks.push(chunk);
  }
  return Buffer.concat(chunks);
}

function send(res, status, body, type = 'application/json') {
  const bytes = Buffer.isBuffer(body) ? body : Buffer.from(typeof body === 'string' ? body : JSON.stringify(body));
  res.writeHead(status, { 'Content-Type': type, 'Content-Length': bytes.length, 'Cache-Control': 'no-store' });
  res.end(bytes);
}

function sendScripted(res, answer) {
  send(res, answer.status, answer.body ?? '', answer.contentType ?? 'application/json');
}

function serve(name, port, handler) {
  const server = http.createServer((req, res) => {
    handler(req, res).catch((err) => {
      if (res.headersSent) return res.destroy();
      const status = err instanceof HttpError ? err.status : 500;
      if (status === 500) console.error(`${name}: ${err.stack}`);
      send(res, status, { error: err.message });
    });
  });
  server.listen(port, '127.0.0.1', () => console.log(`${name}: listening on 127.0.0.1:${port}`));
  return server;
}

// ---- identity token check -------------------------------------------------------------------

let jwks = null;

async function fetchJwks() {
  const body = await new Promise((resolve, reject) => {
    // Asked directly, not through the proxy: say what the proxy would.
    http.get(config.jwksUrl, { headers: { 'X-Forwarded-Proto': 'https' } }, (res) => {
      if (res.statusCode !== 200) {
        res.resume();
        return reject(new Error(`jwks: HTTP ${res.statusCode}`));
      }
      readBody(res, MAX_FORM).then(resolve, reject);
    }).on('error', reject);
  });
  jwks = JSON.parse(body.toString('utf8')).keys;
}

async function keyFor(kid) {
  const find = () => jwks?.find((k) => k.kid === kid && k.kty === 'RSA');
  if (!find()) await fetchJwks();
  const jwk = find();
  return jwk ? crypto.createPublicKey({ key: jwk, format: 'jwk' }) : null;
}

const b64urlJson = (part) => JSON.parse(Buffer.from(part, 'base64url').toString('utf8'));

// The token's claims when its signature, issuer, audience and expiry hold, else null.
async function verifyIdToken(token) {
  const parts = typeof token === 'string' ? token.split('.') : [];
  if (parts.length !== 3) return null;
  let header;
  let claims;
  try {
    header = b64urlJson(parts[0]);
    claims = b64urlJson(parts[1]);
  } catch {
    return null;
  }
  if (header.alg !== 'RS256' || typeof header.kid !== 'string') return null;
  const key = await keyFor(header.kid);
  if (!key) return null;
  const signed = Buffer.from(`${parts[0]}.${parts[1]}`);
  if (!crypto.verify('RSA-SHA256', signed, key, Buffer.from(parts[2], 'base64url'))) return null;
  const audiences = Array.isArray(claims.aud) ? claims.aud : [claims.aud];
  if (claims.iss !== config.issuer || !audiences.includes(config.clientId)) return null;
  if (typeof claims.exp !== 'number' || claims.exp <= Date.now() / 1000) return null;
  return claims;
}

// ---- login service --------------------------------------------------------------------------

const defaultStatus = { playable: true, realm: { mode: 'open', message: '', opens_at: 0 } };

async function tokenLogin(req, res) {
  const form = new URLSearchParams((await readBody(req, MAX_FORM)).toString('utf8'));
  const claims = await verifyIdToken(form.get('id_token'));
  if (!claims || typeof claims.vnh_uid !== 'string') return send(res, 401, { error: 'invalid id_token' });
  const expiry = Math.floor(Date.now() / 1000) + TOKEN_LIFETIME_S;
  const mac = crypto.createHmac('sha256', macKey).update(`${claims.vnh_uid}|${expiry}`).digest().readUInt32BE(0);
  // token_expiry and token_mac are bare JSON integers; the launcher refuses quoted ones.
  send(res, 200, {
    account_uid: claims.vnh_uid,
    email: claims.email ?? '',
    token_expiry: expiry,
    token_mac: mac,
    gateway_ip: '127.0.0.1',
    gateway_id: 'gw-local-1',
    sealed_token: crypto.randomBytes(24).toString('base64url'),
    session_key: crypto.randomBytes(16).toString('hex'),
  });
}

async function login(req, res) {
  const route = `${req.method} ${req.url.split('?')[0]}`;
  if (route === 'GET /status') {
    const answer = scripted.status.shift();
    return answer ? sendScripted(res, answer) : send(res, 200, defaultStatus);
  }
  if (route === 'POST /token-login') {
    const answer = scripted.tokenLogin.shift();
    if (answer) {
      await readBody(req, MAX_FORM);
      return sendScripted(res, answer);
    }
    return tokenLogin(req, res);
  }
  send(res, 404, { error: 'not found' });
}

// ---- crash-report receiver ------------------------------------------------------------------

let uploadCount = 0;

function sentryKey(req, url) {
  const auth = req.headers['x-sentry-auth'] ?? '';
  const m = /sentry_key=([^,\s]+)/.exec(auth);
  return m ? m[1] : url.searchParams.get('sentry_key');
}

function decodedBody(req, body) {
  try {
    switch (req.headers['content-encoding']) {
      case 'gzip': return zlib.gunzipSync(body);
      case 'deflate': return zlib.inflateSync(body);
      case 'br': return zlib.brotliDecompressSync(body);
      default: return body;
    }
  } catch {
    return null;
  }
}

// The event id the service answers with: the envelope's own when its header names one.
function eventIdOf(kind, body) {
  if (kind === 'envelope' && body) {
    const firstLine = body.subarray(0, Math.max(0, body.indexOf(10))).toString('utf8');
    try {
      const id = JSON.parse(firstLine || body.toString('utf8')).event_id;
      if (typeof id === 'string' && /^[0-9a-f]{32}$/.test(id.replace(/-/g, ''))) return id.replace(/-/g, '');
    } catch { /* no header: a fresh id */ }
  }
  return crypto.randomBytes(16).toString('hex');
}

// Writes the request body, then its record, each through a temporary name, so a reader sees a
// record only once both are complete.
function storeUpload(kind, req, body, status) {
  uploadCount += 1;
  const base = path.join(config.crashDir, String(uploadCount).padStart(4, '0'));
  const headers = { ...req.headers };
  delete headers['x-sentry-auth'];
  const record = {
    kind, method: req.method, path: req.url.split('?')[0], status, size: body.length,
    headers, body: `${path.basename(base)}.body`,
  };
  fs.writeFileSync(`${base}.body.tmp`, body);
  fs.renameSync(`${base}.body.tmp`, `${base}.body`);
  fs.writeFileSync(`${base}.json.tmp`, JSON.stringify(record, null, 1));
  fs.renameSync(`${base}.json.tmp`, `${base}.json`);
}

async function crash(req, res) {
  const url = new URL(req.url, 'http://receiver');
  const m = /^\/api\/(\d+)\/(envelope|store|minidump)\/?$/.exec(url.pathname);
  if (!m) return send(res, 404, { detail: 'not found' });
  if (req.method !== 'POST') return send(res, 405, { detail: 'method not allowed' });
  const [, project, kind] = m;
  const key = sentryKey(req, url);
  if (!key) return send(res, 401, { detail: 'missing authorization information' });
  if (project !== String(config.crashProject) || key !== config.crashKey) {
    return send(res, 403, { detail: 'invalid api key' });
  }
  const body = await readBody(req, MAX_UPLOAD);
  const answer = scripted.upload.shift();
  storeUpload(kind, req, body, answer ? answer.status : 200);
  if (answer) return sendScripted(res, answer);
  const id = eventIdOf(kind, decodedBody(req, body));
  if (kind === 'minidump') {
    // The minidump endpoint answers the event id as text, the form Crashpad keeps as its report id.
    return send(res, 200, id.replace(/^(.{8})(.{4})(.{4})(.{4})(.{12})$/, '$1-$2-$3-$4-$5'), 'text/plain');
  }
  send(res, 200, { id });
}

// ---- control --------------------------------------------------------------------------------

const queues = { '/login/status': 'status', '/login/token-login': 'tokenLogin', '/crash/upload': 'upload' };

function scriptedAnswer(json) {
  if (!Number.isInteger(json.status) || json.status < 100 || json.status > 599) {
    throw new HttpError(400, 'status must be an HTTP status code');
  }
  if (json.body !== undefined && typeof json.body !== 'string') {
    throw new HttpError(400, 'body must be a string (sent as is)');
  }
  return { status: json.status, body: json.body ?? '', contentType: json.contentType };
}

async function control(req, res) {
  const route = req.url.split('?')[0];
  if (req.method === 'GET' && route === '/') {
    return send(res, 200, { pending: Object.fromEntries(Object.entries(scripted).map(([k, v]) => [k, v.length])) });
  }
  if (req.method !== 'POST') return send(res, 405, { error: 'method not allowed' });
  if (route === '/reset') {
    for (const q of Object.values(scripted)) q.length = 0;
    return send(res, 200, { ok: true });
  }
  const queue = queues[route];
  if (!queue) return send(res, 404, { error: 'not found' });
  let json;
  try {
    json = JSON.parse((await readBody(req, MAX_FORM)).toString('utf8'));
  } catch {
    throw new HttpError(400, 'body is not JSON');
  }
  const answers = (Array.isArray(json) ? json : [json]).map(scriptedAnswer);
  scripted[queue].push(...answers);
  send(res, 200, { queued: scripted[queue].length });
}

fs.mkdirSync(config.crashDir, { recursive: true });
serve('login', config.loginPort, login);
serve('crash', config.crashPort, crash);
serve('control', config.controlPort, control);
for (const sig of ['SIGTERM', 'SIGINT']) process.on(sig, () => process.exit(0));
