// A fake of the web service on this machine for the real backend: the identity provider (a
// sign-in with a loopback callback and PKCE, token renewal, sign-out), the web API's catalogue,
// account, version records, collections, dependency resolution, update check and download
// tickets, and the package files the tickets lead to. Packages are real .qorv archives (a zip with a "quorvel.json" manifest), built
// when the service starts, and every answer states their true size and SHA-256.
//
// The program opens the sign-in page through `xdg-open` on its PATH: `binDir` holds one that
// plays the browser of a user who signs in at once (it follows the page's redirect to the
// program's callback). The addresses it was asked to open are kept in `opened`.
import { createHash, randomBytes } from 'node:crypto';
import { chmodSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

const root = resolve(import.meta.dirname, '../..');
const require = createRequire(join(root, 'ui/package.json'));
// A dependency of the WebDriver client, which the web interface's packages carry.
const JSZip = require('jszip');

const b64url = (bytes) => Buffer.from(bytes).toString('base64url');
const sha256 = (bytes) => createHash('sha256').update(bytes).digest();

/** A package as the service stores it: a zip with the manifest at its root and the mod's files under data/. */
export async function buildPackage({ ref, name, version, files, dependencies = {} }) {
  const zip = new JSZip();
  const manifest = {
    schemaVersion: 1,
    id: ref,
    name,
    version,
    summary: `${name} for the tests.`,
    authors: [{ name: 'Dock Works' }],
    license: 'MIT',
    kind: 'asset-pack',
    categories: ['visuals'],
    game: { id: 'gta6', builds: '*' },
    install: [{ from: 'data/', to: 'mods:/' }],
    dependencies: Object.entries(dependencies).map(([id, range]) => ({ id, version: range })),
  };
  zip.file('quorvel.json', JSON.stringify(manifest, null, 2));
  for (const [path, text] of Object.entries(files)) zip.file(`data/${path}`, text);
  const bytes = await zip.generateAsync({ type: 'nodebuffer', compression: 'DEFLATE' });
  return { ref, name, version, bytes, sha256: sha256(bytes).toString('hex') };
}

function jwt(claims) {
  return `${b64url(JSON.stringify({ alg: 'none', typ: 'JWT' }))}.${b64url(JSON.stringify(claims))}.${b64url('unsigned')}`;
}

function readBody(req) {
  return new Promise((ok) => {
    const parts = [];
    req.on('data', (c) => parts.push(c));
    req.on('end', () => ok(Buffer.concat(parts).toString('utf8')));
  });
}

/**
 * Starts the fake. `mods` are the catalogue's mods: { ref, name, summary, versions: [{ id, version,
 * changelog, files, dependencies }] } (oldest first; dependencies: { ref: range }; `damaged: true`
 * serves its files altered, `held: true` stalls the first transfer of its file halfway,
 * `unrecorded: true` keeps no record of its versions), `account` the user who signs in ({ id,
 * email, handle, displayName }; a new account has a null handle until its profile is completed),
 * `collections` the collections others shared ({ id, name, description, items: [{ ref, version }] },
 * their mods among `mods`).
 */
export async function startFakeService({ mods, account, collections = [] }) {
  const packages = new Map(); // versionId -> package
  for (const mod of mods) {
    for (const v of mod.versions) {
      packages.set(v.id, { mod, release: v, ...(await buildPackage({ ref: mod.ref, name: mod.name, version: v.version, files: v.files, dependencies: v.dependencies })) });
    }
  }
  // What the tests may change while the program runs: the newest version published of each mod
  // (at first its oldest one).
  const latest = new Map(mods.map((m) => [m.ref, m.versions[0].id]));
  const codes = new Map(); // authorization code -> { challenge, redirect }
  const tokens = new Set(); // access tokens handed out and not signed out
  const seen = []; // "METHOD /path" of every request, for the tests' own checks
  // While held, the update checks wait unanswered until the tests let them go.
  let holdingChecks = false;
  const heldChecks = []; // { go, res }: the waiting checks, answered once released
  const profileUpdates = []; // the bodies of the profile completions received
  const rangesAsked = []; // "versionId range" of every ranged request of a package file
  const held = []; // { ref, res }: the held transfers of the mods marked `held`
  const holding = new Set(mods.filter((m) => m.held).map((m) => m.ref)); // the held mods not released yet
  const sessionId = `session_${randomBytes(6).toString('hex')}`;
  let providerSignOuts = 0; // sign-outs at the provider of the session it handed out
  // While silent, the provider takes requests to its root (the program's reach check) and never
  // answers them; they end when it speaks again.
  let silent = false;
  const unanswered = [];

  const creator = { handle: 'dockworks', displayName: 'Dock Works', verified: true };
  const card = (mod) => {
    const v = packages.get(latest.get(mod.ref));
    return {
      ref: mod.ref,
      name: mod.name,
      summary: mod.summary,
      kind: 'asset-pack',
      categories: ['visuals'],
      author: creator,
      downloads: 1234,
      rating: 4.5,
      ratings: 12,
      latestVersion: { id: v.release.id, version: v.version },
      updatedAt: '2026-12-01T00:00:00Z',
    };
  };
  // The versions published so far, newest first.
  const offered = (mod) => mod.versions.slice(0, mod.versions.findIndex((v) => v.id === latest.get(mod.ref)) + 1).reverse();
  const modByRef = (ref) => mods.find((m) => m.ref === ref);
  const semver = (t) => t.split('.').map(Number);
  const newer = (a, b) => {
    const [x, y] = [semver(a), semver(b)];
    for (let i = 0; i < 3; i++) if (x[i] !== y[i]) return x[i] > y[i];
    return false;
  };
  const item = (pkg, reason) => ({
    ref: pkg.ref,
    name: pkg.name,
    versionId: pkg.release.id,
    version: pkg.version,
    reason,
    sizeBytes: pkg.bytes.length,
    fileId: `file_${pkg.release.id}`,
    sha256: pkg.sha256,
    compat: 'compatible',
    hasCode: false,
  });

  let base = '';
  const json = (res, status, body) => {
    res.writeHead(status, { 'Content-Type': 'application/json' });
    res.end(JSON.stringify(body));
  };
  const problem = (res, status, title, code) => json(res, status, { type: 'about:blank', title, status, ...(code ? { code } : {}) });
  const signedIn = (req) => tokens.has((req.headers.authorization ?? '').replace(/^Bearer /, ''));

  // A requested mod with its dependencies, newest offered versions first; those installed at a
  // version in range stay as they are.
  function resolve(body) {
    const plan = [];
    const unsatisfiable = [];
    const installed = new Map((body.installed ?? []).map((i) => [i.ref, i.version]));
    const visit = (ref, reason, exact) => {
      if (plan.some((p) => p.ref === ref)) return;
      const mod = modByRef(ref);
      if (!mod) {
        unsatisfiable.push({ ref, range: exact ?? '*', reason: 'No such mod.' });
        return;
      }
      const chosen = exact && exact !== '*' ? mod.versions.find((v) => v.version === exact.replace(/^=/, '')) : packages.get(latest.get(ref)).release;
      if (!chosen) {
        unsatisfiable.push({ ref, range: exact, reason: 'No version in range.' });
        return;
      }
      const pkg = packages.get(chosen.id);
      if (reason === 'dependency' && installed.has(ref)) return;
      plan.push(item(pkg, reason));
      for (const dep of Object.keys(chosen.dependencies ?? {})) visit(dep, 'dependency');
    };
    for (const r of body.requirements ?? []) visit(r.ref, 'requested', r.range);
    return { plan, conflicts: [], unsatisfiable };
  }

  const server = createServer(async (req, res) => {
    const url = new URL(req.url, base);
    const path = url.pathname;
    seen.push(`${req.method} ${path}`);
    if (process.env.QV_E2E_TRACE) console.error('fake:', req.method, req.url.slice(0, 120));
    const body = req.method === 'POST' || req.method === 'PUT' ? await readBody(req) : '';

    // ---- the identity provider
    if (silent && path === '/') {
      unanswered.push(res);
      return;
    }
    if (path === '/user_management/authorize') {
      const redirect = url.searchParams.get('redirect_uri') ?? '';
      const challenge = url.searchParams.get('code_challenge');
      if (!/^http:\/\/127\.0\.0\.1:\d+\/callback$/.test(redirect) || url.searchParams.get('code_challenge_method') !== 'S256' || !challenge) {
        return problem(res, 400, 'Bad sign-in request');
      }
      const code = b64url(randomBytes(18));
      codes.set(code, { challenge, client: url.searchParams.get('client_id') });
      const back = new URL(redirect);
      back.searchParams.set('code', code);
      back.searchParams.set('state', url.searchParams.get('state') ?? '');
      res.writeHead(302, { Location: back.href });
      return res.end();
    }
    if (path === '/user_management/authenticate' && req.method === 'POST') {
      const sent = JSON.parse(body || '{}');
      if (sent.grant_type === 'authorization_code') {
        const pending = codes.get(sent.code);
        codes.delete(sent.code);
        if (!pending || pending.client !== sent.client_id || b64url(sha256(sent.code_verifier ?? '')) !== pending.challenge) {
          return json(res, 400, { error: 'invalid_grant', error_description: 'The code or its verifier is wrong.' });
        }
      } else if (sent.grant_type !== 'refresh_token' || !String(sent.refresh_token ?? '').startsWith('refresh_')) {
        return json(res, 400, { error: 'invalid_grant', error_description: 'Unknown grant.' });
      }
      const now = Math.floor(Date.now() / 1000);
      const access = jwt({ sub: account.id, sid: sessionId, iat: now, exp: now + 3600, jti: b64url(randomBytes(6)) });
      tokens.add(access);
      return json(res, 200, {
        user: { id: account.id, email: account.email, email_verified: true, first_name: account.displayName },
        access_token: access,
        refresh_token: `refresh_${b64url(randomBytes(12))}`,
      });
    }
    if (path === '/user_management/sessions/logout') {
      if (url.searchParams.get('session_id') !== sessionId) return problem(res, 404, 'No such session');
      providerSignOuts += 1;
      res.writeHead(200, { 'Content-Type': 'text/plain' });
      return res.end('signed out');
    }

    // ---- package files, where the download tickets lead
    const file = /^\/files\/([\w-]+)\.qorv$/.exec(path);
    if (file && packages.has(file[1])) {
      const pkg = packages.get(file[1]);
      // A mod marked `damaged` is served with one byte changed: its size still right, its hash not.
      const bytes = pkg.mod.damaged ? Buffer.from(pkg.bytes.map((b, i) => (i === pkg.bytes.length >> 1 ? b ^ 0xff : b))) : pkg.bytes;
      const range = /^bytes=(\d+)-(\d*)$/.exec(req.headers.range ?? '');
      if (req.headers.range) rangesAsked.push(`${file[1]} ${req.headers.range}`);
      // A mod marked `held` sends the first half of its file and then nothing more, the connection
      // kept open, until the tests release it: a transfer that stalls, to be paused meanwhile.
      if (holding.has(pkg.mod.ref) && !range) {
        res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': bytes.length, 'Accept-Ranges': 'bytes' });
        res.write(bytes.subarray(0, bytes.length >> 1));
        held.push({ ref: pkg.mod.ref, res });
        return;
      }
      if (range) {
        const from = Number(range[1]);
        const to = range[2] ? Math.min(Number(range[2]), bytes.length - 1) : bytes.length - 1;
        if (from >= bytes.length) {
          res.writeHead(416, { 'Content-Range': `bytes */${bytes.length}` });
          return res.end();
        }
        res.writeHead(206, { 'Content-Type': 'application/octet-stream', 'Content-Range': `bytes ${from}-${to}/${bytes.length}`, 'Content-Length': to - from + 1, 'Accept-Ranges': 'bytes' });
        return res.end(bytes.subarray(from, to + 1));
      }
      res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': bytes.length, 'Accept-Ranges': 'bytes' });
      return res.end(bytes);
    }

    // ---- the web API
    if (path === '/v1/me/profile' && req.method === 'PUT') {
      if (!signedIn(req)) return problem(res, 401, 'Unauthorized', 'unauthorized');
      // A new account chooses its handle and name once: the service keeps them.
      const update = JSON.parse(body);
      profileUpdates.push(update);
      account.handle = update.handle;
      account.displayName = update.displayName;
      return json(res, 200, 'updated');
    }
    if (path === '/v1/me') {
      if (!signedIn(req)) return problem(res, 401, 'Unauthorized', 'unauthorized');
      return json(res, 200, {
        user: { id: account.id, email: account.email, emailVerified: true },
        // A new account has no profile until it is completed.
        profile: account.handle === null ? null : { handle: account.handle, displayName: account.displayName, showNsfw: false, roles: [], trustLevel: 1 },
      });
    }
    if (path === '/v1/auth/sign-out' && req.method === 'POST') {
      if (!signedIn(req)) return problem(res, 401, 'Unauthorized', 'unauthorized');
      // The session ends, and every token handed out for it with it (there is one session here).
      tokens.clear();
      res.writeHead(204);
      return res.end();
    }
    // Collections: the account's own (none), and any other by its id, as the catalogue gives it.
    if (path === '/v1/me/collections') {
      if (!signedIn(req)) return problem(res, 401, 'Unauthorized', 'unauthorized');
      return json(res, 200, []);
    }
    const collectionPath = /^\/v1\/collections\/([\w-]+)$/.exec(path);
    if (collectionPath && req.method === 'GET') {
      const collection = collections.find((c) => c.id === collectionPath[1]);
      if (!collection) return problem(res, 404, 'Not Found', 'NOT_FOUND');
      return json(res, 200, {
        id: collection.id,
        name: collection.name,
        description: collection.description ?? null,
        owner: { ...creator, avatarUrl: null, kind: 'user' },
        visibility: 'public',
        items: collection.items.map((it, position) => {
          const mod = modByRef(it.ref);
          const release = mod.versions.find((v) => v.version === it.version);
          return { position, mod: card(mod), versionId: release.id, version: release.version };
        }),
        updatedAt: '2026-12-05T00:00:00Z',
      });
    }
    if (path === '/v1/discover') return json(res, 200, { shelves: [{ id: 'featured', items: mods.map(card) }] });
    if (path === '/v1/stats') return json(res, 200, { downloads: 1234, activeUsers: 5, mods: mods.length });
    if (path === '/v1/categories') return json(res, 200, { items: [{ id: 'visuals', name: 'Visuals', count: mods.length }] });
    const modPath = /^\/v1\/mods\/([\w-]+)\/([\w-]+)(\/versions)?$/.exec(path);
    if (modPath && modByRef(`${modPath[1]}/${modPath[2]}`)) {
      const mod = modByRef(`${modPath[1]}/${modPath[2]}`);
      const versions = offered(mod).map((v) => ({ id: v.id, version: v.version, publishedAt: v.publishedAt ?? '2026-12-01T00:00:00Z', changelog: v.changelog }));
      if (modPath[3]) return json(res, 200, { items: versions });
      return json(res, 200, { ...card(mod), descriptionHtml: `<p>${mod.description ?? mod.summary}</p>`, hasCode: false, sizeBytes: packages.get(latest.get(mod.ref)).bytes.length, builds: [] });
    }
    // A version's record: its package file, what it needs (the same requirements the resolver
    // follows) and no game builds of its own. A mod marked `unrecorded` has versions the service
    // keeps no record of.
    const versionPath = /^\/v1\/versions\/([\w-]+)$/.exec(path);
    if (versionPath && packages.has(versionPath[1]) && !packages.get(versionPath[1]).mod.unrecorded) {
      const { release } = packages.get(versionPath[1]);
      return json(res, 200, {
        id: release.id,
        files: [{ role: 'primary', scanStatus: 'clean' }],
        dependencies: Object.entries(release.dependencies ?? {}).map(([ref, range]) => ({ ref, range, relation: 'required' })),
        builds: [],
      });
    }
    if (path === '/v1/resolve' && req.method === 'POST') {
      const sent = JSON.parse(body || '{}');
      if ((sent.requirements ?? []).some((r) => String(r.ref).startsWith('loader:'))) return problem(res, 404, 'Not Found');
      return json(res, 200, resolve(sent));
    }
    if (path === '/v1/updates/check' && req.method === 'POST') {
      if (holdingChecks) await new Promise((go) => heldChecks.push({ go, res }));
      const sent = JSON.parse(body || '{}');
      const updates = [];
      for (const entry of sent.mods ?? []) {
        const mod = modByRef(entry.ref);
        if (!mod) continue;
        const pkg = packages.get(latest.get(mod.ref));
        if (!newer(pkg.version, entry.version)) continue;
        updates.push({
          ref: mod.ref,
          from: entry.version,
          to: pkg.version,
          versionId: pkg.release.id,
          changelogExcerpt: pkg.release.changelog,
          compatible: true,
          requiresDeps: [],
          sizeBytes: pkg.bytes.length,
          publishedAt: pkg.release.publishedAt ?? '2026-12-10T00:00:00Z',
        });
      }
      return json(res, 200, { updates });
    }
    if (path === '/v1/downloads' && req.method === 'POST') {
      if (!signedIn(req)) return problem(res, 401, 'Unauthorized', 'unauthorized');
      const sent = JSON.parse(body || '{}');
      const pkg = packages.get(sent.versionId);
      if (!pkg) return problem(res, 404, 'Not Found');
      return json(res, 200, {
        url: `${base}/files/${pkg.release.id}.qorv`,
        filename: `${pkg.ref.replace('/', '-')}-${pkg.version}.qorv`,
        sha256: pkg.sha256,
        blake3: null,
        sizeBytes: pkg.bytes.length,
        expiresAt: new Date(Date.now() + 3600_000).toISOString(),
      });
    }
    return problem(res, 404, 'Not Found', 'NOT_FOUND');
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  base = `http://127.0.0.1:${server.address().port}`;

  // The browser the program opens: it signs in at once when sent to the provider and keeps every
  // other address in a list.
  const binDir = mkdtempSync(join(tmpdir(), 'qv-e2e-bin-'));
  const openedFile = join(binDir, 'opened.txt');
  // While this file exists the browser cannot be started: the opener fails as xdg-open does when
  // no browser is set up (status 3).
  const brokenFile = join(binDir, 'no-browser');
  writeFileSync(openedFile, '');
  writeFileSync(
    join(binDir, 'xdg-open'),
    `#!${process.execPath}
const { appendFileSync, existsSync } = require('node:fs');
if (existsSync(${JSON.stringify(brokenFile)})) process.exit(3);
const url = process.argv[2] ?? '';
appendFileSync(${JSON.stringify(openedFile)}, url + '\\n');
if (url.startsWith(${JSON.stringify(base + '/user_management/authorize')})) fetch(url).then((r) => r.text()).catch(() => process.exit(1));
`,
  );
  chmodSync(join(binDir, 'xdg-open'), 0o755);

  return {
    url: base,
    binDir,
    seen,
    /** The addresses the program asked the browser to open. */
    opened: () => readFileSync(openedFile, 'utf8').split('\n').filter(Boolean),
    /** Makes the provider silent (true) or lets it answer again. */
    silence: (on) => {
      silent = on;
      if (!on) for (const res of unanswered.splice(0)) res.destroy();
    },
    /** Makes the browser impossible to start (true) or lets it start again. */
    breakBrowser: (broken) => (broken ? writeFileSync(brokenFile, '') : rmSync(brokenFile, { force: true })),
    /** How many times the session was signed out at the provider. */
    providerSignOuts: () => providerSignOuts,
    /** How many access tokens handed out are still good (not signed out). */
    signedInTokens: () => tokens.size,
    /** How many transfers of a held mod's file (of the mod `ref`, or of any) are being held. */
    heldTransfers: (ref) => held.filter((h) => (!ref || h.ref === ref) && !h.res.destroyed && !h.res.writableEnded).length,
    /**
     * Ends the holding of the mod `ref` (or of every held mod): its held transfers are cut, and from
     * now on its file is served whole.
     */
    release: (ref) => {
      for (const h of held.filter((h) => !ref || h.ref === ref)) {
        h.res.destroy();
        held.splice(held.indexOf(h), 1);
      }
      if (ref) holding.delete(ref);
      else holding.clear();
    },
    /** The ranged requests of package files: "versionId bytes=…". */
    rangesAsked: () => rangesAsked,
    /** The profile completions received (their bodies). */
    profileUpdates: () => profileUpdates,
    /**
     * Holds the update checks (true): each waits unanswered until they are let go (false), and is
     * then answered with what the service offers at that moment.
     */
    holdUpdateChecks: (on) => {
      holdingChecks = on;
      if (!on) for (const { go } of heldChecks.splice(0)) go();
    },
    /** How many update checks are waiting, of programs still connected. */
    heldUpdateChecks: () => heldChecks.filter(({ res }) => !res.destroyed).length,
    /** Offers a newer version of a mod from now on. */
    publish: (ref, versionId) => latest.set(ref, versionId),
    /** The environment that points the program at this service. */
    env: (path) => ({
      PUBLIC_API_URL: base,
      WORKOS_API_BASE: base,
      WORKOS_CLIENT_ID: 'client_e2e',
      PATH: `${binDir}:${path}`,
    }),
    close: async () => {
      server.closeAllConnections?.();
      await new Promise((ok) => server.close(ok));
      rmSync(binDir, { recursive: true, force: true });
    },
  };
}
