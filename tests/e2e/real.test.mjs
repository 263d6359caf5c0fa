// The real backend in the real window: a fresh data folder, a game folder made for the test, and
// a fake web API on this machine. One program start for the first run, one more for the restart.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after } from 'node:test';
import { startFakeService } from './fake_service.mjs';
import { Key, roads, startKeyring, waitFor } from './harness.mjs';

// A game folder as the store installs it: the folder name and the game's program.
const gameDir = join(mkdtempSync(join(tmpdir(), 'qv-e2e-game-')), 'Grand Theft Auto VI');
mkdirSync(gameDir, { recursive: true });
writeFileSync(join(gameDir, 'GTA6.exe'), 'MZ not a real game\n');

// The web service: a fake on this machine (identity provider, web API and package files) with a
// small world of one creator and two mods, one needing the other.
const LIGHTS = 'Harbour Lights';
const CORE = 'Lamp Core';
const service = await startFakeService({
  account: { id: 'user_e2e', email: 'captain@example.test', handle: 'captain', displayName: 'Harbour Captain' },
  mods: [
    {
      ref: 'dockworks/harbour-lights',
      name: LIGHTS,
      summary: 'Warm lights for the harbour at night.',
      description: 'Lamps along the quay.',
      versions: [
        { id: 'ver_lights_1', version: '1.0.0', changelog: 'First release.', files: { 'harbour/lights.ini': 'warmth=0.8\n' }, dependencies: { 'dockworks/lamp-core': '^1.0.0' } },
        { id: 'ver_lights_2', version: '1.1.0', changelog: 'Brighter quay.', files: { 'harbour/lights.ini': 'warmth=0.9\n', 'harbour/quay.ini': 'lamps=12\n' }, dependencies: { 'dockworks/lamp-core': '^1.0.0' } },
      ],
    },
    {
      ref: 'dockworks/lamp-core',
      name: CORE,
      summary: 'The lamps other mods light.',
      versions: [{ id: 'ver_core_1', version: '1.2.0', changelog: 'Lamps.', files: { 'lamps/core.ini': 'lamps=on\n' } }],
    },
  ],
});
after(() => service.close());
const keyring = await startKeyring();
after(() => keyring.stop());

// The definition of the game that the program carries is signed with the development key, which
// a stable build trusts only as a configured root: this run configures it so.
const trust = { QUORVEL_GSD_ROOT_KEY_ID: 'quorvel-dev-2026', QUORVEL_GSD_ROOT_KEY: 'GcRNpvKqzkT+fHYsWhzw7DLkGwkRX9pnw64H4aZFmqk=' };

roads('real', { env: { ...trust, ...service.env(process.env.PATH) } }, (road, app) => {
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

  road('sign in through the browser', async () => {
    const header = await app.waitCss('header');
    await app.click('Sign in', { scope: header });
    // The browser signs in at the provider and comes back to the program's own address.
    await app.waitText('Harbour Captain', { scope: header, ms: 30000 });
    const opened = service.opened();
    assert.equal(opened.length, 1);
    const asked = new URL(opened[0]);
    assert.equal(asked.origin + asked.pathname, `${service.url}/user_management/authorize`);
    assert.equal(asked.searchParams.get('client_id'), 'client_e2e');
  });

  road('install a mod with its dependency', async () => {
    await app.nav('Browse');
    await app.openLink(await app.control(LIGHTS, { exact: false, scope: await app.waitCss('main') }));
    await app.waitHeading(LIGHTS);
    await app.click('Install', { scope: await app.waitCss('main') });
    const dialog = await app.waitCss('[role=dialog]');
    await app.waitText('2 packages to install', { scope: dialog });
    await app.waitText('Dependency', { scope: await app.region(CORE, { scope: dialog }) });
    await app.click('Install', { scope: dialog });
    await app.waitText('Installed: 1.0.0', { ms: 60000 });
    await app.waitGone('[role=dialog]');
    await app.nav('Mods');
    for (const name of [LIGHTS, CORE]) {
      await app.type('Search your mods', name);
      await app.field(`Enable ${name}`);
    }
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
