// The road both backends share: "Install from file" with a package (.qorv, with its manifest) and
// with a plain ZIP (no manifest: the wizard lists its files and maps its folders), each picked in
// the real file chooser and ending as a mod of the library.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { buildPackage } from './fake_service.mjs';
import { waitFor } from './harness.mjs';

const require = createRequire(join(resolve(import.meta.dirname, '../..'), 'ui/package.json'));
const JSZip = require('jszip');

export const PACKAGE_MOD = 'Buoy Lamps';
export const ARCHIVE_MOD = 'Quay Paint';

/** The two files a player might have downloaded elsewhere, in a folder of their own. */
async function writeInstallFiles(dir) {
  const pkg = await buildPackage({ ref: 'tinkerer/buoy-lamps', name: PACKAGE_MOD, version: '1.0.0', files: { 'bay/lamps.ini': 'lamps=on\n' } });
  const qorv = join(dir, 'buoy-lamps-1.0.0.qorv');
  writeFileSync(qorv, pkg.bytes);
  // Two top folders that each hold a quay.meta.
  const zip = new JSZip();
  zip.file('paint/quay.meta', '<quay colour="teal"/>\n');
  zip.file('textures/quay.meta', '<quay texture="planks"/>\n');
  zip.file('textures/quay.ytd', 'planks\n');
  zip.file('readme.txt', 'Teal paint for the quay.\n');
  const archive = join(dir, 'quay-paint.zip');
  writeFileSync(archive, await zip.generateAsync({ type: 'nodebuffer', compression: 'DEFLATE' }));
  return { qorv, archive };
}

async function waitInLibrary(app, name) {
  await app.nav('Mods');
  await app.type('Search your mods', name);
  await app.field(`Enable ${name}`);
}

export async function installFromFiles(app) {
  const dir = mkdtempSync(join(tmpdir(), 'qv-e2e-files-'));
  try {
    await installBoth(app, await writeInstallFiles(dir));
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

async function installBoth(app, { qorv, archive }) {
  await app.nav('Mods');
  await app.click('Install from file', { scope: await app.waitCss('.toolbar') });
  await app.pickInFileChooser(qorv);
  await waitInLibrary(app, PACKAGE_MOD);

  await app.nav('Mods');
  await app.click('Install from file', { scope: await app.waitCss('.toolbar') });
  await app.pickInFileChooser(archive);
  const wizard = await app.waitCss('[role=dialog]');
  await app.waitText('quay-paint.zip has no package manifest', { scope: wizard });
  await mapTheQuayArchive(app, wizard);
  await app.type('Name', ARCHIVE_MOD, { scope: wizard });
  await app.click('Install', { scope: wizard });
  await app.waitGone('[role=dialog]');
  await waitInLibrary(app, ARCHIVE_MOD);
  // Texture and text files run no code, wherever they go.
  const row = await app.region(ARCHIVE_MOD, { scope: await app.waitCss('main') });
  assert.ok(!(await app.text(row)).includes('Runs code'), await app.text(row));
}

/**
 * The mapping, row by row as a player sets it, over the archive's files the wizard lists: the
 * textures into the mods folder, the paint beside them in a folder of its own, so that the two
 * quay.meta files each have their place.
 */
async function mapTheQuayArchive(app, wizard) {
  const rows = () => app.script('return [...arguments[0].querySelectorAll(".wizard__row")]', wizard);
  const listed = (path) => app.script('return arguments[0].querySelector(`.wizard__files li[data-file="${arguments[1]}"]`)', wizard, path);
  for (const path of ['paint/quay.meta', 'textures/quay.meta', 'textures/quay.ytd', 'readme.txt']) {
    await waitFor(async () => (await listed(path)) !== null, `${path} to be listed`);
  }
  while ((await rows()).length > 0) await app.click('Remove', { scope: wizard });
  await app.click('Add a folder', { scope: wizard });
  await app.choose('Archive folder', 'textures', { scope: (await rows())[0] });
  await app.choose('Game folder', 'mods', { scope: (await rows())[0] });
  await app.click('Add a folder', { scope: wizard });
  await app.choose('Archive folder', 'paint', { scope: (await rows())[1] });
  await app.choose('Game folder', 'mods', { scope: (await rows())[1] });
  await app.type('Folder inside the game folder', 'paint', { scope: (await rows())[1] });
}
