// The real backend in the real window: a fresh data folder, a game folder made for the test, and
// a fake web API on this machine. One program start for the first run, one more for the restart.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after } from 'node:test';
import { Key, roads, waitFor } from './harness.mjs';

// A game folder as the store installs it: the folder name and the game's program.
const gameDir = join(mkdtempSync(join(tmpdir(), 'qv-e2e-game-')), 'Grand Theft Auto VI');
mkdirSync(gameDir, { recursive: true });
writeFileSync(join(gameDir, 'GTA6.exe'), 'MZ not a real game\n');

// The web API: a fake on this machine that answers the catalogue's reads with a small world of one
// creator and one mod; every other path is "not found", as for a service that has nothing there.
const creator = { handle: 'dockworks', displayName: 'Dock Works', verified: true };
const mod = {
  ref: 'dockworks/harbour-lights',
  name: 'Harbour Lights',
  summary: 'Warm lights for the harbour at night.',
  kind: 'asset-pack',
  categories: ['visuals'],
  author: creator,
  downloads: 1234,
  rating: 4.5,
  ratings: 12,
  latestVersion: { id: 'ver_1', version: '1.0.0' },
  updatedAt: '2026-12-01T00:00:00Z',
};
const answers = {
  '/v1/discover': { shelves: [{ id: 'featured', items: [mod] }] },
  '/v1/stats': { downloads: 1234, activeUsers: 5, mods: 1 },
  '/v1/categories': { items: [{ id: 'visuals', name: 'Visuals', count: 1 }] },
  '/v1/mods/dockworks/harbour-lights': { ...mod, descriptionHtml: '<p>Lamps along the quay.</p>', hasCode: false, sizeBytes: 4096, builds: [] },
  '/v1/mods/dockworks/harbour-lights/versions': { items: [{ id: 'ver_1', version: '1.0.0', publishedAt: '2026-12-01T00:00:00Z', changelog: 'First release.' }] },
};
const api = createServer((req, res) => {
  const body = answers[new URL(req.url, 'http://127.0.0.1').pathname];
  res.writeHead(body ? 200 : 404, { 'Content-Type': 'application/json', 'Access-Control-Allow-Origin': '*' });
  res.end(JSON.stringify(body ?? { code: 'NOT_FOUND', message: 'Not found' }));
});
await new Promise((ok) => api.listen(0, '127.0.0.1', ok));
after(() => new Promise((ok) => api.close(ok)));
const apiUrl = `http://127.0.0.1:${api.address().port}`;

// The definition of the game that the program carries is signed with the development key, which
// a stable build trusts only as a configured root: this run configures it so.
const trust = { QUORVEL_GSD_ROOT_KEY_ID: 'quorvel-dev-2026', QUORVEL_GSD_ROOT_KEY: 'GcRNpvKqzkT+fHYsWhzw7DLkGwkRX9pnw64H4aZFmqk=' };

roads('real', { env: { ...trust, PUBLIC_API_URL: apiUrl } }, (road, app) => {
  road('the first start leads through onboarding to the dashboard', async () => {
    await waitFor(async () => (await app.path()) === '/onboarding', 'the onboarding page');
    await app.waitHeading('Set up Quorvel');
    await app.click('Choose the game folder…');
    await app.pickInFileChooser(gameDir);
    // Added: the account step follows, then the launch step.
    await app.waitText('Sign in to download mods');
    await app.click('Continue');
    await app.waitText('Choose how the game starts');
    await app.click('Go to the dashboard');
    await waitFor(async () => (await app.path()) === '/', 'the dashboard');
    await app.waitText('GTA VI · build');
    await app.waitText(gameDir);
  });

  road('browse the catalogue and open a mod page', async () => {
    await app.nav('Browse');
    await app.openLink(await app.control('Harbour Lights', { exact: false, scope: await app.waitCss('main') }));
    await app.waitHeading('Harbour Lights');
    const main = await app.waitCss('main');
    await app.waitText('Dock Works', { scope: main });
    await app.waitText('Lamps along the quay.', { scope: main });
    await app.waitText('First release.', { scope: main });
  });

  road('settings changed are still there after a restart', async () => {
    await app.nav('Settings');
    // A select's list is a menu of the toolkit: chosen from the keyboard, as a user may.
    await (await app.field('Theme', { exact: true })).sendKeys('Dark');
    if (!(await (await app.field('Reduce transparency', { exact: true })).isSelected())) await app.toggle('Reduce transparency', { exact: true });
    await waitFor(async () => (await app.field('Reduce transparency', { exact: true })).isSelected(), 'the switch on');
    const parallel = await app.type('Downloads at the same time', '5', { exact: true });
    await parallel.sendKeys(Key.TAB);
    await waitFor(async () => (await app.script('return document.documentElement.dataset.theme || document.documentElement.className')).includes('dark'), 'the dark theme');

    await app.restart();
    await app.nav('Settings');
    await waitFor(async () => (await (await app.field('Theme', { exact: true })).getAttribute('value')) === 'dark', 'the theme kept');
    assert.ok(await (await app.field('Reduce transparency', { exact: true })).isSelected(), 'reduce transparency kept');
    assert.equal(await (await app.field('Downloads at the same time', { exact: true })).getAttribute('value'), '5');
    // The game added on the first start is still there too.
    await app.nav('Dashboard');
    await app.waitText(gameDir);
  });

  road('the window at 1024×700 shows the whole top bar', async () => {
    await app.driver.manage().window().setRect({ width: 1024, height: 700 });
    const rect = await waitFor(async () => {
      const r = await app.driver.manage().window().getRect();
      return r.width === 1024 && r.height === 700 ? r : null;
    }, 'the window at 1024×700', 5000);
    assert.equal(rect.width, 1024);
    const signIn = await app.control('Sign in', { scope: await app.waitCss('header') });
    const right = await app.script('const r = arguments[0].getBoundingClientRect(); return r.right <= innerWidth && r.left >= 0;', signIn);
    assert.ok(right, 'the Sign in button is inside the window');
    await app.nav('Mods');
    const overflow = await app.script('return document.documentElement.scrollWidth > innerWidth');
    assert.equal(overflow, false, 'nothing runs past the right edge');
  });
});
