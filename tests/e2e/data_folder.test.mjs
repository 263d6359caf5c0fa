// A data folder other users of this computer can write: the program does not use it, and its
// window says so in place of the library, naming the folder and what to do about it.
import { execFileSync } from 'node:child_process';
import { chmodSync, mkdirSync, mkdtempSync, readdirSync, readlinkSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { after, test } from 'node:test';
import { makeHome, roads, startKeyring } from './harness.mjs';

const keyring = await startKeyring();
after(() => keyring.stop());

const home = makeHome('data-folder', { definition: false });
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

// A disk that keeps fixed modes, as ntfs-3g or vfat mounted with uid=, gid=, umask=022 (games disks
// shared with another system are): a bindfs mount that ignores chmod and shows every folder 0755.
// It is mounted in the roads' own mount namespace (tests/e2e/private_network gives root one), so
// nothing outside sees it; elsewhere the road is skipped.
function fixedModesDisk() {
  const outer = process.env.QV_E2E_OUTER_PID;
  if (process.getuid() !== 0 || !outer) return { why: 'mounts take root in a mount namespace of the roads\' own' };
  try {
    if (readlinkSync('/proc/self/ns/mnt') === readlinkSync(`/proc/${outer}/ns/mnt`)) return { why: 'no mount namespace of the roads\' own' };
    const dir = mkdtempSync(join(tmpdir(), 'qv-e2e-fixed-modes-'));
    mkdirSync(join(dir, 'backing'));
    mkdirSync(join(dir, 'disk'));
    execFileSync('bindfs', ['--chmod-ignore', '--perms=u=rwD:go=rD', join(dir, 'backing'), join(dir, 'disk')]);
    return {
      disk: join(dir, 'disk'),
      remove: () => {
        execFileSync('umount', [join(dir, 'disk')]);
        rmSync(dir, { recursive: true, force: true });
      },
    };
  } catch (e) {
    return { why: `no bindfs mount: ${e.message}` };
  }
}

const fixed = fixedModesDisk();
if (!fixed.disk) {
  test('a data folder on a disk of fixed modes is not used', { skip: fixed.why }, () => {});
} else {
  after(() => fixed.remove());
  const onDisk = makeHome('fixed-modes', { definition: false });
  onDisk.data = join(fixed.disk, 'Quorvel');
  onDisk.env.QUORVEL_DATA_DIR = onDisk.data;
  roads('data folder on a disk of fixed modes', { home: onDisk, ready: 'main.recovery h1' }, (road, app) => {
    road('a data folder whose mode stays open to others is not used, and the window says which folder and what to do', async () => {
      const screen = await app.waitCss('main.recovery');
      await app.waitText(
        `The data folder ${onDisk.data} can't be used safely: other users can read ${onDisk.data}, and its file system keeps it so`,
        { scope: screen },
      );
      await app.waitText('umask=077', { scope: screen });
      assert.equal(await app.script('return arguments[0].querySelectorAll("button").length', screen), 0);
      // The folder was made (the program makes a missing data folder) and nothing was written in it.
      assert.deepEqual(readdirSync(onDisk.data), []);
    });
  });
}
