// The road both backends share: "Install from file" with a package (.qorv, with its manifest) and
// with a plain ZIP (no manifest: the wizard maps its folders, showing before the install where each
// file lands), each picked in the real file chooser and ending as a mod of the library.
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

// climbRefusal: what the wizard says of a game folder that climbs out of its root. The real
// backend's preview reads the mapping as install rules, whose path rule refuses the ".." segment;
// the demo checks the folder mapping alone, which says the mapping leaves its root folder.
export async function installFromFiles(app, { climbRefusal = 'path must not contain `..` segments' } = {}) {
  const dir = mkdtempSync(join(tmpdir(), 'qv-e2e-files-'));
  try {
    await installBoth(app, await writeInstallFiles(dir), climbRefusal);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

async function installBoth(app, { qorv, archive }, climbRefusal) {
  await app.nav('Mods');
  await app.click('Install from file', { scope: await app.waitCss('.toolbar') });
  await app.pickInFileChooser(qorv);
  await waitInLibrary(app, PACKAGE_MOD);

  await app.nav('Mods');
  await app.click('Install from file', { scope: await app.waitCss('.toolbar') });
  await app.pickInFileChooser(archive);
  const wizard = await app.waitCss('[role=dialog]');
  await app.waitText('quay-paint.zip has no package manifest', { scope: wizard });
  await mapTheQuayArchive(app, wizard, climbRefusal);
  await app.type('Name', ARCHIVE_MOD, { scope: wizard });
  await app.click('Install', { scope: wizard });
  await app.waitGone('[role=dialog]');
  await waitInLibrary(app, ARCHIVE_MOD);
  // Texture and text files run no code, wherever they go.
  const row = await app.region(ARCHIVE_MOD, { scope: await app.waitCss('main') });
  assert.ok(!(await app.text(row)).includes('Runs code'), await app.text(row));
}

/**
 * The mapping, row by row as a player sets it, reading before the install where the files land:
 * both folders into mods collide on quay.meta (the later file wins); the game's own folder takes
 * them as a plugin that runs no code; a folder above a root is refused; paint in a folder of its
 * own keeps both.
 */
async function mapTheQuayArchive(app, wizard, climbRefusal) {
  const rows = () => app.script('return [...arguments[0].querySelectorAll(".wizard__row")]', wizard);
  const landing = (path) => app.script('return arguments[0].querySelector(`.wizard__files li[data-file="${arguments[1]}"]`)', wizard, path);
  const says = (path, text) => waitFor(async () => (await app.text(await landing(path))).includes(text), `${path} to say "${text}"`);
  while ((await rows()).length > 0) await app.click('Remove', { scope: wizard });
  await app.click('Add a folder', { scope: wizard });
  await app.choose('Archive folder', 'textures', { scope: (await rows())[0] });
  await app.choose('Game folder', 'mods', { scope: (await rows())[0] });
  await says('textures/quay.meta', '→ mods:/quay.meta');
  await says('paint/quay.meta', 'left out: no row places it');

  // The game's own folder takes them as a plugin that runs no code: no badge says it does.
  await app.choose('Game folder', 'game', { scope: (await rows())[0] });
  await says('textures/quay.meta', '→ game:/quay.meta');
  assert.ok(!(await app.text(wizard)).includes('Runs code'), await app.text(wizard));
  await app.choose('Game folder', 'mods', { scope: (await rows())[0] });
  await says('textures/quay.meta', '→ mods:/quay.meta');
  // A folder that climbs out of its root is refused before the install, which waits.
  await app.type('Folder inside the game folder', '..', { scope: (await rows())[0] });
  await app.waitText(climbRefusal, { scope: wizard });
  assert.equal(await (await app.control('Install', { scope: wizard, enabled: false })).isEnabled(), false);
  await app.type('Folder inside the game folder', '', { scope: (await rows())[0] });
  await app.waitNoText(climbRefusal, { scope: wizard });

  await app.click('Add a folder', { scope: wizard });
  await app.choose('Archive folder', 'paint', { scope: (await rows())[1] });
  await says('textures/quay.meta', 'left out: paint/quay.meta goes to mods:/quay.meta too, and is installed there instead');
  // Said plainly, and counted once per file: the later file wins, the readme stays out of the game.
  await app.waitText('mods:/quay.meta: paint/quay.meta is installed, textures/quay.meta is left out.', { scope: wizard });
  await app.waitText('2 of the 4 files are left out.', { scope: wizard });
  await says('readme.txt', 'left out: a document to read, not a game file');
  await app.type('Folder inside the game folder', 'paint', { scope: (await rows())[1] });
  await says('paint/quay.meta', '→ mods:/paint/quay.meta');
  await says('textures/quay.meta', '→ mods:/quay.meta');
  await says('textures/quay.ytd', '→ mods:/quay.ytd');
  await app.waitText('1 of the 4 files is left out.', { scope: wizard });
}
