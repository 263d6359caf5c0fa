// The demo signed in as its creator (QUORVEL_DEMO_AUTH=signedIn) in the real window: the studio's
// roads on one program start. Files are picked through the program's own file chooser, typed into
// it as a user does (xdotool on the virtual display).
import { copyFileSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { after } from 'node:test';
import assert from 'node:assert/strict';
import { roads, waitFor } from './harness.mjs';

const root = resolve(import.meta.dirname, '../..');
const PROJECT = 'Harbour Lights';

// What the creator picks: one gallery image and the folder of a small mod.
const files = mkdtempSync(join(tmpdir(), 'qv-e2e-creator-files-'));
after(() => rmSync(files, { recursive: true, force: true }));
const image = join(files, 'harbour.png');
copyFileSync(join(root, 'libs/shell/data/quorvel.png'), image);
const modFolder = join(files, 'harbour-lights');
mkdirSync(join(modFolder, 'lights'), { recursive: true });
writeFileSync(join(modFolder, 'lights/harbour.ini'), '[lights]\nwarmth=0.8\n');

roads('creator', { args: ['--demo'], env: { QUORVEL_DEMO_AUTH: 'signedIn' } }, (road, app) => {
  road('create a studio project', async () => {
    await app.nav('Studio');
    await app.click('New project');
    const dialog = await app.waitCss('[role=dialog]');
    await app.type('Name', PROJECT, { scope: dialog, exact: true });
    await app.type('Summary', 'Warm lights for the harbour at night.', { scope: dialog, exact: true });
    await app.toggle('Visuals', { scope: dialog, exact: true });
    await app.type('License', 'MIT', { scope: dialog, exact: true });
    await app.click('Create project', { scope: dialog });
    await app.waitGone('[role=dialog]');
    await app.waitHeading(PROJECT);
  });

  road('publish a version', async () => {
    await app.click('New version');
    await app.click('Pick folder');
    await app.pickInFileChooser(modFolder);
    await app.waitText(modFolder);
    await app.click('Map whole folder');
    await app.type('Version', '1.0.0', { exact: true });
    await app.click('Build package');
    await app.waitText('SHA-256', { ms: 30000 });
    await app.click('Publish…');
    const dialog = await app.waitCss('[role=dialog]');
    await app.type('Changelog', 'First release.', { scope: dialog });
    await app.type('Game builds', '>=1.0.120.0', { scope: dialog, exact: true });
    await app.click('Publish', { scope: dialog });
    await app.click('Versions');
    await app.waitText('v1.0.0', { ms: 30000 });
  });

  road('open the analytics of a published project', async () => {
    await app.nav('Studio');
    await app.openLink(await app.control('Enhanced Vice City Lighting', { exact: false, scope: await app.waitCss('main') }));
    await app.click('Analytics');
    const main = await app.waitCss('main');
    for (const text of ['Downloads', 'Unique installs', 'Followers', 'Downloads per version', 'Top countries', 'Ratings']) {
      await app.waitText(text, { scope: main });
    }
    await app.click('Show as a table', { exact: false });
    await app.waitCss('main table');
  });

  road('add one gallery image', async () => {
    await app.nav('Studio');
    await app.openLink(await app.control(PROJECT, { exact: false, scope: await app.waitCss('main') }));
    await app.click('Gallery');
    await app.waitText('No images yet.');
    await app.click('Add image');
    await app.pickInFileChooser(image);
    // The crop dialog shows the picked image before it is added.
    const crop = await app.waitCss('[role=dialog]');
    // Once the image shows, the dialog's buttons stay where they are.
    await waitFor(() => app.script("const i = arguments[0].querySelector('img'); return !!i && i.complete && i.naturalWidth > 0", crop), 'the picked image to show');
    await app.click('Add whole image', { scope: crop });
    await app.waitGone('[role=dialog]');
    await app.waitText('Image 1');
    await app.waitNoText('No images yet.');
  });

  road("edit a project's details, which it keeps when opened again; hand one project over and delete another", async () => {
    const open = async (name, tab = 'Details') => {
      await app.nav('Studio');
      await app.openLink(await app.control(name, { exact: false, scope: await app.waitCss('main') }));
      await app.waitHeading(name);
      await app.click(tab, { scope: await app.waitCss('main') });
    };
    await open(PROJECT);
    await app.type('Summary', 'Warm lamps along the quay at night.', { exact: true });
    await app.type('Homepage', 'https://example.test/harbour-lights', { exact: true });
    await app.click('Save details');
    await app.waitText('Details saved.');
    await open(PROJECT);
    await waitFor(async () => (await (await app.field('Summary', { exact: true })).getAttribute('value')) === 'Warm lamps along the quay at night.', 'the summary kept');
    assert.equal(await (await app.field('Homepage', { exact: true })).getAttribute('value'), 'https://example.test/harbour-lights');

    // Handed over, after its question, the project's owner is the other account, whose acceptance
    // is pending; deleted, after its own, the project leaves the creator's list.
    const listed = (name) => app.script("return [...document.querySelectorAll('main a')].some((a) => a.innerText.includes(arguments[0]))", name);
    const OTHER = 'Enhanced Vice City Lighting';
    await open(OTHER);
    await app.type('New owner’s handle', '@vicecruiser', { exact: true });
    await app.click('Transfer project');
    const asked = await app.waitCss('[role=dialog]');
    await app.waitText(`Transfer “${OTHER}” to @vicecruiser?`, { scope: asked });
    await app.click('Transfer project', { scope: asked });
    await waitFor(async () => (await app.path()) === '/studio', 'the project list');
    await open(OTHER);
    await app.click('Members', { scope: await app.waitCss('main') });
    const owner = await app.region('@vicecruiser', { scope: await app.waitCss('main table') });
    await app.waitText('Owner', { scope: owner });
    await app.waitText('Invitation pending', { scope: owner });
    // A project whose upload still runs can't be deleted: the creator first sees the upload of
    // its version through (under Versions, the upload shown as uploaded), however long the
    // roads before took.
    await open(PROJECT, 'Versions');
    const version = async () => app.region('v1.0.0', { scope: await app.waitCss('main') });
    await waitFor(async () => (await app.text(await version())).includes('Uploaded'), 'the upload of v1.0.0 shown as uploaded');
    await app.click('Details', { scope: await app.waitCss('main') });
    await app.click('Delete project');
    await app.click('Delete project', { scope: await app.waitCss('[role=dialog]') });
    await waitFor(async () => (await app.path()) === '/studio', 'the project list');
    await waitFor(async () => !(await listed(PROJECT)), `${PROJECT} to leave the list`);
  });
});
