// The road both backends share: "Install from file" with a package (.qorv, with its manifest) and
// with a plain ZIP (no manifest: the wizard maps its folders), each picked in the real file chooser
// and ending as a mod of the library.
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { buildPackage } from './fake_service.mjs';

const require = createRequire(join(resolve(import.meta.dirname, '../..'), 'ui/package.json'));
const JSZip = require('jszip');

export const PACKAGE_MOD = 'Buoy Lamps';
export const ARCHIVE_MOD = 'Quay Paint';

/** The two files a player might have downloaded elsewhere, in a folder of their own. */
async function writeInstallFiles(dir) {
  const pkg = await buildPackage({ ref: 'tinkerer/buoy-lamps', name: PACKAGE_MOD, version: '1.0.0', files: { 'bay/lamps.ini': 'lamps=on\n' } });
  const qorv = join(dir, 'buoy-lamps-1.0.0.qorv');
  writeFileSync(qorv, pkg.bytes);
  const zip = new JSZip();
  zip.file('paint/quay.meta', '<quay colour="teal"/>\n');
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
  await app.type('Name', ARCHIVE_MOD, { scope: wizard });
  await app.click('Install', { scope: wizard });
  await app.waitGone('[role=dialog]');
  await waitInLibrary(app, ARCHIVE_MOD);
}
