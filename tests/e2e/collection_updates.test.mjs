// A collection somebody shared, installed from its page, and later one of its mods updated on its
// own: the real backend in the real window with the fake web service, a game folder made for the
// test and a keyring of the test's own. One program start for the collection, a second one for the
// update that the start finds.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after } from 'node:test';
import { startFakeService } from './fake_service.mjs';
import { By, roads, startKeyring, waitFor } from './harness.mjs';
import { addTheGameFolderOnFirstStart } from './onboarding.mjs';

const gameParent = mkdtempSync(join(tmpdir(), 'qv-e2e-game-'));
const gameDir = join(gameParent, 'Grand Theft Auto VI');
mkdirSync(gameDir, { recursive: true });
after(() => rmSync(gameParent, { recursive: true, force: true }));
writeFileSync(join(gameDir, 'GTA6.exe'), 'MZ not a real game\n');

const LAMPS = 'Pier Lamps';
const GULLS = 'Gull Calls';
const COLLECTION = 'Quiet Pier';
const ACCOUNT = 'Pier Keeper';
const service = await startFakeService({
  account: { id: 'user_pier', email: 'keeper@example.test', handle: 'keeper', displayName: ACCOUNT },
  mods: [
    {
      ref: 'dockworks/pier-lamps',
      name: LAMPS,
      summary: 'Lamps along the pier.',
      versions: [
        { id: 'ver_lamps_1', version: '1.0.0', changelog: 'Six lamps.', files: { 'pier/lamps.ini': 'lamps=6\n' } },
        { id: 'ver_lamps_2', version: '1.1.0', changelog: 'Two more lamps and their posts.', files: { 'pier/lamps.ini': 'lamps=8\n', 'pier/posts.ini': 'posts=8\n' } },
      ],
    },
    {
      ref: 'dockworks/gull-calls',
      name: GULLS,
      summary: 'Gulls over the pier.',
      versions: [{ id: 'ver_gulls_1', version: '1.0.0', changelog: 'Three gulls.', files: { 'pier/gulls.ini': 'gulls=3\n' } }],
    },
  ],
  collections: [
    {
      id: 'col_quiet_pier',
      name: COLLECTION,
      description: 'Lamps and gulls for an evening on the pier.',
      items: [
        { ref: 'dockworks/pier-lamps', version: '1.0.0' },
        { ref: 'dockworks/gull-calls', version: '1.0.0' },
      ],
    },
  ],
});
after(() => service.close());
const keyring = await startKeyring();
after(() => keyring.stop());

const deployed = (path) => {
  try {
    return readFileSync(join(gameDir, 'mods', path), 'utf8');
  } catch {
    return null;
  }
};

