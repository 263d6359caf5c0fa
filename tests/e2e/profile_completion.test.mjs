// A new account in the real window: signed in through the browser, it has no handle yet, so the
// sign-in asks the player to complete the profile before anything else; completed, the player is
// signed in under the chosen name, and the service keeps what was chosen.
import assert from 'node:assert/strict';
import { after } from 'node:test';
import { startFakeService } from './fake_service.mjs';
import { roads, startKeyring, waitFor } from './harness.mjs';

const service = await startFakeService({
  account: { id: 'user_new', email: 'deckhand@example.test', handle: null, displayName: null },
  mods: [{ ref: 'dockworks/lamp-core', name: 'Lamp Core', summary: 'The lamps other mods light.', versions: [{ id: 'ver_core_1', version: '1.2.0', changelog: 'Lamps.', files: { 'lamps/core.ini': 'lamps=on\n' } }] }],
});
after(() => service.close());
const keyring = await startKeyring();
after(() => keyring.stop());

roads('new account', { env: service.env(process.env.PATH) }, (road, app) => {
  road('a new account signed in through the browser completes its profile, then is signed in under its name', async () => {
    // The first start's onboarding is left for later.
    await waitFor(async () => (await app.path()) === '/onboarding', 'the onboarding page');
    await app.click('Skip for now');
    await waitFor(async () => (await app.path()) === '/', 'the dashboard');
    await app.click('Sign in', { scope: await app.waitCss('header') });
    const form = await app.waitCss('form[aria-label="Complete your profile"]', 60000);
    await app.type('Handle', 'deck-hand', { scope: form, exact: true });
    await app.type('Display name', 'Deck Hand', { scope: form, exact: true });
    // Continue without the two consents names both, and sends nothing.
    await app.click('Continue', { scope: form });
    await app.waitText('Accept the terms of service to continue.', { scope: form });
    await app.waitText('Confirm that you are old enough to use Quorvel.', { scope: form });
    assert.deepEqual(service.profileUpdates(), []);
    await app.toggle('I accept the terms of service', { scope: form });
    await app.toggle('I am old enough to use Quorvel', { scope: form });
    await app.click('Continue', { scope: form });
    await app.waitText('Deck Hand', { scope: await app.waitCss('header'), ms: 30000 });
    await app.waitGone('form[aria-label="Complete your profile"]');
    const [sent, ...more] = service.profileUpdates();
    assert.deepEqual(more, []);
    assert.equal(sent.handle, 'deck-hand');
    assert.equal(sent.displayName, 'Deck Hand');
    assert.equal(sent.acceptTerms, true);
    assert.equal(sent.confirmAge, true);
    // Kept: a new start signs in with the stored session under the name chosen.
    await app.restart();
    await app.control('Deck Hand', { exact: false, scope: await app.waitCss('header') });
  });
});
