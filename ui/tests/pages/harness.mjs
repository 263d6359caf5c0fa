// Shared pieces of the page tests: a server for ui/dist that answers like the desktop shell's
// page server (same fallbacks, the production content security policy with the scripts' hashes),
// and Debian's Chromium driven through playwright-core.
import { createHash } from 'node:crypto';
import { mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join, resolve } from 'node:path';
import { chromium } from 'playwright-core';

export const uiRoot = resolve(import.meta.dirname, '../..');
export const distDir = join(uiRoot, 'dist');

const TYPES = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.woff': 'application/font-woff',
  '.woff2': 'application/font-woff',
  '.json': 'application/json',
};

function walk(dir, prefix = '') {
  const out = [];
  for (const name of readdirSync(dir)) {
    const full = join(dir, name);
    if (statSync(full).isDirectory()) out.push(...walk(full, `${prefix}/${name}`));
    else out.push(`${prefix}/${name}`);
  }
  return out;
}

/** The production policy of the app, completed with one hash source per script. */
export function productionPolicy(files) {
  const hashes = files
    .filter((f) => f.endsWith('.js'))
    .map((f) => `'sha256-${createHash('sha256').update(readFileSync(join(distDir, f))).digest('base64')}'`)
    .sort();
  const api = 'https://api.quorvel.example';
  return [
    `default-src 'self'`,
    `base-uri 'self'`,
    `connect-src qv-app: http://qv-app.localhost ${api}`,
    `font-src 'self' data:`,
    `form-action 'none'`,
    `frame-src 'none'`,
    `img-src 'self' ${api} data: blob:`,
    `media-src 'self' ${api}`,
    `object-src 'none'`,
    `script-src 'self' ${hashes.join(' ')}`,
    `style-src 'self' 'unsafe-inline'`,
  ].join('; ');
}

