// The real backend on a first start without a connection: no web service (the web API is a closed
// port), no setting in the environment, a data folder that holds only the game's definition in its
// cache, as an earlier fetch left it. A new player adds their game folder with it.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after } from 'node:test';
import { makeHome, roads, startKeyring, waitFor } from './harness.mjs';
import { addTheGameFolderOnFirstStart, finishOnboardingAfterTheGame } from './onboarding.mjs';

const gameParent = mkdtempSync(join(tmpdir(), 'qv-e2e-offline-game-'));
const gameDir = join(gameParent, 'Grand Theft Auto VI');
mkdirSync(gameDir, { recursive: true });
after(() => rmSync(gameParent, { recursive: true, force: true }));
writeFileSync(join(gameDir, 'GTA6.exe'), 'MZ not a real game\n');
const keyring = await startKeyring();
after(() => keyring.stop());

roads('offline first start', {}, (road, app) => {
  road('a new player adds the game folder without a connection', async () => {
    await addTheGameFolderOnFirstStart(app, gameDir);
  });

  road('every library page says that it needs an account, and that signing in needs the connection first', async () => {
    const offline = "Signing in needs a connection to Quorvel's service, and it can't be reached. Check your internet connection, then try again.";
    for (const page of ['Dashboard', 'Mods', 'Load order', 'Downloads', 'Updates', 'Profiles']) {
      await app.nav(page);
      const main = await app.waitCss('main');
      await app.waitText('Sign in needed', { scope: main });
      await app.waitText(offline, { scope: main });
      await app.control('Sign in', { scope: main });
    }
  });

  road('on a fresh start the privacy settings show usage data and crash reports sent', async () => {
    await app.nav('Settings');
    await app.click('Privacy', { scope: await app.waitCss('main') });
    const on = async (label) => (await app.field(label, { exact: true })).isSelected();
    await waitFor(async () => (await on('Send anonymous usage data')) && (await on('Send crash reports')), 'usage data and crash reports on');
  });
});

roads('offline first start, skipped', {}, (road, app) => {
  road('"Skip for now" is still skipped after a restart', async () => {
    await waitFor(async () => (await app.path()) === '/onboarding', 'the onboarding page');
    await app.click('Skip for now');
    await waitFor(async () => (await app.path()) === '/', 'the dashboard');
    await app.restart();
    await app.waitText('No game install yet.');
    assert.equal(await app.path(), '/');
  });

  road('at start the header says the web service is out of reach, before any page asked it', async () => {
    const icon = async () => (await app.waitCss('header .network')).getAttribute('aria-label');
    assert.equal(await app.path(), '/');
    await waitFor(async () => (await icon()) === "Offline: Quorvel's web service can't be reached (press to try again)", 'the icon to say offline');
  });

  road('signing in offline opens the sign-in and waits for the browser until cancelled; Install from file signed out says that it needs an account', async () => {
    const header = await app.waitCss('header');
    const signInAndCancel = async (scope) => {
      await app.click('Sign in', { scope });
      // The sign-in starts without asking the service first: it waits for the browser's answer.
      await app.waitText('Signing in…', { scope: header });
      await app.click('Cancel', { scope: header });
      await app.control('Sign in', { scope: header });
    };
    await signInAndCancel(header);
    await app.nav('Mods');
    await app.click('Install from file', { scope: await app.waitCss('.toolbar') });
    const notice = await app.waitCss('main [data-code="NOT_SIGNED_IN"]');
    await app.waitText('Sign in to Quorvel to install mods from a file.', { scope: notice });
    await signInAndCancel(notice);
  });

  road('the connection icon says the web service is out of reach once a call to it failed', async () => {
    const icon = async () => (await app.waitCss('header .network')).getAttribute('aria-label');
    await app.nav('Browse');
    await waitFor(async () => (await icon()) === "Offline: Quorvel's web service can't be reached (press to try again)", 'the icon to say offline');
  });
});

// A player whose game Steam installed, in the Steam folder of the player's home: no folder to pick.
const steamHome = makeHome('offline-steam');
const steamGame = join(steamHome.env.XDG_DATA_HOME, 'Steam/steamapps/common/Grand Theft Auto VI');
mkdirSync(steamGame, { recursive: true });
writeFileSync(join(steamGame, 'GTA6.exe'), 'MZ not a real game\n');
roads('offline first start with the game installed by Steam', { home: steamHome }, (road, app) => {
  road('the onboarding finds the Steam copy, which is added from its list; found again in the settings, it is marked added', async () => {
    await waitFor(async () => (await app.path()) === '/onboarding', 'the onboarding page');
    // Looked for as the page opens, without a press.
    const found = await app.waitCss('ul.detected');
    const row = await app.region(steamGame, { scope: found });
    await app.waitText('Steam', { scope: row });
    assert.equal(await app.script('return arguments[0].querySelectorAll("li").length', found), 1, await app.text(found));
    await app.click('Add', { scope: row });
    await finishOnboardingAfterTheGame(app, steamGame);
    // Found again where the settings add a game, it is the one already added.
    await app.nav('Settings');
    await app.click('Games', { scope: await app.waitCss('main') });
    await app.click('Add a game install');
    await app.waitText('Added', { scope: await app.region(steamGame, { scope: await app.waitCss('ul.detected') }) });
  });
});

