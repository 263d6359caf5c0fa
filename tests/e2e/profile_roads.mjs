// The profile roads both backends share: create, switch to, rename and delete a profile; share a
// profile's code and import it again.
import assert from 'node:assert/strict';
import { Key, waitFor } from './harness.mjs';

export async function createSwitchRenameDelete(app) {
  await app.nav('Profiles');
  await app.click('New profile');
  const dialog = await app.waitCss('[role=dialog]');
  await app.type('Name', 'Road trip', { scope: dialog });
  await app.click('New profile', { scope: dialog });
  await app.waitText('Road trip', { scope: await app.waitCss('main') });
  await app.click('Switch to', { scope: await app.region('Road trip') });
  await app.waitText('Switched to Road trip');
  await app.click('Rename', { scope: await app.region('Road trip') });
  const rename = await app.waitCss('[role=dialog]');
  await app.type('Name', 'Night drive', { scope: rename });
  await app.click('Rename', { scope: rename });
  await app.waitText('Night drive', { scope: await app.waitCss('main') });
  // The active profile cannot go: switch back first.
  await app.click('Switch to', { scope: await app.region('Default') });
  await app.click('Delete', { scope: await app.region('Night drive') });
  await app.click('Delete', { scope: await app.waitCss('[role=dialog]') });
  await app.waitNoText('Night drive', { scope: await app.waitCss('main') });
}

// As a user does: copy the code of `profile`, then paste it into the import field. The profile
// holds mods installed from files, which the dialog names as what the code cannot bring along
// (`notCarried`: some of their names).
export async function shareCodeAndImport(app, profile, codePrefix, notCarried = []) {
  await app.nav('Profiles');
  await app.click('Share code', { scope: await app.region(profile) });
  const dialog = await app.waitCss('[role=dialog]');
  const code = await waitFor(async () => (await (await app.field('Share code', { scope: dialog })).getAttribute('value')) || null, 'the share code');
  assert.match(code, codePrefix);
  const note = await app.waitCss('[role=dialog] [data-notice="not-carried"]');
  await app.waitText('not from the catalogue', { scope: note });
  for (const name of notCarried) await app.waitText(name, { scope: note });
  await app.click('Copy', { scope: dialog });
  await app.waitText('Copied', { scope: dialog });
  await app.click('Close', { scope: dialog });
  const field = await app.field('Paste a share code or a collection link');
  await field.click();
  await field.sendKeys(Key.chord(Key.CONTROL, 'v'));
  await waitFor(async () => (await field.getAttribute('value')) === code, 'the pasted code');
  await app.click('Import', { scope: await app.waitCss('main') });
  await app.waitText('Imported the profile');
}