roads('collection and automatic update', { env: service.env(process.env.PATH) }, (road, app) => {
  road('the first start adds the game folder, and the player signs in', async () => {
    await addTheGameFolderOnFirstStart(app, gameDir);
    const header = await app.waitCss('header');
    await app.click('Sign in', { scope: header });
    await app.waitText(ACCOUNT, { scope: header, ms: 60000 });
  });

  road("a collection's link opens its page; installing it plans its mods, installs them and makes its profile, which deploys them once switched to", async () => {
    // The link a friend sent, pasted where the profiles take codes and links.
    await app.nav('Profiles');
    await app.type('Paste a share code or a collection link', `${service.url}/collections/col_quiet_pier`);
    await app.click('Import', { scope: await app.waitCss('main') });
    await waitFor(async () => (await app.path()) === '/collections/col_quiet_pier', "the collection's page");
    await app.waitHeading(COLLECTION);
    const main = await app.waitCss('main');
    await app.waitText('Lamps and gulls for an evening on the pier.', { scope: main });
    await app.waitText('Dock Works', { scope: main });
    await app.waitText('2 mods', { scope: main });
    const items = await app.script("return [...document.querySelectorAll('main ol.collection-items li')].map((li) => li.innerText.replace(/\\s+/g, ' ').trim())");
    assert.deepEqual(items, [`${LAMPS} 1.0.0`, `${GULLS} 1.0.0`]);

    await app.click('Install the collection', { scope: main });
    const dialog = await app.waitCss('[role=dialog]');
    await app.waitText(`Install ${COLLECTION}`, { scope: dialog });
    await app.waitText('2 packages to install', { scope: dialog });
    for (const name of [LAMPS, GULLS]) await app.waitText('Requested', { scope: await app.region(name, { scope: dialog }) });
    await app.click('Install', { scope: dialog });
    // Installed, the page shows the profiles, among them the one made from the collection with
    // both mods; the profile that was active stays so, without them.
    await waitFor(async () => (await app.path()) === '/profiles', 'the profiles page', 60000);
    await app.waitGone('[role=dialog]');
    const made = await app.region('Lamps and gulls for an evening on the pier.', { scope: await app.waitCss('main') });
    await app.waitText(COLLECTION, { scope: made });
    await app.waitText('2 mods, 2 enabled', { scope: made });
    const active = await app.region('Active', { scope: await app.waitCss('main') });
    await app.waitText('Default', { scope: active });
    await app.waitText('0 mods', { scope: active });
    // Each version the collection names, fetched once, as the service sent it.
    assert.equal(service.seen.filter((r) => r === 'GET /files/ver_lamps_1.qorv').length, 1);
    assert.equal(service.seen.filter((r) => r === 'GET /files/ver_gulls_1.qorv').length, 1);
    // Switched to, its mods reach the game folder (automatic deploys are on).
    await app.click('Switch to', { scope: made });
    await app.waitText(`Switched to ${COLLECTION}.`, { scope: await app.waitCss('main') });
    await waitFor(() => deployed('pier/lamps.ini') === 'lamps=6\n' && deployed('pier/gulls.ini') === 'gulls=3\n', 'the collection deployed', 30000);
    await app.nav('Dashboard');
    await app.waitText('Game folder is up to date', { ms: 30000 });
    await app.nav('Mods');
    for (const name of [LAMPS, GULLS]) {
      await app.type('Search your mods', name);
      await app.waitText(`${name} 1.0.0`, { scope: await app.waitCss('main') });
    }
  });

  road('a mod set to update automatically is updated at the next start with nothing pressed: the page says so, and the update is deployed', async () => {
    await app.nav('Mods');
    await app.type('Search your mods', LAMPS);
    await app.click(`More actions for ${LAMPS}`);
    await app.click('Update automatically', { scope: await app.waitCss('[role=menu]') });
    await app.waitText('Update policy set: Update automatically');
    // At the next start the window checks for updates on its own, and an update of a mod set to
    // update automatically starts the automatic run (the timer's own run comes 30 s later).
    // The service answers the next start's update checks only once the window has read the
    // library: what the page knew before the run is the report it takes as seen. Held before the
    // new version is out, so that no check of this start finds it.
    service.holdUpdateChecks(true);
    service.publish('dockworks/pier-lamps', 'ver_lamps_2');
    try {
      await app.restart();
      await app.control(ACCOUNT, { exact: false, scope: await app.waitCss('header') });
      await waitFor(() => service.heldUpdateChecks() > 0, 'the update check of the start');
      await app.nav('Mods');
      await app.type('Search your mods', LAMPS);
      await app.waitText(`${LAMPS} 1.0.0`, { scope: await app.waitCss('main') });
    } finally {
      service.holdUpdateChecks(false);
    }
    const notice = await app.waitCss('[data-notice="autoUpdate"]', 60000);
    await app.waitText('1 mod was updated automatically.', { scope: notice });
    assert.ok(!(await app.text(notice)).includes('need your review'), await app.text(notice));
    await app.waitText(`${LAMPS} 1.1.0`, { scope: await app.waitCss('main') });
    // The run's automatic deploy: the new version's files in the game folder, the other mod kept.
    await waitFor(() => deployed('pier/posts.ini') === 'posts=8\n' && deployed('pier/lamps.ini') === 'lamps=8\n', 'the update deployed', 30000);
    assert.equal(deployed('pier/gulls.ini'), 'gulls=3\n');
    assert.ok(existsSync(join(gameDir, 'GTA6.exe')));
    // Dismissed, the notice goes, and the report it told of is not told again on another page.
    await app.click('Dismiss', { scope: notice });
    await app.waitGone('[data-notice="autoUpdate"]');
    await app.nav('Dashboard');
    await app.waitText('Game folder is up to date', { ms: 30000 });
    assert.equal((await app.driver.findElements(By.css('[data-notice="autoUpdate"]'))).length, 0);
  });
});