/** Serves ui/dist on 127.0.0.1 with the page server's fallbacks. */
export async function serveDist() {
  const files = new Set(walk(distDir));
  const policy = productionPolicy([...files]);
  const server = createServer((req, res) => {
    const url = new URL(req.url ?? '/', 'http://127.0.0.1');
    let path = decodeURIComponent(url.pathname).replace(/\\/g, '/').replace(/\/+/g, '/');
    const candidates = [path, `${path}.html`, `${path.replace(/\/$/, '')}/index.html`];
    let served = candidates.find((c) => files.has(c)) ?? '/index.html';
    const requestedType = TYPES[extname(path).toLowerCase()] ?? 'text/html';
    const type = files.has(path) ? TYPES[extname(served)] : requestedType;
    const headers = { 'Content-Type': type, 'Cache-Control': 'no-cache' };
    if (served.endsWith('.html')) headers['Content-Security-Policy'] = policy;
    res.writeHead(200, headers);
    res.end(readFileSync(join(distDir, served)));
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const { port } = server.address();
  return { origin: `http://127.0.0.1:${port}`, close: () => new Promise((r) => server.close(r)) };
}

export async function launchBrowser() {
  const profile = mkdtempSync(join(tmpdir(), 'qv-ui-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.QV_CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    viewport: { width: 1280, height: 800 },
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
  return {
    context,
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// QV_PAGES_REPLY_DELAY_MS=40 holds each answer of the mock back for a random 0 to 40 ms, as the
// native side's answers come on a busy machine: a check that reads what an answer brings at one
// look, instead of waiting for it, then fails.
const replyDelay = Number(process.env.QV_PAGES_REPLY_DELAY_MS ?? 0);

/** Opens a page that records console errors, failed loads and policy violations. */
export async function watchedPage(context) {
  const page = await context.newPage();
  if (replyDelay > 0) {
    await page.addInitScript((most) => {
      const late = (value) => new Promise((r) => setTimeout(r, Math.random() * most)).then(value);
      // The mock is made as the page's script starts; a page without one (the shell's) is left.
      const wrap = (frames = 0) => {
        const mock = window.__QV_MOCK__;
        if (!mock) return frames < 120 && requestAnimationFrame(() => wrap(frames + 1));
        const invoke = mock.invoke.bind(mock);
        mock.invoke = (name, args) =>
          invoke(name, args).then(
            (reply) => late(() => reply),
            (error) => late(() => Promise.reject(error)),
          );
      };
      wrap();
    }, replyDelay);
  }
  const problems = [];
  page.on('console', (msg) => {
    if (msg.type() === 'error') problems.push(`console: ${msg.text()}`);
  });
  page.on('pageerror', (err) => problems.push(`page error: ${err.message}`));
  page.on('requestfailed', (req) => {
    // A picture still loading when the test moves on to another route is cut off by the browser;
    // that is the test's navigation, not a fault of the page.
    if (req.failure()?.errorText === 'net::ERR_ABORTED') return;
    problems.push(`request failed: ${req.url()} (${req.failure()?.errorText ?? 'unknown'})`);
  });
  await page.addInitScript(() => {
    // The desktop shell freezes Object.prototype before any page script runs.
    Object.freeze(Object.prototype);
    document.addEventListener('securitypolicyviolation', (e) => {
      console.error(`CSP violation: ${e.violatedDirective} ${e.blockedURI}`);
    });
  });
  return { page, problems };
}

/**
 * Polls `probe` until it gives a truthy value and returns that value. What a page shows after an
 * action often comes from a reply read back in a later task, so a check of it waits for it here
 * instead of reading it once. After `ms` it throws `message`: a text, or a function (async or not)
 * of the last value read that says what was found.
 */
export async function eventually(probe, message, ms = 15000) {
  const end = Date.now() + ms;
  for (;;) {
    let last;
    let failure = null;
    try {
      last = await probe();
      if (last) return last;
    } catch (e) {
      failure = e;
    }
    if (Date.now() > end) {
      const said = typeof message === 'function' ? await message(last) : message;
      throw new Error(failure ? `${said} (${failure.message.split('\n')[0]})` : said);
    }
    await new Promise((r) => setTimeout(r, 50));
  }
}

/** Named checks that run one after another and report each; `finish` prints the tally and exits. */
export function checklist(label) {
  const results = [];
  async function check(name, fn) {
    const started = Date.now();
    try {
      await fn();
      results.push([name, null]);
      console.log(`ok   ${name} (${Date.now() - started} ms)`);
    } catch (e) {
      results.push([name, e]);
      console.log(`FAIL ${name}\n     ${String(e?.stack ?? e).split('\n').join('\n     ')}`);
    }
  }
  function assert(cond, message) {
    if (!cond) throw new Error(message);
  }
  function finish() {
    const failed = results.filter(([, e]) => e).length;
    console.log(`${label}: ${results.length - failed} passed, ${failed} failed`);
    process.exit(failed ? 1 : 0);
  }
  return { check, assert, finish };
}

/** Opening a route, the mock's recorded calls and the axe check, for the page test scripts. */
export function pageTools(page, origin, assert) {
  const axeSource = readFileSync(join(uiRoot, 'node_modules/axe-core/axe.min.js'), 'utf8');
  async function open(path, heading) {
    await page.goto(origin + path);
    await page.waitForSelector('nav[aria-label="Main"] a', { timeout: 15000 });
    if (heading) await page.waitForFunction((h) => document.querySelector('main h1')?.textContent === h, heading);
    await page.waitForLoadState('networkidle');
  }
  const calls = (name) => page.evaluate((n) => window.__QV_MOCK__.calls.filter((c) => c.name === n).map((c) => c.args), name);
  /** Opens a route and waits for the frame and the page's heading. */
  async function goto(route) {
    await page.goto(origin + route);
    await page.waitForSelector('nav[aria-label="Main"] a', { timeout: 15000 });
    await page.waitForSelector('main h1');
  }
  async function setTheme(theme) {
    await page.click(`.theme-switch input[value="${theme}"]`, { force: true });
    await page.waitForFunction((t) => document.documentElement.dataset.theme === t, theme);
  }
  /** Serious or critical axe findings on the page as it stands. */
  async function axeFindings() {
    if (!(await page.evaluate(() => 'axe' in window))) await page.evaluate(axeSource);
    return page.evaluate(async () => {
      const r = await window.axe.run(document, { resultTypes: ['violations'] });
      return r.violations
        .filter((v) => v.impact === 'serious' || v.impact === 'critical')
        .map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
    });
  }
  async function axe(where) {
    const violations = await axeFindings();
    assert(violations.length === 0, `${where}: ${violations.join('\n')}`);
  }
  return { open, goto, setTheme, calls, axe, axeFindings };
}
