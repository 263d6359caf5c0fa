// A data folder other users of this computer can write: the program does not use it, and its
// window says so in place of the library, naming the folder and what to do about it.
import { chmodSync, readdirSync } from 'node:fs';
import assert from 'node:assert/strict';
import { after } from 'node:test';
import { makeHome, roads, startKeyring } from './harness.mjs';

const keyring = await startKeyring();
after(() => keyring.stop());

const home = makeHome('data-folder');
chmodSync(home.data, 0o777);

roads('data folder', { home, ready: 'main.recovery h1' }, (road, app) => {
  road('a data folder everyone may write is not used, and the window says which folder and what to do', async () => {
    const screen = await app.waitCss('main.recovery');
    await app.waitText('Other users of this computer can change the data folder, so Quorvel has not opened it.', { scope: screen });
    await app.waitText(`The data folder ${home.data} can't be used safely: other users can write to ${home.data}`, { scope: screen });
    await app.waitText('chmod go-w', { scope: screen });
    // Nothing is offered that would work in that folder, and nothing was written there.
    assert.equal(await app.script('return arguments[0].querySelectorAll("button").length', screen), 0);
    assert.deepEqual(readdirSync(home.data), []);
  });
});
