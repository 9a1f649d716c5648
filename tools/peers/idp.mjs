// Test identity provider: OpenID Connect with PKCE for the launcher's public native client,
// behind the TLS proxy. Keys, sessions and grants live in memory for one run.
//   node idp.mjs <listen port> <issuer>
import http from 'node:http';
import crypto from 'node:crypto';
import fs from 'node:fs';
import Provider, { interactionPolicy } from 'oidc-provider';

const { client_id: CLIENT_ID, scope: SCOPE, accounts } =
  JSON.parse(fs.readFileSync(new URL('./accounts.json', import.meta.url), 'utf8'));

const [port, issuer] = process.argv.slice(2);
if (!/^\d+$/.test(port ?? '') || !/^https:\/\//.test(issuer ?? '')) {
  console.error('usage: node idp.mjs <listen port> <https issuer>');
  process.exit(2);
}

const signingKey = crypto.generateKeyPairSync('rsa', { modulusLength: 2048 }).privateKey
  .export({ format: 'jwk' });
signingKey.kid = crypto.randomBytes(8).toString('hex');
signingKey.use = 'sig';
signingKey.alg = 'RS256';

// Native clients would be asked for consent on every sign-in; the launcher is first-party.
const policy = interactionPolicy.base();
policy.get('consent').checks.remove('native_client_prompt');

const DAY_S = 24 * 3600;
const provider = new Provider(issuer, {
  clients: [{
    client_id: CLIENT_ID,
    application_type: 'native',
    token_endpoint_auth_method: 'none',
    grant_types: ['authorization_code', 'refresh_token'],
    response_types: ['code'],
    redirect_uris: ['http://127.0.0.1/callback'],
  }],
  routes: {
    authorization: '/application/o/authorize/',
    token: '/application/o/token/',
    userinfo: '/application/o/userinfo/',
    jwks: '/application/o/jwks/',
    end_session: '/application/o/end-session/',
    revocation: '/application/o/revoke/',
    introspection: '/application/o/introspect/',
  },
  scopes: SCOPE.split(' '),
  claims: {
    openid: ['sub'],
    email: ['email', 'email_verified'],
    profile: ['name', 'preferred_username'],
    groups: ['groups'],
    vnh_uid: ['vnh_uid'],
  },
  // The login service reads the account from the identity token, not from userinfo.
  conformIdTokenClaims: false,
  pkce: { methods: ['S256'], required: () => true },
  // The launcher asks for offline_access without prompt=consent; it still gets its refresh token.
  issueRefreshToken: async (ctx, client) => client.grantTypeAllowed('refresh_token'),
  expiresWithSession: async () => false,
  rotateRefreshToken: () => true,
  // First-party client: the sign-in grants the requested scopes without a consent page.
  loadExistingGrant: async (ctx) => {
    const grantId = ctx.oidc.result?.consent?.grantId
      || ctx.oidc.session.grantIdFor(ctx.oidc.client.clientId);
    if (grantId) return ctx.oidc.provider.Grant.find(grantId);
    const grant = new ctx.oidc.provider.Grant({
      clientId: ctx.oidc.client.clientId,
      accountId: ctx.oidc.session.accountId,
    });
    grant.addOIDCScope(SCOPE);
    await grant.save();
    return grant;
  },
  findAccount: async (ctx, sub) => {
    const account = accounts.find((a) => a.sub === sub);
    if (!account) return undefined;
    return {
      accountId: sub,
      claims: async () => ({
        sub,
        email: account.email,
        email_verified: true,
        name: account.name,
        preferred_username: account.login,
        groups: account.groups,
        vnh_uid: account.uid,
      }),
    };
  },
  interactions: { policy, url: (ctx, interaction) => `/interaction/${interaction.uid}` },
  ttl: {
    AccessToken: 3600, AuthorizationCode: 60, IdToken: 3600, Interaction: 3600,
    RefreshToken: 14 * DAY_S, Session: 14 * DAY_S, Grant: 14 * DAY_S,
  },
  features: { devInteractions: { enabled: false }, revocation: { enabled: true } },
  jwks: { keys: [signingKey] },
  cookies: { keys: [crypto.randomBytes(32).toString('hex')] },
});
provider.proxy = true;

const escapeHtml = (s) => String(s).replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);

function loginPage(uid, note) {
  return `<!doctype html><html><head><meta charset="utf-8"><title>Sign in</title></head><body>
<h1>Varnhollow test sign-in</h1>${note ? `<p class="note">${escapeHtml(note)}</p>` : ''}
<form id="login" method="post" action="/interaction/${uid}/login">
<input name="login" autocomplete="username"><input name="password" type="password">
<button type="submit">Sign in</button></form>
<form id="deny" method="post" action="/interaction/${uid}/abort"><button type="submit">Deny</button></form>
</body></html>`;
}

async function readForm(req) {
  let body = '';
  for await (const chunk of req) {
    body += chunk;
    if (body.length > 65536) throw new Error('form too large');
  }
  return new URLSearchParams(body);
}

function send(res, status, type, body) {
  res.writeHead(status, { 'Content-Type': type, 'Cache-Control': 'no-store' });
  res.end(body);
}

async function interaction(req, res, uid, action) {
  const details = await provider.interactionDetails(req, res);
  if (details.uid !== uid) return send(res, 400, 'text/plain', 'interaction mismatch\n');
  if (req.method === 'GET' && action === '') {
    return send(res, 200, 'text/html; charset=utf-8', loginPage(uid, ''));
  }
  if (req.method !== 'POST') return send(res, 405, 'text/plain', 'method not allowed\n');
  const form = await readForm(req);
  if (action === '/abort') {
    return provider.interactionFinished(req, res, {
      error: 'access_denied', error_description: 'the player denied the sign-in',
    }, { mergeWithLastSubmission: false });
  }
  if (action === '/login') {
    const account = accounts.find((a) => a.login === form.get('login') && a.password === form.get('password'));
    if (!account) return send(res, 200, 'text/html; charset=utf-8', loginPage(uid, 'Unknown account or wrong password.'));
    return provider.interactionFinished(req, res, { login: { accountId: account.sub } },
      { mergeWithLastSubmission: false });
  }
  return send(res, 404, 'text/plain', 'not found\n');
}

const providerApp = provider.callback();
const server = http.createServer((req, res) => {
  const m = /^\/interaction\/([A-Za-z0-9_-]+)(\/login|\/abort)?$/.exec(req.url.split('?')[0]);
  if (!m) return providerApp(req, res);
  interaction(req, res, m[1], m[2] ?? '').catch((err) => {
    if (!res.headersSent) send(res, 400, 'text/plain', `${err.name}: ${err.message}\n`);
  });
});
server.listen(Number(port), '127.0.0.1', () => console.log(`idp: listening on 127.0.0.1:${port} as ${issuer}`));
for (const sig of ['SIGTERM', 'SIGINT']) process.on(sig, () => process.exit(0));