// A player whose copies came from the Epic Games launcher and the Rockstar Games Launcher, both
// run through Wine: Epic's manifest of the install, and Rockstar's registry value, in the Wine prefix
// of the player's home; no folder to pick.
const storesHome = makeHome('offline-stores');
const wineC = join(storesHome.env.HOME, '.wine/drive_c');
const epicGame = join(wineC, 'Games/Epic/GTA VI');
const rockstarGame = join(wineC, 'Games/Rockstar/Grand Theft Auto VI');
for (const dir of [epicGame, rockstarGame]) {
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, 'GTA6.exe'), 'MZ not a real game\n');
}
const manifests = join(wineC, 'ProgramData/Epic/EpicGamesLauncher/Data/Manifests');
mkdirSync(manifests, { recursive: true });
writeFileSync(join(manifests, '0A1B2C3D4E5F.item'), JSON.stringify({
  FormatVersion: 0,
  bIsIncompleteInstall: false,
  DisplayName: 'Grand Theft Auto VI',
  InstallLocation: 'C:\\Games\\Epic\\GTA VI',
  LaunchExecutable: 'GTA6.exe',
  AppName: 'Heron',
  CatalogItemId: '0a1b2c3d4e5f',
}, null, '\t'));
writeFileSync(join(storesHome.env.HOME, '.wine/system.reg'), [
  'WINE REGISTRY Version 2',
  ';; All keys relative to \\\\Machine',
  '',
  '#arch=win64',
  '',
  '[Software\\\\Wow6432Node\\\\Rockstar Games\\\\Grand Theft Auto VI] 1767312000',
  '#time=1db5c8e2a4f0000',
  '"InstallFolder"="C:\\\\Games\\\\Rockstar\\\\Grand Theft Auto VI\\\\"',
  '',
].join('\n'));
roads('offline first start with the game installed by the Epic and Rockstar launchers', { home: storesHome }, (road, app) => {
  road('the onboarding lists the Epic and the Rockstar copy; the Epic one is added from its list, the Rockstar one from the settings', async () => {
    await waitFor(async () => (await app.path()) === '/onboarding', 'the onboarding page');
    const found = await app.waitCss('ul.detected');
    const epic = await app.region(epicGame, { scope: found });
    await app.waitText('Epic Games', { scope: epic });
    await app.waitText('Rockstar Games Launcher', { scope: await app.region(rockstarGame, { scope: found }) });
    assert.equal(await app.script('return arguments[0].querySelectorAll("li").length', found), 2, await app.text(found));
    await app.click('Add', { scope: epic });
    await app.waitText('Sign in to download mods');
    await app.click('Continue');
    await app.waitText('Choose how the game starts');
    await app.click('Go to the dashboard');
    await waitFor(async () => (await app.path()) === '/', 'the dashboard');
    await app.waitText(epicGame);
    await app.nav('Settings');
    await app.click('Games', { scope: await app.waitCss('main') });
    await app.click('Add a game install');
    const again = await app.waitCss('ul.detected');
    await app.waitText('Added', { scope: await app.region(epicGame, { scope: again }) });
    await app.click('Add', { scope: await app.region(rockstarGame, { scope: again }) });
    // Added beside the first, which stays the active one.
    await app.waitGone('ul.detected');
    const games = await app.waitCss('main');
    await app.waitText('Rockstar Games Launcher', { scope: await app.region(rockstarGame, { scope: games }) });
    await app.control('Make active', { scope: await app.region(rockstarGame, { scope: games }) });
    await app.waitText('Active', { scope: await app.region(epicGame, { scope: games }) });
  });
});

// The same start with an empty data folder: the definition the program carries is signed under the
// development key, which the program does not trust, so no definition is in use, and the page says
// why the folder cannot be added yet and what to do, not that something went wrong inside the
// program.
roads('offline first start without a usable definition', { definition: false }, (road, app) => {
  road('adding the game folder says the support file has not been downloaded yet', async () => {
    await waitFor(async () => (await app.path()) === '/onboarding', 'the onboarding page');
    await app.click('Choose the game folder…');
    await app.pickInFileChooser(gameDir);
    const notice = await app.waitCss('.error-notice');
    await app.waitText('The game support file has not been downloaded yet', { scope: notice });
    await app.waitText('Connect to the internet and start Quorvel again', { scope: notice });
    const shown = await app.text(notice);
    assert.ok(!shown.includes('Internal error'), shown);
    assert.ok(!shown.includes('Something went wrong'), shown);
    assert.equal(await app.path(), '/onboarding');
  });
});
