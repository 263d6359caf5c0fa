// The real backend when its library cannot open: "library.db" in the data folder is a folder, so
// the program starts in recovery mode and the window shows the recovery screen. A player there,
// who needs help, exports the diagnostics and is told where the bundle went, or why it was not
// written.
import assert from 'node:assert/strict';
import { mkdirSync, realpathSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after } from 'node:test';
import { makeHome, roads, startKeyring } from './harness.mjs';

const keyring = await startKeyring();
after(() => keyring.stop());

const home = makeHome('recovery');
mkdirSync(join(home.data, 'library.db'));

roads('recovery', { home, ready: 'main.recovery h1' }, (road, app) => {
  road('"Export diagnostics" says why the bundle could not be written, then where it went, with its path to copy', async () => {
    const screen = await app.waitCss('main.recovery');
    await app.waitText('Quorvel could not open its library', { scope: screen });

    // A file stands where the bundles' folder goes: nothing can be written there.
    const folder = join(home.data, 'diagnostics');
    writeFileSync(folder, 'in the way\n');
    await app.click('Export diagnostics', { scope: screen });
    const failed = await app.waitCss('main.recovery .error-notice');
    await app.waitText('Could not export diagnostics', { scope: failed });
    // The system's text of the I/O error, as every I/O failure reads.
    await app.waitText('(os error ', { scope: failed });

    rmSync(folder);
    await app.click('Export diagnostics', { scope: screen });
    const saved = await app.waitCss('main.recovery [data-exported="saved"]');
    await app.waitText('Diagnostics bundle saved', { scope: saved });
    await app.waitGone('main.recovery .error-notice');
    const path = await app.script('return arguments[0].querySelector(".mono").innerText', saved);
    assert.match(path, /\/quorvel-diagnostics-\d{8}-\d{6}\.zip$/);
    assert.equal(realpathSync(join(path, '..')), realpathSync(folder));
    assert.ok(statSync(path).size > 0, 'the bundle is empty');
    await app.control('Copy path', { scope: saved });
  });
});
