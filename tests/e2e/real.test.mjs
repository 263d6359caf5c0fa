// The real backend in the real window: a fresh data folder, a game folder made for the test, and
// a fake web service on this machine. The roads a new user takes, in order, on one program start:
// onboarding, the catalogue, signing in, installing, the library, deploying, profiles and updates;
// one more start for the restart.
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { chmodSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, readlinkSync, renameSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { after } from 'node:test';
import { startFakeService } from './fake_service.mjs';
import { addTheGameFolderOnFirstStart } from './onboarding.mjs';
import { KEYRING_PASSWORD, Key, roads, startKeyring, waitFor } from './harness.mjs';
import { ARCHIVE_MOD, PACKAGE_MOD, installFromFiles } from './install_file_roads.mjs';
import { createSwitchRenameDelete, shareCodeAndImport } from './profile_roads.mjs';

// A game folder as the store installs it: the folder name and the game's program.
const gameParent = mkdtempSync(join(tmpdir(), 'qv-e2e-game-'));
const gameDir = join(gameParent, 'Grand Theft Auto VI');
mkdirSync(gameDir, { recursive: true });
after(() => rmSync(gameParent, { recursive: true, force: true }));
writeFileSync(join(gameDir, 'GTA6.exe'), 'MZ not a real game\n');

// The web service: a fake on this machine (identity provider, web API and package files) with a
// small world of one creator and two mods, one needing the other.
const LIGHTS = 'Harbour Lights';
const CORE = 'Lamp Core';
// Its package arrives altered on the way: its bytes do not have the hash the service states.
const BUOYS = 'Broken Buoys';
// Their first transfers stall halfway, until the road releases them.
const FOGHORN = 'Foghorn';
const BELL = 'Harbour Bell';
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
      ref: 'dockworks/broken-buoys',
      name: BUOYS,
      summary: 'Buoys that blink in the bay.',
      damaged: true,
      unrecorded: true,
      versions: [{ id: 'ver_buoys_1', version: '1.0.0', changelog: 'Blinking.', files: { 'bay/buoys.ini': 'blink=1\n' } }],
    },
    {
      ref: 'dockworks/foghorn',
      name: FOGHORN,
      summary: 'A foghorn for the harbour mouth.',
      held: true,
      // Sound does not compress: the transfer is long enough to be seen halfway.
      versions: [{ id: 'ver_foghorn_1', version: '1.0.0', changelog: 'Blows.', files: { 'harbour/foghorn.bin': randomBytes(256 * 1024) } }],
    },
    {
      ref: 'dockworks/harbour-bell',
      name: BELL,
      summary: 'A bell on the harbour wall.',
      held: true,
      versions: [{ id: 'ver_bell_1', version: '1.0.0', changelog: 'Rings.', files: { 'harbour/bell.bin': randomBytes(256 * 1024) } }],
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

// Wine, as the program finds it on the PATH to run the game's Windows program: it notes each start
// (its arguments, one line a start) and runs the game as Wine does, the game's path as the command
// of a process whose image is Wine's loader. The "game" runs until the road ends it.
const wineDir = mkdtempSync(join(tmpdir(), 'qv-e2e-wine-'));
// A game a road left running is ended first: once its loader is deleted it is no longer found.
after(() => {
  wine.quit();
  rmSync(wineDir, { recursive: true, force: true });
});
const loader = join(wineDir, 'wine64-preloader');
copyFileSync('/usr/bin/sleep', loader);
chmodSync(loader, 0o755);
writeFileSync(
  join(wineDir, 'wine'),
  `#!/bin/bash\n(IFS=$'\\t'; echo "$*") >> '${wineDir}/starts.txt'\nexec -a "$1" '${loader}' 600\n`,
  { mode: 0o755 },
);
const wine = {
  starts: () => (existsSync(join(wineDir, 'starts.txt')) ? readFileSync(join(wineDir, 'starts.txt'), 'utf8').split('\n').filter(Boolean).map((l) => l.split('\t')) : []),
  // The starts once there are `count` of them: the page says the game runs a moment before this
  // Wine's script has written its line.
  startsReached: async (count) => {
    await waitFor(() => wine.starts().length >= count, `start ${count} of the game`);
    return wine.starts();
  },
  // The running games: the processes whose image is the loader.
  games: () =>
    readdirSync('/proc').filter((pid) => /^\d+$/.test(pid)).filter((pid) => {
      try {
        return readlinkSync(`/proc/${pid}/exe`) === loader;
      } catch {
        return false;
      }
    }).map(Number),
  // The player quits the game; or it crashes (a segmentation fault).
  quit: (signal = 'SIGTERM') => {
    for (const pid of wine.games()) process.kill(pid, signal);
  },
  // The same once the game runs: the page says it runs as soon as its start is under way, a moment
  // before this Wine's script has become the game's process.
  quitRunning: async (signal) => {
    await waitFor(() => wine.games().length > 0, 'the game to run');
    wine.quit(signal);
  },
};

// A launch method a player got elsewhere: a launcher package (its manifest alone) that starts the
// game through a program of its own, which lies beside the game's.
const JSZip = createRequire(join(resolve(import.meta.dirname, '../..'), 'ui/package.json'))('jszip');
const LAUNCHER = 'Road Launcher';
async function writeLauncherPackage() {
  const zip = new JSZip();
  zip.file('quorvel.json', JSON.stringify({
    schemaVersion: 1,
    id: 'dockworks/road-launcher',
    name: LAUNCHER,
    version: '1.0.0',
    summary: 'Starts the game through the road launcher.',
    authors: [{ name: 'Dock Works' }],
    license: 'MIT',
    kind: 'launcher',
    categories: ['visuals'],
    game: { id: 'gta6', builds: '*' },
    provides: ['launcher:road-launcher'],
    // What the player may set for it: the settings show it, and Play passes its arguments.
    options: [{ type: 'toggle', id: 'windowed', label: 'Windowed', default: false }],
    launch: {
      program: { fileNames: ['RoadLauncher.exe'], defaultLocations: ['{gameRoot}/RoadLauncher.exe'], label: LAUNCHER },
      args: ['-road'],
      modes: { modded: { args: ['-modded'] }, clean: { args: ['-clean'] } },
      optionArgs: [{ option: 'windowed', equals: true, args: ['-windowed'] }],
      processNames: ['RoadLauncher.exe'],
    },
  }, null, 2));
  const file = join(gameParent, 'road-launcher-1.0.0.qorv');
  writeFileSync(file, await zip.generateAsync({ type: 'nodebuffer', compression: 'DEFLATE' }));
  writeFileSync(join(gameDir, 'RoadLauncher.exe'), 'MZ not a real launcher\n');
  return file;
}

// A mod from a file with an option: its night lamps are placed only while the toggle is on.
const OPTIONED = 'Night Buoys';
async function writeOptionedPackage() {
  const zip = new JSZip();
  zip.file('quorvel.json', JSON.stringify({
    schemaVersion: 1,
    id: 'dockworks/night-buoys',
    name: OPTIONED,
    version: '1.0.0',
    summary: 'Buoys for the bay, lit at night if you like.',
    authors: [{ name: 'Dock Works' }],
    license: 'MIT',
    kind: 'asset-pack',
    categories: ['visuals'],
    game: { id: 'gta6', builds: '*' },
    install: [{ from: 'data/', to: 'mods:/' }],
    options: [{ type: 'toggle', id: 'night', label: 'Night lamps', default: false, install: [{ from: 'night/', to: 'mods:/' }] }],
  }, null, 2));
  zip.file('data/bay/buoys.ini', 'buoys=4\n');
  zip.file('night/bay/night.ini', 'lamps=lit\n');
  const file = join(gameParent, 'night-buoys-1.0.0.qorv');
  writeFileSync(file, await zip.generateAsync({ type: 'nodebuffer', compression: 'DEFLATE' }));
  return file;
}

roads('real', { env: service.env(`${wineDir}:${process.env.PATH}`) }, (road, app) => {
  road('the first start leads through onboarding to the dashboard', async () => {
    await addTheGameFolderOnFirstStart(app, gameDir);
  });

  road('browse the catalogue and open a mod page', async () => {
    await app.nav('Browse');
    await app.openLink(await app.control('Harbour Lights', { exact: false, scope: await app.waitCss('main') }));
    await app.waitHeading('Harbour Lights');
    const main = await app.waitCss('main');
    await app.waitText('Dock Works', { scope: main });
    await app.waitText('Lamps along the quay.', { scope: main });
    await app.waitText('First release.', { scope: main });
    // The catalogue answered: the header says the service is reached, whatever the system's
    // network looks like here (this private namespace has none but the loopback).
    await waitFor(async () => (await (await app.waitCss('header .network')).getAttribute('aria-label')) === 'Online', 'the icon to say online');
    // What the version needs, as the install plan will list it.
    const requirements = await app.region('Requirements', { scope: main });
    await app.waitText('Required', { scope: requirements });
    await app.waitText('Lamp Core', { scope: requirements });
    await app.waitText('versions ^1.0.0', { scope: requirements });
    assert.ok(!(await app.text(requirements)).includes('has no record'), await app.text(requirements));
    // A version the service keeps no record of: the page names it.
    await app.nav('Browse');
    await app.openLink(await app.control(BUOYS, { exact: false, scope: await app.waitCss('main') }));
    await app.waitHeading(BUOYS);
    const unrecorded = await app.region('Requirements', { scope: await app.waitCss('main') });
    await app.waitText('The catalogue has no record of version 1.0.0 of this mod, so its requirements cannot be listed.', { scope: unrecorded });
    assert.ok(!(await app.text(unrecorded)).includes('(404)'), await app.text(unrecorded));
  });

  road('a sign-in whose page no program opens keeps waiting for the browser and can be cancelled', async () => {
    service.breakBrowser(true);
    try {
      const header = await app.waitCss('header');
      await app.click('Sign in', { scope: header });
      await app.waitText('Signing in…', { scope: header });
      await app.click('Cancel', { scope: header });
      await app.control('Sign in', { scope: header });
      assert.deepEqual(service.opened(), []);
    } finally {
      service.breakBrowser(false);
    }
  });

  road('a sign-in cancelled while the provider is still silent ends at once, and nothing of it shows later', async () => {
    service.silence(true);
    try {
      const header = await app.waitCss('header');
      const opened = service.opened().length;
      await app.click('Sign in', { scope: header });
      await app.waitText('Signing in…', { scope: header });
      // The start asks the provider nothing: the browser gets the sign-in page, which the silent
      // provider does not answer.
      await waitFor(async () => service.opened().length === opened + 1, 'the browser to be given the sign-in page');
      await app.click('Cancel', { scope: header });
      // The attempt is over: Sign in can be clicked again straight away.
      await app.control('Sign in', { scope: header, ms: 2000 });
      await new Promise((ok) => setTimeout(ok, 3000));
      const text = await app.text();
      assert.ok(!text.includes('Signing in did not finish'), 'the cancelled sign-in was told as a failure');
      await app.control('Sign in', { scope: header });
      assert.equal(service.opened().length, opened + 1);
    } finally {
      service.silence(false);
    }
  });

  road('sign in through the browser', async () => {
    const header = await app.waitCss('header');
    const before = service.opened().length;
    await app.click('Sign in', { scope: header });
    // The browser signs in at the provider and comes back to the program's own address.
    await app.waitText('Harbour Captain', { scope: header, ms: 60000 });
    const opened = service.opened();
    assert.equal(opened.length, before + 1);
    const asked = new URL(opened[before]);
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
    await app.waitText('Required dependency', { scope: await app.region(CORE, { scope: dialog }) });
    await app.click('Install', { scope: dialog });
    await app.waitText('Installed: 1.0.0', { ms: 60000 });
    await app.waitGone('[role=dialog]');
    await app.nav('Mods');
    for (const name of [LIGHTS, CORE]) {
      await app.type('Search your mods', name);
      await app.field(`Enable ${name}`);
    }
    // The dependency joins the load order after the mod that needs it; the load order says so.
    await app.nav('Load order');
    const main = await app.waitCss('main');
    await waitFor(async () => /(Harbour Lights|dockworks\/harbour-lights) should load after/u.test(await app.text(main)),
      'the warning that Harbour Lights should load after Lamp Core');
    // Uninstalling the dependency asks whether to uninstall it, and nothing more.
    await app.nav('Mods');
    await app.type('Search your mods', CORE);
    await app.click(`More actions for ${CORE}`);
    await app.click('Uninstall…');
    const question = await app.waitCss('[role=dialog]');
    await app.waitText('from the library and from every profile.', { scope: question });
    await app.waitText(CORE, { scope: question });
    await app.click('Cancel', { scope: question });
    await app.waitGone('[role=dialog]');
  });

  road('a folder no program opens says so, with its path to copy: the logs and a mod\'s folder', async () => {
    service.breakBrowser(true);
    try {
      await app.nav('Settings');
      await app.click('Diagnostics', { scope: await app.waitCss('main') });
      await app.click('Open logs');
      const logs = await app.waitCss('.error-notice[data-unopened]');
      await app.waitText('No program opened the folder', { scope: logs });
      await app.waitText("Couldn't open the logs folder: xdg-open failed with code 3", { scope: logs });
      assert.equal(await (await app.field('Path of the folder', { scope: logs })).getAttribute('value'), join(app.home.data, 'logs'));
      await app.click('Dismiss', { scope: logs });

      await app.nav('Mods');
      await app.type('Search your mods', LIGHTS);
      await app.click(`More actions for ${LIGHTS}`);
      await app.click('Open folder');
      const dialog = await app.waitCss('[role=dialog]');
      await app.waitText('No program opened the folder', { scope: dialog });
      await app.waitText("Couldn't open the folder: xdg-open failed with code 3", { scope: dialog });
      const path = await (await app.field('Path of the folder', { scope: dialog })).getAttribute('value');
      assert.ok(existsSync(path) && statSync(path).isDirectory(), path);
      assert.ok(!(await app.text(dialog)).includes('Something went wrong'), await app.text(dialog));
      await app.click('Close', { scope: dialog });
      await app.waitGone('[role=dialog]');
    } finally {
      service.breakBrowser(false);
    }
  });

  road('a package that arrives altered is not installed', async () => {
    await app.nav('Browse');
    await app.openLink(await app.control(BUOYS, { exact: false, scope: await app.waitCss('main') }));
    await app.waitHeading(BUOYS);
    await app.click('Install', { scope: await app.waitCss('main') });
    const dialog = await app.waitCss('[role=dialog]');
    await app.waitText('1 package to install', { scope: dialog });
    await app.click('Install', { scope: dialog });
    await app.waitText('Download damaged', { scope: dialog, ms: 30000 });
    // The reason says what happened and what to do, in the player's words: the two digests are
    // for the log, not for the dialog.
    await app.waitText('was damaged on the way, so it was not used. Try again to get a fresh copy.', { scope: dialog });
    const said = await app.text(dialog);
    assert.ok(!said.includes('corrupted') && !said.includes('expected'), said);
    // One way on, as the message says: "Try again" (no second button that does the same).
    const retries = await app.script(`return [...arguments[0].querySelectorAll('button')].map((b) => b.innerText.trim()).filter((t) => t === 'Try again' || t === 'Plan again')`, dialog);
    assert.deepEqual(retries, ['Try again']);
    const outside = await app.script(`return [...document.querySelectorAll('.error-notice__message')].filter((m) => {
      const box = m.closest('.error-notice').getBoundingClientRect(), r = m.getBoundingClientRect();
      return m.scrollWidth > m.clientWidth + 1 || r.right > box.right + 1;
    }).map((m) => m.innerText.slice(0, 60))`);
    assert.deepEqual(outside, []);
    await app.closeDialogs();
    // Nothing of it reached the library or the game folder.
    await app.nav('Mods');
    await app.type('Search your mods', BUOYS);
    await app.waitText('No mod matches these filters.');
    assert.equal(existsSync(join(gameDir, 'mods/bay')), false);
  });

  road('enable and disable a mod', async () => {
    await app.nav('Mods');
    await app.type('Search your mods', LIGHTS);
    const before = await (await app.field(`Enable ${LIGHTS}`)).isSelected();
    await app.toggle(`Enable ${LIGHTS}`);
    await waitFor(async () => (await (await app.field(`Enable ${LIGHTS}`)).isSelected()) !== before, 'the switch to turn');
    // What the library keeps, not only what the page shows: the page read afresh shows it too.
    await app.nav('Dashboard');
    await app.nav('Mods');
    await app.type('Search your mods', LIGHTS);
    await waitFor(async () => (await (await app.field(`Enable ${LIGHTS}`)).isSelected()) !== before, 'the switch kept');
    await app.toggle(`Enable ${LIGHTS}`);
    await waitFor(async () => (await (await app.field(`Enable ${LIGHTS}`)).isSelected()) === before, 'the switch to turn back');
  });

  road('change the load order', async () => {
    await app.nav('Load order');
    const order = () =>
      app.script(`return [...document.querySelectorAll('main [aria-label^="Move "][aria-label*=", position "]')]
        .map((h) => /^Move (.*), position (\\d+)$/.exec(h.getAttribute('aria-label'))).filter(Boolean).map((m) => m[1])`);
    const before = await waitFor(async () => ((await order()).length === 2 ? order() : null), 'the load order of the two mods');
    assert.deepEqual([...before].sort(), [CORE, LIGHTS].sort());
    await app.click(`Move ${before[0]} later`);
    await waitFor(async () => (await order()).join() === [before[1], before[0]].join(), `${before[0]} to move one place later`);
    // Kept by the library: the page read afresh shows the new order.
    await app.nav('Mods');
    await app.nav('Load order');
    await waitFor(async () => (await order()).join() === [before[1], before[0]].join(), 'the new order kept');
  });

  road('deploy and verify', async () => {
    await app.nav('Dashboard');
    // The changes above may have been deployed already on their own (automatic deploys are on).
    await app.click('Deploy now');
    await app.waitText('Game folder is up to date', { ms: 30000 });
    // The mods' files are in the game's mods folder.
    assert.equal(readFileSync(join(gameDir, 'mods/harbour/lights.ini'), 'utf8'), 'warmth=0.8\n');
    assert.equal(readFileSync(join(gameDir, 'mods/lamps/core.ini'), 'utf8'), 'lamps=on\n');
    await app.click('Verify');
    await app.waitText('No deployed file was changed.');
    // A deployed file changed behind the program's back is found: saved over as an editor does,
    // a new file in its place.
    writeFileSync(join(gameDir, 'mods/lamps/core.ini.new'), 'lamps=off\n');
    renameSync(join(gameDir, 'mods/lamps/core.ini.new'), join(gameDir, 'mods/lamps/core.ini'));
    await app.click('Verify');
    await app.waitText('1 file differs from what was deployed:');
    await app.waitText('lamps/core.ini');
    // And one written over in its place: a hard-linked file is the staged copy itself, whose edit
    // shows only in its size, time and bytes against those recorded when it was placed.
    const lights = join(gameDir, 'mods/harbour/lights.ini');
    assert.ok(statSync(lights).nlink > 1, 'placed as a hard link');
    writeFileSync(lights, 'warmth=0.25\n');
    await app.click('Verify');
    await app.waitText('2 files differ from what was deployed:');
    await app.waitText('harbour/lights.ini');
    // Its bytes put back, it is whole again (for the roads after this one too).
    writeFileSync(lights, 'warmth=0.8\n');
    await app.click('Verify');
    await app.waitText('1 file differs from what was deployed:');
  });

  road('create, switch to, rename and delete a profile', async () => {
    await createSwitchRenameDelete(app);
  });

  road('install a package and a plain ZIP from files picked in the file chooser', async () => {
    await installFromFiles(app);
  });

  road('export a profile as a code and import it', async () => {
    await shareCodeAndImport(app, 'Default', /^qvp1\./, [PACKAGE_MOD, ARCHIVE_MOD]);
  });

  road("uninstalling a mod deletes its version's folder in the library's staging folder", async () => {
    await app.nav('Mods');
    await app.type('Search your mods', PACKAGE_MOD);
    await app.click(PACKAGE_MOD, { exact: false, scope: await app.waitCss('.mod-row') });
    const folder = await waitFor(
      () => app.script(`const dt = [...document.querySelectorAll('aside.detail dt')].find((d) => d.textContent === 'Folder'); return dt?.nextElementSibling?.textContent || null`),
      "the mod's folder in its detail",
    );
    assert.ok(existsSync(folder) && statSync(folder).isDirectory(), folder);
    await app.click(`More actions for ${PACKAGE_MOD}`);
    await app.click('Uninstall…');
    await app.click('Uninstall', { scope: await app.waitCss('[role=dialog]') });
    await app.waitText('No mod matches these filters.', { ms: 30000 });
    // The version's folder went; the mod's folder above it stays.
    assert.equal(existsSync(folder), false, folder);
    assert.ok(existsSync(dirname(folder)), dirname(folder));
  });

  road('check and apply an update', async () => {
    service.publish('dockworks/harbour-lights', 'ver_lights_2');
    await app.nav('Updates');
    await app.click('Check for updates');
    await app.control('Check for updates'); // enabled again once the check is done
    await app.waitText(`${LIGHTS} 1.0.0 → 1.1.0`);
    // The check says what it found.
    await app.waitText(': 1 update.', { scope: await app.waitCss('main [data-checked]') });
    await app.toggle(`Update ${LIGHTS}`, { exact: true });
    await app.click('Update 1 selected');
    await app.waitNoText(`${LIGHTS} 1.0.0 → 1.1.0`, { ms: 30000 });
    await app.nav('Mods');
    await app.type('Search your mods', LIGHTS);
    await app.waitText(`${LIGHTS} 1.1.0`, { scope: await app.waitCss('main') });
    // Deployed, the game folder has the new version's files: one changed, one added.
    await app.nav('Dashboard');
    await app.click('Deploy now');
    await waitFor(() => existsSync(join(gameDir, 'mods/harbour/quay.ini')), 'the new version deployed');
    await app.waitText('Game folder is up to date', { ms: 30000 });
    assert.equal(readFileSync(join(gameDir, 'mods/harbour/lights.ini'), 'utf8'), 'warmth=0.9\n');
  });

  road('a download paused on the Downloads page goes on from where it stopped once resumed, and its mod is installed', async () => {
    await app.nav('Browse');
    await app.openLink(await app.control(FOGHORN, { exact: false, scope: await app.waitCss('main') }));
    await app.waitHeading(FOGHORN);
    await app.click('Install', { scope: await app.waitCss('main') });
    const dialog = await app.waitCss('[role=dialog]');
    await app.waitText('1 package to install', { scope: dialog });
    await app.click('Install', { scope: dialog });
    // The install waits for its download; the player looks at it on the Downloads page.
    await app.click('Hide', { scope: dialog });
    await app.nav('Downloads');
    const row = () => app.waitCss('main li.download[data-state]');
    await waitFor(() => service.heldTransfers('dockworks/foghorn') > 0, 'the transfer to stall halfway');
    await waitFor(async () => (await (await row()).getAttribute('data-state')) === 'downloading', 'the download under way');
    await app.click(`Pause ${FOGHORN}`);
    await waitFor(async () => (await (await row()).getAttribute('data-state')) === 'paused', 'the download paused');
    await app.waitText('Paused', { scope: await row() });
    // What it had is kept: resumed, it asks only for the rest.
    service.release('dockworks/foghorn');
    const asked = service.rangesAsked().length;
    await app.click(`Resume ${FOGHORN}`);
    await waitFor(() => service.rangesAsked().slice(asked).some((r) => /^ver_foghorn_1 bytes=[1-9]\d*-$/.test(r)), 'a request for the rest of the file');
    await app.nav('Mods');
    await app.type('Search your mods', FOGHORN);
    await app.field(`Enable ${FOGHORN}`);
  });

  road('a download cancelled on the Downloads page while under way ends cancelled, its partial file deleted, and its mod is not installed', async () => {
    // The files being downloaded: in the library's staging folder (beside the game's by default).
    const partsIn = (dir) =>
      readdirSync(dir, { withFileTypes: true }).flatMap((e) => (e.isDirectory() ? partsIn(join(dir, e.name)) : e.name.endsWith('.part') ? [join(dir, e.name)] : []));
    const partFiles = () => [gameParent, app.home.dir].flatMap(partsIn);
    await app.nav('Browse');
    await app.openLink(await app.control(BELL, { exact: false, scope: await app.waitCss('main') }));
    await app.waitHeading(BELL);
    await app.click('Install', { scope: await app.waitCss('main') });
    const dialog = await app.waitCss('[role=dialog]');
    await app.waitText('1 package to install', { scope: dialog });
    await app.click('Install', { scope: dialog });
    await app.click('Hide', { scope: dialog });
    await app.nav('Downloads');
    await waitFor(() => service.heldTransfers('dockworks/harbour-bell') > 0, 'the transfer to stall halfway');
    await waitFor(async () => (await (await app.waitCss('main li.download[data-state="downloading"]')).getText()).includes(BELL), 'the download under way');
    await waitFor(() => partFiles().length > 0, 'the partial file');
    await app.click(`Cancel ${BELL}`);
    const cancelled = await app.waitCss('main li.download[data-state="cancelled"]');
    await app.waitText(BELL, { scope: cancelled });
    await app.waitText('Cancelled', { scope: cancelled });
    // The install that waited for it ended as the player asked: the jobs tray says so, with no
    // failure to report.
    const ended = await app.region('Cancelled', { scope: await app.waitCss('section.jobs') });
    assert.ok(!/Something went wrong|Export diagnostics/.test(await app.text(ended)), await app.text(ended));
    // Among the downloads that ended, with nothing left to press.
    await app.waitText(BELL, { scope: await app.region('Finished', { scope: await app.waitCss('main') }) });
    assert.equal(await app.script('return arguments[0].querySelectorAll("button").length', cancelled), 0, await app.text(cancelled));
    await waitFor(() => partFiles().length === 0, 'the partial file deleted');
    await app.nav('Mods');
    await app.type('Search your mods', BELL);
    await app.waitText('No mod matches these filters.');
    service.release('dockworks/harbour-bell');
  });

  road('a failed download retried on the Downloads page leaves the list, and a new install fetches its file again', async () => {
    // The damaged package of the road above: its download failed and stays listed as failed.
    await app.nav('Downloads');
    const failed = await app.waitCss('main li.download[data-state="failed"]');
    await app.waitText(BUOYS, { scope: failed });
    const id = await failed.getAttribute('data-id');
    const fetches = () => service.seen.filter((r) => r === 'GET /files/ver_buoys_1.qorv').length;
    const before = fetches();
    await app.click(`Retry ${BUOYS}`);
    await waitFor(async () => !(await app.script('return !!document.querySelector(`main li.download[data-id="${arguments[0]}"]`)', id)), 'the failed download to leave the list', 30000);
    await waitFor(() => fetches() > before, 'the file fetched again', 30000);
    // Damaged again, the new download fails as the first did.
    const again = await app.waitCss('main li.download[data-state="failed"]', 30000);
    await app.waitText(BUOYS, { scope: again });
    assert.notEqual(await again.getAttribute('data-id'), id);
    await app.closeDialogs();
  });

  road("a profile's code imported after one of its mods was uninstalled names the mod missing, and installs it", async () => {
    await app.nav('Profiles');
    await app.listsSettled();
    await app.click('Share code', { scope: await app.region('Default') });
    const share = await app.waitCss('[role=dialog]');
    const code = await waitFor(async () => (await (await app.field('Share code', { scope: share })).getAttribute('value')) || null, 'the share code');
    await app.click('Close', { scope: share });
    await app.nav('Mods');
    await app.type('Search your mods', FOGHORN);
    await app.click(`More actions for ${FOGHORN}`);
    await app.click('Uninstall…');
    await app.click('Uninstall', { scope: await app.waitCss('[role=dialog]') });
    await app.waitText('No mod matches these filters.', { ms: 30000 });

    await app.nav('Profiles');
    const field = await app.type('Paste a share code or a collection link', code);
    await waitFor(async () => (await field.getAttribute('value')) === code, 'the code typed');
    await app.click('Import', { scope: await app.waitCss('main') });
    const missing = await app.waitCss('main [data-notice="missing"]');
    await app.waitText('1 mod of this profile is not installed: dockworks/foghorn.', { scope: missing });
    await app.click('Install them', { scope: missing });
    const dialog = await app.waitCss('[role=dialog]');
    await app.waitText('1 package to install', { scope: dialog });
    await app.click('Install', { scope: dialog });
    await app.waitGone('[role=dialog]', 30000);
    await app.nav('Mods');
    await app.type('Search your mods', FOGHORN);
    await app.field(`Enable ${FOGHORN}`);
  });

  road('roll a mod back to the version before its update, which pins it: its update is shown but cannot be chosen', async () => {
    await app.nav('Mods');
    await app.type('Search your mods', LIGHTS);
    await app.click(`More actions for ${LIGHTS}`);
    await app.click('Roll back to 1.0.0');
    const main = await app.waitCss('main');
    await app.waitText(`${LIGHTS} 1.0.0`, { scope: main });
    await app.waitText('Pinned', { scope: await app.region(`${LIGHTS} 1.0.0`, { scope: main }) });
    // The pin is the library's: the page read afresh shows it, and the menu offers to unpin.
    await app.nav('Dashboard');
    await app.nav('Mods');
    await app.type('Search your mods', LIGHTS);
    await app.waitText('Pinned', { scope: await app.region(`${LIGHTS} 1.0.0`, { scope: await app.waitCss('main') }) });
    await app.click(`More actions for ${LIGHTS}`);
    await app.control('Unpin', { scope: await app.waitCss('[role=menu]') });
    await app.closeDialogs();
    await app.nav('Updates');
    await app.click('Check for updates');
    await app.control('Check for updates');
    await app.waitText(`${LIGHTS} 1.0.0 → 1.1.0`);
    const update = await app.field(`Update ${LIGHTS}`, { exact: true });
    assert.equal(await update.isEnabled(), false, 'a pinned mod\'s update can be chosen');
  });

  road('Play modded starts the game with the library deployed, and the dashboard holds deploys while it runs; Play clean starts it vanilla', async () => {
    await app.nav('Dashboard');
    const hero = await app.waitCss('main section.hero');
    await app.waitText('The game is not running.', { scope: hero });
    const before = wine.starts().length;
    await app.click('Play modded', { scope: hero });
    await app.waitText('The game is running.', { scope: hero, ms: 30000 });
    // The game's own program, started through Wine, found in the game folder added at the start.
    assert.deepEqual((await wine.startsReached(before + 1)).slice(before).map((args) => args[0]), [join(gameDir, 'GTA6.exe')]);
    // Started with the active profile deployed: the version rolled back to, not the update.
    assert.equal(readFileSync(join(gameDir, 'mods/harbour/lights.ini'), 'utf8'), 'warmth=0.8\n');
    assert.equal(existsSync(join(gameDir, 'mods/harbour/quay.ini')), false);
    // While it runs, it is not started twice, and the game folder is left alone.
    await app.waitText('Deploying and restoring vanilla wait until you close the game.', { scope: await app.waitCss('main') });
    for (const name of ['Play modded', 'Play clean', 'Deploy now', 'Restore vanilla']) {
      assert.equal(await (await app.control(name, { enabled: false })).isEnabled(), false, `${name} can be pressed while the game runs`);
    }
    // The player quits the game: the dashboard sees it end, and Play can be pressed again.
    await wine.quitRunning();
    await app.waitText('The game is not running.', { scope: hero, ms: 15000 });
    await app.click('Play clean', { scope: hero });
    await app.waitText('The game is running.', { scope: hero, ms: 30000 });
    assert.equal((await wine.startsReached(before + 2)).length, before + 2);
    // Vanilla: the mods were taken out of the game folder before it started; the game's own file
    // stays, and so does the file the player saved over in the deploy road, as the player left it.
    assert.equal(existsSync(join(gameDir, 'mods/harbour/lights.ini')), false);
    assert.equal(readFileSync(join(gameDir, 'mods/lamps/core.ini'), 'utf8'), 'lamps=off\n');
    assert.equal(readFileSync(join(gameDir, 'GTA6.exe'), 'utf8'), 'MZ not a real game\n');
    // This time the game crashes: the session becomes a game crash report, where the quit before
    // (no crash, no loader log) left none.
    const reports = (folder) => {
      try {
        return readdirSync(join(app.home.data, 'logs', folder)).filter((f) => f.endsWith('.json'));
      } catch {
        return [];
      }
    };
    assert.deepEqual([...reports('game-crashes'), ...reports('game-sessions')], []);
    await wine.quitRunning('SIGSEGV');
    await app.waitText('The game is not running.', { scope: hero, ms: 15000 });
    const [crash] = await waitFor(() => (reports('game-crashes').length > 0 ? reports('game-crashes') : null), 'the game crash report');
    const report = JSON.parse(readFileSync(join(app.home.data, 'logs', 'game-crashes', crash), 'utf8'));
    assert.match(report.message, / exited with 0xc0000005$/);
    await app.control('Play modded', { scope: hero });
  });

  road('a launch method installed from a file is chosen after its review, and Play starts the game through its program', async () => {
    const file = await writeLauncherPackage();
    await app.nav('Mods');
    await app.click('Install from file', { scope: await app.waitCss('.toolbar') });
    await app.pickInFileChooser(file);
    // Installed, it is one of the launch methods the settings offer.
    await app.nav('Settings');
    await app.click('Launch', { scope: await app.waitCss('main') });
    const select = await app.field('Launch method', { exact: true });
    const option = await waitFor(
      () => app.script('return [...arguments[0].options].find((o) => o.text.trim() === arguments[1]) || null', select, `${LAUNCHER} 1.0.0`),
      'the launcher among the launch methods',
      30000,
    );
    await option.click();
    // It runs code of its own: the player reviews what it starts before it is used, and until
    // then the default start stays chosen.
    const review = await app.waitCss('[role=dialog]');
    await app.waitText('Review this launch method', { scope: review });
    await app.waitText('RoadLauncher.exe', { scope: review });
    await app.waitText('-road', { scope: review });
    await app.click('Use this launcher', { scope: review });
    await app.waitGone('[role=dialog]');
    // Its program found where the package says it usually is.
    await app.waitText(`${LAUNCHER}: ${join(gameDir, 'RoadLauncher.exe')}`, { scope: await app.waitCss('main') });

    await app.nav('Dashboard');
    const hero = await app.waitCss('main section.hero');
    const before = wine.starts().length;
    await app.click('Play modded', { scope: hero });
    await app.waitText('The game is running.', { scope: hero, ms: 30000 });
    assert.deepEqual((await wine.startsReached(before + 1)).slice(before), [[join(gameDir, 'RoadLauncher.exe'), '-road', '-modded']]);
    await wine.quitRunning();
    await app.waitText('The game is not running.', { scope: hero, ms: 15000 });
  });

  road("a launch method's option set in the settings is kept, and Play starts its program with the option's arguments", async () => {
    const windowed = async () => {
      await app.nav('Settings');
      await app.click('Launch', { scope: await app.waitCss('main') });
      return app.field('Windowed', { exact: true, scope: await app.waitCss('main fieldset.launch-options') });
    };
    assert.equal(await (await windowed()).isSelected(), false, 'the option is not off at first, as the package says');
    await app.toggle('Windowed', { exact: true, scope: await app.waitCss('main fieldset.launch-options') });
    await waitFor(async () => (await app.field('Windowed', { exact: true })).isSelected(), 'the option on');
    // Kept by the launch setup: the settings read afresh show it on.
    await app.nav('Dashboard');
    await waitFor(async () => (await windowed()).isSelected(), 'the option still on');
    await app.nav('Dashboard');
    const hero = await app.waitCss('main section.hero');
    const before = wine.starts().length;
    await app.click('Play modded', { scope: hero });
    await app.waitText('The game is running.', { scope: hero, ms: 30000 });
    assert.deepEqual((await wine.startsReached(before + 1)).slice(before), [[join(gameDir, 'RoadLauncher.exe'), '-road', '-modded', '-windowed']]);
    await wine.quitRunning();
    await app.waitText('The game is not running.', { scope: hero, ms: 15000 });
  });

  road("a mod's option set in its detail places the files it switches on at the next deploy, and off takes them out", async () => {
    const file = await writeOptionedPackage();
    await app.nav('Mods');
    await app.click('Install from file', { scope: await app.waitCss('.toolbar') });
    await app.pickInFileChooser(file);
    await app.type('Search your mods', OPTIONED);
    await app.field(`Enable ${OPTIONED}`);
    const deploy = async () => {
      await app.nav('Dashboard');
      await app.click('Deploy now');
      await app.waitText('Game folder is up to date', { ms: 30000 });
    };
    await deploy();
    assert.equal(readFileSync(join(gameDir, 'mods/bay/buoys.ini'), 'utf8'), 'buoys=4\n');
    assert.equal(existsSync(join(gameDir, 'mods/bay/night.ini')), false);
    const setNight = async (on) => {
      await app.nav('Mods');
      await app.type('Search your mods', OPTIONED);
      await app.click(OPTIONED, { exact: false, scope: await app.waitCss('.mod-row') });
      const detail = await app.waitCss('aside.detail');
      const box = await app.field('Night lamps', { scope: detail, exact: true });
      assert.equal(await box.isSelected(), !on, `the option is not ${on ? 'off' : 'on'} as last set`);
      await app.toggle('Night lamps', { scope: detail, exact: true });
      await waitFor(async () => (await (await app.field('Night lamps', { scope: detail, exact: true })).isSelected()) === on, 'the option to be set');
    };
    await setNight(true);
    await deploy();
    assert.equal(readFileSync(join(gameDir, 'mods/bay/night.ini'), 'utf8'), 'lamps=lit\n');
    // Kept by the library: the detail read afresh shows it on; off, the next deploy takes the file out.
    await setNight(false);
    await deploy();
    assert.equal(existsSync(join(gameDir, 'mods/bay/night.ini')), false);
    assert.equal(readFileSync(join(gameDir, 'mods/bay/buoys.ini'), 'utf8'), 'buoys=4\n');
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

  road("a start with the keyring locked asks it to unlock; refused, the library says why the player is signed out; unlocked, the sign-in is back", async () => {
    await keyring.lock();
    await app.restart();
    // The window opens on the Dashboard while the keyring's prompt is open: it says the sign-in
    // is still being read, and once the prompt is refused, why the player is signed out, without
    // another page opened first.
    await waitFor(async () => (await app.path()) === '/', 'the dashboard');
    const dashboard = await app.waitCss('main');
    await app.waitText('Quorvel is still reading your sign-in from the keyring.', { scope: dashboard, ms: 15000 });
    await keyring.answerPrompt(null);
    await app.waitText("Your keyring is locked, so Quorvel couldn't read your sign-in and you are signed out.", { scope: await app.waitCss('main'), ms: 15000 });
    assert.ok(!(await app.text(await app.waitCss('main'))).includes('Sign in to Quorvel to do this.'), 'the dashboard still asks for a plain sign-in');
    await app.nav('Mods');
    const main = await app.waitCss('main');
    await app.waitText('Sign in needed', { scope: main });
    await app.waitText("Your keyring is locked, so Quorvel couldn't read your sign-in and you are signed out.", { scope: main });
    await app.waitText('choose Unlock', { scope: main });
    assert.ok(app.programLog(Infinity).some((line) => line.includes('session restore failed: Permission denied: Your keyring is locked')), 'the reason was not logged');
    // Started again with the keyring's password typed into its prompt: signed in as before.
    await app.restart();
    await keyring.answerPrompt(KEYRING_PASSWORD);
    await app.control('Harbour Captain', { exact: false, scope: await app.waitCss('header') });
  });

  road('the window at its smallest, 1120×720, shows the whole top bar', async () => {
    // Asked for less, the window keeps its minimum size.
    await app.driver.manage().window().setRect({ width: 1024, height: 700 });
    const rect = await waitFor(async () => {
      const r = await app.driver.manage().window().getRect();
      return r.width === 1120 && r.height === 720 ? r : null;
    }, 'the window at 1120×720');
    assert.equal(rect.width, 1120);
    // Signed in on the first start and still on this one: the account's button ends the bar.
    const account = await app.control('Harbour Captain', { exact: false, scope: await app.waitCss('header') });
    const right = await app.script('const r = arguments[0].getBoundingClientRect(); return r.right <= innerWidth && r.left >= 0;', account);
    assert.ok(right, 'the account button is inside the window');
    await app.nav('Mods');
    const overflow = await app.script('return document.documentElement.scrollWidth > innerWidth');
    assert.equal(overflow, false, 'nothing runs past the right edge');
  });
  road('sign out at the service and at the identity provider', async () => {
    await app.driver.manage().window().setRect({ width: 1440, height: 900 });
    await app.click('Harbour Captain', { exact: false, scope: await app.waitCss('header') });
    await app.click('Sign out', { scope: await app.region('Account settings') });
    await app.waitText('Sign in', { scope: await app.waitCss('header') });
    // The session ends at the service and at the provider (of the session the token names), not
    // only in the window.
    await waitFor(() => service.signedInTokens() === 0, 'the sign-out at the service');
    await waitFor(() => service.providerSignOuts() === 1, 'the sign-out at the identity provider');
    await app.nav('Mods');
    await app.waitText('Sign in needed');
  });

  road('a sign-in with the keyring locked asks the keyring to unlock; refused, it says so, and how to unlock it, before the browser opens', async () => {
    await keyring.lock();
    const header = await app.waitCss('header');
    const opened = service.opened().length;
    await app.click('Sign in', { scope: header });
    await keyring.answerPrompt(null);
    await app.waitText('Your keyring is locked', { scope: header, ms: 15000 });
    await app.waitText('choose Unlock', { scope: header });
    assert.equal(service.opened().length, opened, 'the browser opened for a sign-in that could not be kept');
    await app.control('Sign in', { scope: header });
  });

  road("a sign-in with the keyring locked goes on to the browser once the keyring's password is typed into its prompt", async () => {
    const header = await app.waitCss('header');
    const opened = service.opened().length;
    await app.click('Sign in', { scope: header });
    await keyring.answerPrompt(KEYRING_PASSWORD);
    await waitFor(() => service.opened().length > opened, 'the browser to open');
    await app.click('Cancel', { scope: header });
    await app.control('Sign in', { scope: header });
  });
});
