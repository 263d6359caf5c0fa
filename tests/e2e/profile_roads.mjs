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
  await app.waitText('Switched to Default');
  await app.click('Delete', { scope: await app.region('Night drive') });
  await app.click('Delete', { scope: await app.waitCss('[role=dialog]') });
  // The deletion has its own word in the banner, in place of the switch's; its card is gone.
  const banner = await app.waitCss('main [data-notice="profile"]');
  await app.waitText('Deleted the profile Night drive.', { scope: banner });
  await app.waitNoText('Switched to', { scope: await app.waitCss('main') });
  await waitFor(
    async () => !(await app.script(`return [...document.querySelectorAll('main .card strong')].some((s) => s.textContent === 'Night drive')`)),
    'the card of Night drive to go',
  );
}

// As a user does: copy the code of `profile`, then paste it into the import field. The profile
// holds mods installed from files, which the dialog names as what the code cannot bring along
// (`notCarried`: some of their names).
// Imported on the same library, the profile comes back with as many mods as the one shared and no
// notice of mods missing. With `filesCome` (a code that carries the mods made from files) as many
// of them are enabled too; without it, the mods the dialog named stay where the library has them
// and come back disabled, so at most that many fewer are enabled.
export async function shareCodeAndImport(app, profile, codePrefix, notCarried = [], { filesCome = true } = {}) {
  await app.nav('Profiles');
  const counts = (name) =>
    app.script(
      `return [...document.querySelectorAll('main .card')].filter((c) => c.querySelector('strong')?.textContent === arguments[0])
         .map((c) => c.querySelector('.muted').textContent.split(' · ')[0])[0] ?? null`,
      name,
    );
  // The page may first show the list as it was when last seen (the road before installed mods).
  await app.listsSettled();
  const shared = await waitFor(() => counts(profile), `the mods of ${profile}`);
  await app.click('Share code', { scope: await app.region(profile) });
  const dialog = await app.waitCss('[role=dialog]');
  const code = await waitFor(async () => (await (await app.field('Share code', { scope: dialog })).getAttribute('value')) || null, 'the share code');
  assert.match(code, codePrefix);
  const note = await app.waitCss('[role=dialog] [data-notice="not-carried"]');
  await app.waitText('not from the catalogue', { scope: note });
  const left = Number((await app.text(note)).match(/^(\d+) mods? of this profile/)[1]);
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
  const notice = await app.text(await app.waitCss('[data-notice="profile"]'));
  const name = notice.match(/Imported the profile (.*)\./)[1];
  // The new card may first show before its mods are read back: its count once they match, or as
  // it stands after the wait.
  // "128 mods, 37 enabled": the two numbers.
  const numbers = (text) => (text ?? '').match(/\d+/g)?.map(Number) ?? [];
  const [mods, enabled] = numbers(shared);
  const fits = (text) => {
    const [m, e] = numbers(text);
    return m === mods && (filesCome ? e === enabled : e <= enabled && e >= enabled - left);
  };
  const brought = await waitFor(async () => {
    const now = await counts(name);
    return fits(now) ? now : null;
  }, `the mods of ${name}`).catch(() => counts(name));
  const told = await app.script(`return [...document.querySelectorAll('[data-notice="missing"], [data-notice="not-brought"]')].map((n) => n.textContent)`);
  assert.ok(fits(brought), `${profile} shared as ${shared}, imported as ${brought}`);
  assert.deepEqual(told, [], `${profile} imported with notices`);
}
