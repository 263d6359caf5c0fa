// The first start's onboarding as a new player walks it: the game folder picked in the program's
// file chooser, the account step skipped, the launch step left as it is, then the dashboard.
import { waitFor } from './harness.mjs';

export async function addTheGameFolderOnFirstStart(app, gameDir) {
  await waitFor(async () => (await app.path()) === '/onboarding', 'the onboarding page');
  await app.waitHeading('Set up Quorvel');
  await app.click('Choose the game folder…');
  await app.pickInFileChooser(gameDir);
  await finishOnboardingAfterTheGame(app, gameDir);
}

// Once the game is added: the account step skipped, the launch step left as it is, then the
// dashboard naming the game's folder.
export async function finishOnboardingAfterTheGame(app, gameDir) {
  await app.waitText('Sign in to download mods');
  await app.click('Continue');
  await app.waitText('Choose how the game starts');
  await app.click('Go to the dashboard');
  await waitFor(async () => (await app.path()) === '/', 'the dashboard');
  await app.waitText('GTA VI · build');
  await app.waitText(gameDir);
}
