// Page tests of the creator studio, run by run.mjs in the same browser.
import { join } from 'node:path';
import { eventually, pageTools } from './harness.mjs';

export async function studioChecks({ page, problems, server, check, assert, outDir }) {
  const tools = pageTools(page, server.origin, assert);
  const calls = (_page, name) => tools.calls(name);
  // Only what goes wrong on the studio's pages counts here.
  problems.length = 0;
  const { goto: go, setTheme } = tools;
  // The element holds the focus and lies inside the visible part of its dialog's scrolling body.
  const focusedInView = (locator) =>
    locator.evaluate((el) => {
      const body = el.closest('.dialog__body')?.getBoundingClientRect();
      const box = el.getBoundingClientRect();
      return el === document.activeElement && !!body && box.top >= body.top - 1 && box.bottom <= body.bottom + 1;
    });
  const clean = async (route) => {
    await page.waitForLoadState('networkidle');
    await tools.axe(route);
  };

  for (const theme of ['light', 'dark']) {
    await check(`studio pages and dialogs: no serious or critical axe issue, one screenshot each (${theme})`, async () => {
      const views = [
        ['signed-out', '/studio?signedOut', async () => page.getByText('Sign in to open the creator studio.').waitFor()],
        ['opt-in', '/studio?notCreator', async () => page.getByRole('heading', { name: 'Become a creator' }).waitFor()],
        ['projects', '/studio', async () => page.locator('.studio-card').first().waitFor()],
        ['new-project', '/studio', async () => {
          await page.getByRole('button', { name: 'New project' }).click();
          await page.getByRole('dialog', { name: 'New project' }).waitFor();
        }],
        ['project-details', '/studio/sp_1', async () => page.getByRole('tab', { name: 'Details' }).waitFor()],
        ['delete-confirm', '/studio/sp_1', async () => {
          await page.getByRole('button', { name: 'Delete project' }).click();
          await page.getByRole('dialog', { name: 'Delete project' }).waitFor();
        }],
      ];
      for (const [name, route, ready] of views) {
        await go(route);
        await setTheme(theme);
        await ready();
        await clean(route);
        await page.screenshot({ path: join(outDir, `studio-${name}-${theme}.png`), fullPage: true });
      }
      assert(problems.length === 0, problems.join('; '));
    });
  }

  await check('studio: a non-creator opts in only after ticking the terms; the creator role opens the project list', async () => {
    await go('/studio?notCreator');
    const button = page.getByRole('button', { name: 'Become a creator' });
    assert(await button.isDisabled(), 'button enabled before the terms box');
    await page.getByLabel('I accept the creator terms').check();
    await eventually(async () => !(await button.isDisabled()), 'button still disabled');
    await button.click();
    await page.getByText('You are a creator now. Welcome to the studio.').waitFor();
    await page.getByRole('heading', { name: 'Your projects' }).waitFor();
    assert((await calls(page, 'account_become_creator')).length === 1, 'one opt-in call');
    // The heading comes before the project list has been read back; the card follows it.
    await page.getByRole('link', { name: 'Neon Nights Lighting' }).waitFor();
  });

  await check('studio: cards and totals added up by the page; a new project is created and its page opens', async () => {
    await go('/studio');
    await page.locator('.studio-card').first().waitFor();
    const totals = await page.textContent('.studio-totals');
    assert(totals.includes('2 projects') && totals.includes('15,650 downloads') && totals.includes('215 ratings') && totals.includes('Average rating 4.6'), totals);
    await page.getByRole('button', { name: 'New project' }).click();
    const dialog = page.getByRole('dialog', { name: 'New project' });
    await dialog.getByLabel('Name').fill('Harbour Lights!');
    assert((await dialog.getByLabel('Slug').inputValue()) === 'harbour-lights', 'slug proposed from the name');
    const create = dialog.getByRole('button', { name: 'Create project' });
    // Every problem is shown at once, at its field, and nothing is sent.
    await create.click();
    await dialog.getByText('3 fields need a change before the project can be made.').waitFor();
    for (const text of ['The summary is 1 to 140 characters.', 'Pick 1 to 3 categories.', 'Pick a license (an SPDX id such as CC-BY-4.0).']) {
      await dialog.getByText(text).waitFor();
    }
    assert((await dialog.getByLabel('Summary').getAttribute('aria-invalid')) === 'true', 'summary marked');
    await page.waitForFunction(() => document.activeElement?.getAttribute('aria-invalid') === 'true');
    assert(await focusedInView(dialog.getByLabel('Summary')), 'first marked field not focused in view');
    assert((await calls(page, 'studio_project_create')).length === 0, 'nothing sent with problems');
    await dialog.getByLabel('Summary').fill('Lights for the harbour.');
    await dialog.getByLabel('Kind').selectOption('script');
    await dialog.getByLabel('Visuals').check();
    await dialog.getByLabel('Environment').check();
    await dialog.getByLabel('Tags').fill('lights, harbour, Lights');
    await dialog.getByLabel('License').fill('MIT');
    await dialog.getByLabel('Mature content').check();
    await dialog.getByText('Pick 1 to 3 categories.').waitFor({ state: 'detached' });
    await create.click();
    await page.waitForURL(/\/studio\/sp_/);
    await page.getByRole('heading', { name: 'Harbour Lights!', level: 1 }).waitFor();
    const [sent] = await calls(page, 'studio_project_create');
    const p = sent.project;
    assert(p.slug === 'harbour-lights' && p.kind === 'script' && p.nsfw === true && p.tags.join() === 'lights,harbour' && p.license === 'MIT' && p.categories.join() === 'visuals,environment', JSON.stringify(p));
    await page.getByRole('link', { name: 'All projects' }).click();
    await page.getByRole('link', { name: 'Harbour Lights!' }).waitFor();
  });

  await check('studio: a failed create fetches the project list again before a retry', async () => {
    await go('/studio?fail=studio_project_create:CONFLICT');
    await page.locator('.studio-card').first().waitFor();
    const before = (await calls(page, 'studio_projects_list')).length;
    await page.getByRole('button', { name: 'New project' }).click();
    const dialog = page.getByRole('dialog', { name: 'New project' });
    await dialog.getByLabel('Name').fill('Twice');
    await dialog.getByLabel('Summary').fill('Sent once.');
    await dialog.getByLabel('Tools').check();
    await dialog.getByLabel('License').fill('MIT');
    await dialog.getByRole('button', { name: 'Create project' }).click();
    await dialog.getByText('The project list was fetched again').waitFor();
    await dialog.getByText('The mock failed studio_project_create with CONFLICT.').waitFor();
    // The refusal shows above the fields: it is scrolled into view and focused.
    assert(await focusedInView(dialog.locator('.error-notice')), 'refusal not focused in view');
    assert((await calls(page, 'studio_projects_list')).length === before + 1, 'list fetched again once');
    assert((await calls(page, 'studio_project_create')).length === 1, 'create sent once');
  });

  await check('project page: the Links fields start at one edge and end at another, with a bad link and without', async () => {
    await go('/studio/sp_1');
    await page.getByRole('tab', { name: 'Details' }).waitFor();
    const edges = () =>
      page.locator('fieldset', { has: page.locator('legend', { hasText: 'Links' }) }).evaluate((set) =>
        [...set.querySelectorAll('input')].map((i) => {
          const r = i.getBoundingClientRect();
          return [Math.round(r.left), Math.round(r.right)];
        }),
      );
    for (const when of ['as saved', 'with a bad link']) {
      if (when === 'with a bad link') {
        await page.getByLabel('Donations').fill('javascript:alert(1)');
        await page.getByText('Enter an http or https address.').waitFor();
      }
      const found = await edges();
      assert(found.length >= 4 && found.every(([l, r]) => l === found[0][0] && r === found[0][1]), `${when}: ${JSON.stringify(found)}`);
    }
  });

  await check('project page: details saved as one patch; preview without raw HTML; links open outside; visibility; keyboard tabs', async () => {
    await go('/studio/sp_1');
    await page.getByRole('tab', { name: 'Details' }).waitFor();
    await page.getByLabel('Summary').fill('Night lighting for all of Leonida.');
    await page.getByLabel('Donations').fill('javascript:alert(1)');
    await page.getByText('Enter an http or https address.').waitFor();
    // Save with a bad link sends nothing and brings the link's field forward.
    await page.getByRole('button', { name: 'Save details' }).click();
    await page.waitForFunction(() => document.activeElement?.getAttribute('aria-invalid') === 'true');
    assert((await page.evaluate(() => document.activeElement?.id)) === (await page.getByLabel('Donations').getAttribute('id')), 'focus not on the bad link');
    assert((await calls(page, 'studio_project_update')).length === 0, 'saved with a bad link');
    await page.getByLabel('Donations').fill('https://give.example/neon');
    await page.getByLabel('Preview').check();
    const preview = page.locator('.studio-preview');
    await preview.getByRole('heading', { name: 'Neon Nights' }).waitFor();
    assert((await preview.locator('script').count()) === 0 && (await preview.textContent()).includes('<script>'), 'raw HTML shown as text');
    await preview.getByRole('link', { name: 'the notes' }).click();
    await page.getByRole('button', { name: 'Save details' }).click();
    await page.getByText('Details saved.').waitFor();
    const [upd] = await calls(page, 'studio_project_update');
    assert(upd.projectId === 'sp_1' && upd.patch.summary === 'Night lighting for all of Leonida.' && upd.patch.links.donate === 'https://give.example/neon' && upd.patch.links.homepage === 'https://neon.example/', JSON.stringify(upd));
    const opened = (await calls(page, 'open_external')).map((a) => a.url);
    assert(opened.includes('https://neon.example/notes'), opened.join(' '));
    await page.getByRole('link', { name: 'Source code' }).click();
    await eventually(async () => (await calls(page, 'open_external')).some((a) => a.url === 'https://git.example/mara/neon'), 'project link opened outside');
    await page.getByRole('button', { name: 'Unlist' }).click();
    await page.getByText('Now: Unlisted').waitFor();
    assert((await calls(page, 'studio_project_update')).at(-1).patch.visibility === 'unlisted', 'visibility patch');
    await page.getByRole('tab', { name: 'Details' }).focus();
    await page.keyboard.press('ArrowRight');
    assert((await page.evaluate(() => document.activeElement?.textContent)) === 'Members', 'arrow moves to the next tab');
    await page.keyboard.press('End');
    assert((await page.getByRole('tab', { name: 'New version' }).getAttribute('aria-selected')) === 'true', 'End selects the last tab');
  });

  await check('project page: the categories are a choice by name, up to three, saved as their keys', async () => {
    await go('/studio/sp_1');
    await page.getByRole('tab', { name: 'Details' }).waitFor();
    const choice = page.getByRole('group', { name: 'Categories' });
    await choice.waitFor();
    assert((await page.locator('.studio-form input[type="text"], .studio-form input:not([type])').evaluateAll((inputs) => inputs.filter((i) => /visuals/u.test(i.value)).length)) === 0, 'the categories are still typed as keys');
    assert(await choice.getByLabel('Visuals', { exact: true }).isChecked(), 'the project\'s category is not checked');
    await choice.getByLabel('Interface', { exact: true }).check();
    await choice.getByLabel('Audio', { exact: true }).check();
    assert(await choice.getByLabel('Tools', { exact: true }).isDisabled(), 'a fourth category can be picked');
    await page.getByRole('button', { name: 'Save details' }).click();
    await page.getByText('Details saved.').waitFor();
    const upd = (await calls(page, 'studio_project_update')).at(-1);
    assert(JSON.stringify(upd.patch.categories) === '["visuals","ui","audio"]', JSON.stringify(upd.patch));
  });

  await check('project page: transfer and delete are each confirmed, then the list opens without the project', async () => {
    await go('/studio/sp_2');
    await page.getByRole('button', { name: 'Delete project' }).click();
    await page.getByRole('dialog', { name: 'Delete project' }).getByRole('button', { name: 'Cancel' }).click();
    assert((await calls(page, 'studio_project_delete')).length === 0, 'cancel sent a delete');
    await page.getByLabel('New owner’s handle').fill('@kai');
    await page.getByRole('button', { name: 'Transfer project' }).click();
    const dialog = page.getByRole('dialog', { name: 'Transfer project' });
    await dialog.getByText('to @kai?').waitFor();
    await dialog.getByRole('button', { name: 'Transfer project' }).click();
    await page.waitForURL(/\/studio$/);
    const [sent] = await calls(page, 'studio_project_transfer');
    assert(sent.projectId === 'sp_2' && sent.toHandle === '@kai', JSON.stringify(sent));
    await page.locator('.studio-card').first().waitFor();
    // The list is read again after the transfer: what it shows once that reply is in counts.
    await eventually(async () => !(await page.getByRole('link', { name: 'Night Market' }).count()), 'transferred project still listed');
    await page.getByRole('link', { name: 'Neon Nights Lighting' }).click();
    await page.getByRole('button', { name: 'Delete project' }).click();
    await page.getByRole('dialog', { name: 'Delete project' }).getByRole('button', { name: 'Delete project' }).click();
    await page.waitForURL(/\/studio$/);
    await page.getByText('You have no projects yet.').waitFor();
  });

  await check('members: invite by handle (uploader first), change a role, remove after confirming', async () => {
    await go('/studio/sp_1');
    await page.getByRole('tab', { name: 'Members' }).click();
    await page.getByRole('cell', { name: 'Kai Moreno @kai' }).waitFor();
    assert((await page.getByLabel('Role', { exact: true }).inputValue()) === 'uploader', 'uploader preselected');
    await page.getByLabel('Handle').fill('@Zoe');
    await page.getByRole('button', { name: 'Invite' }).click();
    await page.getByText('@zoe was invited.').waitFor();
    await page.getByRole('row', { name: /@zoe/ }).getByText('Invitation pending').waitFor();
    const [inv] = await calls(page, 'studio_member_invite');
    assert(inv.projectId === 'sp_1' && inv.handle === '@Zoe' && inv.role === 'uploader', JSON.stringify(inv));
    await page.getByLabel('Role of Kai Moreno').selectOption('uploader');
    await page.waitForFunction(() => window.__QV_MOCK__.calls.some((c) => c.name === 'studio_member_update'));
    const [upd] = await calls(page, 'studio_member_update');
    assert(upd.userId === 'usr_7' && upd.role === 'uploader', JSON.stringify(upd));
    await page.getByRole('button', { name: 'Remove @lena' }).click();
    const dialog = page.getByRole('dialog', { name: 'Remove @lena' });
    await dialog.getByRole('button', { name: 'Remove' }).click();
    await page.getByRole('row', { name: /@lena/ }).waitFor({ state: 'detached' });
    assert((await calls(page, 'studio_member_remove'))[0].userId === 'usr_9', 'removed by user id');
    assert((await page.getByRole('button', { name: /Remove Mara/ }).count()) === 0, 'the owner cannot be removed');
    await page.getByLabel('Handle').fill('bad handle!');
    await page.getByRole('button', { name: 'Invite' }).click();
    await page.getByText('"bad handle!" isn\'t a Quorvel handle.').waitFor();
    await tools.axe('members tab');
    await page.screenshot({ path: join(outDir, 'studio-members.png'), fullPage: true });
  });

  const versionCard = (name) => page.locator('.studio-version').filter({ has: page.getByRole('heading', { name, exact: true }) });

  await check('versions: a label for every state, the pipeline of one, file removal, edit and yank', async () => {
    await go('/studio/sp_1');
    await page.getByRole('tab', { name: 'Versions' }).click();
    await page.getByRole('heading', { name: 'Unnamed draft' }).waitFor();
    const labels = await page.locator('.studio-version .studio-status').allTextContents();
    for (const label of ['Draft', 'Uploading', 'Processing', 'In review', 'Changes requested', 'Published', 'Rejected', 'Yanked']) assert(labels.includes(label), `${label} missing: ${labels}`);
    const asked = versionCard('v1.0.1');
    await asked.getByRole('button', { name: 'Review pipeline' }).click();
    await asked.getByText('Please drop the preset that edits game files.').waitFor();
    const issues = await asked.locator('.studio-issue').allTextContents();
    assert(issues[0].startsWith('Error') && issues[1].startsWith('Warning'), `errors first: ${issues}`);
    assert((await calls(page, 'studio_version_status')).some((a) => a.versionId === 'sv_14'), 'status asked');
    await tools.axe('versions tab with a pipeline open');
    await page.screenshot({ path: join(outDir, 'studio-versions.png'), fullPage: true });
    await asked.getByRole('button', { name: 'Remove preset.ini' }).click();
    await page.getByRole('dialog', { name: 'Remove preset.ini' }).getByRole('button', { name: 'Remove' }).click();
    await asked.getByRole('button', { name: 'Remove preset.ini' }).waitFor({ state: 'detached' });
    assert(JSON.stringify(await calls(page, 'studio_version_file_remove')) === JSON.stringify([{ versionId: 'sv_14', fileId: 'df_142' }]), 'file removal');
    assert((await versionCard('v1.0.0').getByRole('button', { name: /Remove/ }).count()) === 0, 'no removal on a published version');

    await versionCard('v1.0.0').getByRole('button', { name: 'Edit' }).click();
    const edit = page.getByRole('dialog', { name: 'Edit version v1.0.0' });
    await edit.getByLabel('Changelog (Markdown)').waitFor();
    await tools.axe('edit version dialog');
    await edit.getByLabel('Changelog (Markdown)').fill('First release, with notes.');
    await edit.getByRole('button', { name: 'Save' }).click();
    await edit.waitFor({ state: 'detached' });
    const [upd] = await calls(page, 'studio_version_update');
    assert(upd.versionId === 'sv_11' && upd.changelog === 'First release, with notes.' && !('gameBuilds' in upd), JSON.stringify(upd));

    await versionCard('v1.0.0').getByRole('button', { name: 'Yank' }).click();
    const yank = page.getByRole('dialog', { name: 'Yank version v1.0.0' });
    await yank.getByLabel('Reason shown to players').waitFor();
    await tools.axe('yank dialog');
    await yank.getByLabel('Reason shown to players').fill(' ab ');
    assert(await yank.getByRole('button', { name: 'Yank' }).isDisabled(), 'a 2-character reason is refused');
    // 500 characters once trimmed are taken whole, blanks around them and all.
    const reasonBox = yank.getByLabel('Reason shown to players');
    await reasonBox.fill('');
    await reasonBox.focus();
    await page.keyboard.type(`  ${'x'.repeat(500)}  `);
    assert((await reasonBox.inputValue()).length === 504, `the reason was cut to ${(await reasonBox.inputValue()).length} characters`);
    assert(!(await yank.getByRole('button', { name: 'Yank' }).isDisabled()), 'a reason of 500 characters is refused');
    await page.keyboard.type('x');
    assert(await yank.getByRole('button', { name: 'Yank' }).isDisabled(), 'a reason of 501 characters is taken');
    await yank.getByLabel('Reason shown to players').fill('  Breaks saves.  ');
    await yank.getByRole('button', { name: 'Yank' }).click();
    await versionCard('v1.0.0').getByText('Yanked: Breaks saves.').waitFor();
    assert((await calls(page, 'studio_version_yank'))[0].reason === 'Breaks saves.', 'reason trimmed');
  });

  const startPipeline = async () => {
    await go('/studio');
    await page.getByRole('link', { name: 'Neon Nights Lighting' }).click();
    await page.getByRole('tab', { name: 'New version' }).click();
    await page.getByRole('button', { name: 'Pick folder' }).click();
    await page.getByRole('listitem').filter({ hasText: 'glow.dds' }).waitFor();
  };
  const settled = () => page.waitForFunction(() => !document.body.textContent.includes('Checking…') && window.__QV_MOCK__.calls.some((c) => c.name === 'studio_validate'));

  await check('new version: each settled edit is checked once; an error names its path, and Build shows it instead of building', async () => {
    await startPipeline();
    assert((await calls(page, 'studio_folder_scan')).length === 1, 'folder scanned');
    await page.getByRole('button', { name: 'Add mapping' }).click();
    await page.getByText('"" → "mods:/" leaves').waitFor({ state: 'detached' }).catch(() => {});
    await settled();
    await page.waitForTimeout(500);
    const before = (await calls(page, 'studio_validate')).length;
    await page.getByLabel('From (folder or file)').pressSequentially('tex', { delay: 40 });
    await page.getByText('"tex" doesn\'t exist in the folder.').first().waitFor();
    await page.waitForTimeout(600);
    const after = await calls(page, 'studio_validate');
    assert(after.length === before + 1, `one check for three keystrokes, got ${after.length - before}`);
    assert(after.at(-1).mapping[0].from === 'tex' && after.at(-1).manifest.id === 'mara/neon-nights', JSON.stringify(after.at(-1)));
    // Build with an error builds nothing: it brings the first error forward with its field.
    await page.getByRole('button', { name: 'Build package' }).click();
    await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label') === null && document.activeElement?.getAttribute('aria-invalid') === 'true');
    assert((await calls(page, 'studio_build_package')).length === 0, 'built with an error');
    assert((await page.locator('.studio-issue').first().textContent()).includes('Mapping 1 › From (folder or file)'), 'issue names its field');
    assert((await page.getByLabel('From (folder or file)').getAttribute('aria-invalid')) === 'true', 'field marked');
    await page.getByLabel('From (folder or file)').fill('textures');
    await page.getByText('Required: a semantic version such as 1.0.0.').first().waitFor();
    await page.getByLabel('Version', { exact: true }).fill('1.1.0');
    await page.getByText('No issues found.').waitFor();
    // The manifest carries the project's licence, categories, the creator and the game.
    const sent = (await calls(page, 'studio_validate')).at(-1).manifest;
    assert(sent.license && sent.categories.length > 0 && sent.authors[0]?.name && sent.game?.id === 'gta6' && sent.game.builds, JSON.stringify(sent));
    await page.getByLabel('License', { exact: true }).fill('');
    await page.getByText('`license` is required').first().waitFor();
    assert((await page.getByLabel('License', { exact: true }).getAttribute('aria-invalid')) === 'true', 'license field marked');
    await page.getByLabel('License', { exact: true }).fill('MIT');
    // Pressed at once, before that edit is checked: Build waits for the check instead of showing
    // the error the edit mended.
    await page.getByRole('button', { name: 'Build package' }).click();
    await page.getByText('No issues found.').waitFor();
    await page.getByText('/home/player/.local/share/Quorvel/demo/studio/builds/neon-nights-1.1.0.qorv').waitFor();
    await page.getByRole('button', { name: 'Test install' }).click();
    await page.getByText('The package was installed into your library for a test.').waitFor();
    assert((await calls(page, 'studio_test_install'))[0].packagePath.endsWith('neon-nights-1.1.0.qorv'), 'test install path');
    await tools.axe('new version tab');
    await page.screenshot({ path: join(outDir, 'studio-new-version.png'), fullPage: true });
  });

  const buildVersion = async (version) => {
    await startPipeline();
    await page.getByRole('button', { name: 'Map whole folder' }).click();
    await page.getByLabel('Version', { exact: true }).fill(version);
    await page.getByText('No issues found.').waitFor();
    await page.getByRole('button', { name: 'Build package' }).click();
    await page.getByRole('button', { name: 'Publish…' }).click();
    const dialog = page.getByRole('dialog', { name: `Publish version ${version}` });
    // Its channels are counted by the caller: the dialog has to be there first.
    await dialog.getByLabel('Changelog (Markdown)').waitFor();
    return dialog;
  };

  await check('new version: the categories are a choice by name as on the Details tab, and the manifest gets their keys', async () => {
    await startPipeline();
    const choice = page.getByRole('group', { name: 'Categories' });
    await choice.waitFor();
    assert((await page.locator('.studio-form input[type="text"], .studio-form input:not([type])').evaluateAll((inputs) => inputs.filter((i) => /visuals/u.test(i.value)).length)) === 0, 'the categories are still typed as keys');
    assert(!(await page.locator('.studio-new').textContent()).includes('vehicles, visuals, environment'), 'the keys are still listed as a hint');
    assert(await choice.getByLabel('Visuals', { exact: true }).isChecked(), "the project's category is not checked");
    await choice.getByLabel('Interface', { exact: true }).check();
    await page.waitForFunction(() => window.__QV_MOCK__.calls.filter((c) => c.name === 'studio_validate').some((c) => c.args?.manifest?.categories?.includes('ui')));
    const sent = (await calls(page, 'studio_validate')).at(-1).manifest;
    assert(JSON.stringify(sent.categories) === '["visuals","ui"]', JSON.stringify(sent.categories));
    await choice.getByLabel('Audio', { exact: true }).check();
    assert(await choice.getByLabel('Tools', { exact: true }).isDisabled(), 'a fourth category can be picked');
  });

  await check('publish: Add file keeps its own width among the extra files', async () => {
    const dialog = await buildVersion('1.1.0');
    const button = await dialog.getByRole('button', { name: 'Add file' }).boundingBox();
    const group = await dialog.getByRole('group', { name: 'Extra files' }).boundingBox();
    assert(button && group && button.width < group.width / 2, `Add file ${JSON.stringify(button)} in ${JSON.stringify(group)}`);
    await dialog.getByRole('button', { name: 'Cancel' }).click();
  });

  await check('publish: a pre-release hides release; equal names and a short changelog are refused before any call', async () => {
    let dialog = await buildVersion('1.2.0-rc.1');
    assert((await dialog.getByLabel('Release').count()) === 0 && (await dialog.getByLabel('Beta').isChecked()), 'release offered for a pre-release');
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    dialog = await buildVersion('1.1.0');
    assert(await dialog.getByLabel('Release').isChecked(), 'release first');
    await dialog.getByRole('button', { name: 'Add file' }).click();
    await dialog.getByText('Readme.md', { exact: true }).waitFor();
    await dialog.getByRole('button', { name: 'Add file' }).click();
    await dialog.getByText('Two extra files are named README.md. Rename one of them.').waitFor();
    // The game builds start as the manifest declares them.
    const manifestBuilds = (await calls(page, 'studio_build_package')).at(-1).manifest.game.builds;
    assert(manifestBuilds && (await dialog.getByLabel('Game builds').inputValue()) === manifestBuilds, `builds field: ${manifestBuilds}`);
    await dialog.getByLabel('Changelog (Markdown)').fill(' ok ');
    await dialog.getByLabel('Game builds').fill('>=1.0.120');
    await dialog.getByRole('button', { name: 'Publish', exact: true }).click();
    await dialog.getByText('Write a changelog of at least 3 characters.').waitFor();
    // The first error is brought into view and holds the focus, however far the dialog is scrolled.
    await page.waitForFunction(() => document.activeElement?.getAttribute('aria-invalid') === 'true');
    assert(await focusedInView(dialog.getByLabel('Changelog (Markdown)')), 'changelog not focused in view');
    assert((await calls(page, 'studio_publish')).length === 0, 'publish sent despite the refusals');
    await tools.axe('publish dialog');
    await page.screenshot({ path: join(outDir, 'studio-publish.png'), fullPage: true });
    await dialog.getByRole('button', { name: 'Remove README.md', exact: true }).click();
    await dialog.getByLabel('Changelog (Markdown)').fill('  Softer lights.  ');
    await dialog.getByRole('button', { name: 'Publish', exact: true }).click();
    await dialog.waitFor({ state: 'detached' });
    const [sent] = await calls(page, 'studio_publish');
    assert(
      sent.projectId === 'sp_1' && sent.channel === 'release' && sent.changelog === 'Softer lights.' && sent.gameBuilds === '>=1.0.120' && sent.extraFiles.join() === '/home/player/Mods/Readme.md',
      JSON.stringify(sent),
    );

    // The upload: pause and resume change the bar's state.
    const panel = page.locator('.studio-upload');
    await page.getByRole('button', { name: 'Pause' }).click();
    await page.locator('.studio-upload[data-state="paused"]').waitFor();
    assert((await panel.locator('.studio-upload__state').textContent()) === 'Paused', 'state label');
    await page.getByRole('button', { name: 'Resume' }).click();
    await page.locator('.studio-upload[data-state="uploading"]').waitFor();
    await page.getByRole('button', { name: 'Pause' }).click();
    await page.locator('.studio-upload[data-state="paused"]').waitFor();

    // Upload events: progress reloads nothing; every other state reloads the list, the page and the status once.
    await page.waitForTimeout(400);
    const versionId = (await calls(page, 'studio_version_status')).at(-1).versionId;
    const counts = async () => Promise.all(['studio_projects_list', 'studio_project_get', 'studio_version_status'].map(async (n) => (await calls(page, n)).length));
    const base = await counts();
    const emit = (state, error = null) =>
      page.evaluate(([v, s, e]) => window.__QV_MOCK__.emit('studio://upload', { uploadId: 'up_x', versionId: v, sentBytes: 10, totalBytes: 100, state: s, error: e }), [versionId, state, error]);
    await emit('uploading');
    await page.waitForTimeout(400);
    assert(JSON.stringify(await counts()) === JSON.stringify(base), `progress reloaded: ${base} -> ${await counts()}`);
    await emit('failed', 'The connection was reset.');
    await panel.getByText('The connection was reset.').waitFor();
    await panel.getByRole('button', { name: 'Resume' }).waitFor();
    await panel.getByRole('button', { name: 'Cancel upload' }).waitFor();
    // The reloads are sent once the event has been handled; then no second one follows.
    await eventually(async () => (await counts()).every((n, i) => n === base[i] + 1), async () => `one reload each: ${base} -> ${await counts()}`);
    await page.waitForTimeout(400);
    const afterFail = await counts();
    assert(afterFail.every((n, i) => n === base[i] + 1), `one reload each: ${base} -> ${afterFail}`);
    await page.screenshot({ path: join(outDir, 'studio-upload.png'), fullPage: true });
    await panel.getByRole('button', { name: 'Cancel upload' }).click();
    await page.waitForFunction(() => window.__QV_MOCK__.calls.some((c) => c.name === 'studio_upload_cancel'));

    // The version's line follows its upload to the end: once uploaded it no longer says "being uploaded".
    const said = [];
    for (const [state, text] of [
      ['failed', 'The upload of version 1.1.0 failed (the reason is below). Resume it here or under Versions.'],
      ['uploading', 'Version 1.1.0 is being uploaded. Follow it here or under Versions.'],
      ['processing', 'Version 1.1.0 is uploaded and being checked. Follow it here or under Versions.'],
      ['done', 'Version 1.1.0 is uploaded. Its review follows here and under Versions.'],
    ]) {
      await emit(state);
      const line = page.getByText(text, { exact: true });
      await line.waitFor().catch(() => {});
      said.push(`${state}: ${(await line.count()) ? 'said' : `not said (${await page.locator('section:has(.studio-upload) > p[role="status"]').textContent()})`}`);
    }
    assert(said.every((s) => s.endsWith(': said')), said.join('; '));
    assert((await panel.locator('.studio-upload__state').textContent()) === 'Uploaded', await panel.textContent());
    assert((await page.getByText('is being uploaded', { exact: false }).count()) === 0, 'still "being uploaded" after the upload');
  });

  await check('upload and review: the status event replaces the version status shown', async () => {
    await go('/studio/sp_1');
    await page.getByRole('tab', { name: 'Versions' }).click();
    const card = versionCard('v1.1.0');
    await card.getByRole('button', { name: 'Review pipeline' }).click();
    await card.locator('.studio-step--running').first().waitFor();
    await page.evaluate(() =>
      window.__QV_MOCK__.emit('studio://version-status', {
        versionId: 'sv_16',
        status: { id: 'sv_16', version: '1.1.0', status: 'in_review', steps: [{ key: 'upload', state: 'done', message: null, at: '2026-12-16T10:00:00Z' }, { key: 'review', state: 'running', message: 'A moderator looks at it.', at: null }], validation: [], scan: null, review: null },
      }),
    );
    await card.getByText('A moderator looks at it.').waitFor();
  });

  await check('analytics: 30 days first with the reply\'s range; 7 days asks again; unknown country and missing ratings', async () => {
    await go('/studio/sp_1');
    await page.getByRole('tab', { name: 'Analytics' }).click();
    await page.getByText('2026-11-18 to 2026-12-17').waitFor();
    assert(await page.getByLabel('Last 30 days').isChecked(), '30 days preselected');
    assert((await calls(page, 'studio_analytics'))[0].days === 30, 'asked for 30 days');
    const countries = page.getByRole('list', { name: 'Top countries' });
    await countries.getByText('Unknown country').waitFor();
    assert((await countries.textContent()).includes('Germany'), 'country named from its code');
    const ratings = await page.getByRole('list', { name: 'Ratings' }).locator('li').allTextContents();
    assert(JSON.stringify(ratings) === JSON.stringify(['5 stars0', '4 stars0', '3 stars30', '2 stars5', '1 star2']), ratings.join(' | '));
    assert((await page.getByRole('list', { name: 'Downloads per version' }).textContent()).includes('v1.0.0'), 'version labelled with v');
    await tools.axe('analytics tab');
    await page.screenshot({ path: join(outDir, 'studio-analytics.png'), fullPage: true });
    await page.getByLabel('Last 7 days').check();
    await page.getByText('2026-12-11 to 2026-12-17').waitFor();
    assert((await calls(page, 'studio_analytics')).at(-1).days === 7, 'asked for 7 days');
    await go('/studio/sp_1?fail=studio_analytics:INTERNAL');
    await page.getByRole('tab', { name: 'Analytics' }).click();
    await page.getByText('The mock failed studio_analytics with INTERNAL.').waitFor();
    const before = (await calls(page, 'studio_analytics')).length;
    await page.getByRole('button', { name: 'Try again' }).click();
    await page.waitForFunction((n) => window.__QV_MOCK__.calls.filter((c) => c.name === 'studio_analytics').length > n, before);
  });

  await check('gallery: an AVIF goes through the crop dialog as data, a kept PNG as its path; moves and the cover follow the reply', async () => {
    await go('/studio/sp_1');
    await page.getByRole('tab', { name: 'Gallery' }).click();
    const captions = () => page.locator('.studio-gallery__meta').allTextContents();
    await page.locator('.studio-gallery__item').nth(2).waitFor();
    assert((await captions())[0] === 'Downtown at nightCover', (await captions()).join('|'));
    const addVia = async () => {
      await page.getByRole('button', { name: 'Add image' }).click();
      const dialog = page.getByRole('dialog', { name: 'Add image' });
      await dialog.getByRole('img').waitFor();
      await page.waitForFunction(() => document.querySelector('.studio-crop img')?.naturalWidth > 0);
      return dialog;
    };
    let dialog = await addVia();
    await dialog.getByText('AVIF images are converted when they are added.').waitFor();
    await tools.axe('crop dialog');
    await page.screenshot({ path: join(outDir, 'studio-crop.png'), fullPage: true });
    await dialog.getByRole('button', { name: 'Add whole image' }).click();
    await dialog.waitFor({ state: 'detached' });
    let sent = (await calls(page, 'studio_media_add')).at(-1);
    assert(sent.path === '/home/player/Pictures/street.avif' && /^data:image\/(webp|png);base64,/.test(sent.data), `${sent.path} ${String(sent.data).slice(0, 30)}`);
    dialog = await addVia();
    await dialog.getByRole('button', { name: 'Add whole image' }).click();
    await dialog.waitFor({ state: 'detached' });
    sent = (await calls(page, 'studio_media_add')).at(-1);
    assert(sent.path === '/home/player/Pictures/harbour.png' && !('data' in sent), JSON.stringify(sent).slice(0, 120));
    dialog = await addVia();
    await dialog.getByLabel('Width (%)').fill('50');
    await dialog.getByRole('button', { name: 'Crop and add' }).click();
    await dialog.waitFor({ state: 'detached' });
    sent = (await calls(page, 'studio_media_add')).at(-1);
    assert(/^data:image\/webp;base64,/.test(sent.data), 'a crop is sent as WebP');
    // The gallery shows the third image once the add's reply has been read back.
    await page.waitForFunction(() => document.querySelectorAll('.studio-gallery__item').length === 6).catch(() => {});
    assert((await page.locator('.studio-gallery__item').count()) === 6, 'three images added');

    await page.getByRole('button', { name: 'Move later: Image 2' }).click();
    await page.waitForFunction(() => window.__QV_MOCK__.calls.some((c) => c.name === 'studio_media_arrange'));
    let arranged = (await calls(page, 'studio_media_arrange')).at(-1);
    assert(arranged.order.slice(0, 3).join() === 'md_1,md_3,md_2' && !('featured' in arranged), JSON.stringify(arranged));
    await page.waitForFunction(() => document.querySelectorAll('.studio-gallery__meta')[1]?.textContent === 'The harbour');
    await page.getByText('Image moved to place 3.').waitFor();
    await page.getByRole('button', { name: 'Make cover: The harbour' }).click();
    await page.waitForFunction(() => document.querySelectorAll('.studio-gallery__meta')[1]?.textContent === 'The harbourCover');
    arranged = (await calls(page, 'studio_media_arrange')).at(-1);
    assert(arranged.featured === 'md_3', JSON.stringify(arranged));
    assert(!(await captions())[0].includes('Cover'), 'one cover after the reply');
    await page.locator('.studio-gallery__item').nth(2).dragTo(page.locator('.studio-gallery__item').nth(0));
    await page.waitForFunction(() => window.__QV_MOCK__.calls.filter((c) => c.name === 'studio_media_arrange').length === 3);
    arranged = (await calls(page, 'studio_media_arrange')).at(-1);
    assert(arranged.order.slice(0, 3).join() === 'md_2,md_1,md_3', JSON.stringify(arranged));
    await tools.axe('gallery tab');
    await page.screenshot({ path: join(outDir, 'studio-gallery.png'), fullPage: true });

    // Drops: several images are added one after another as they are; one opens the crop dialog.
    const adds = (await calls(page, 'studio_media_add')).length;
    await page.evaluate(() => window.__QV_MOCK__.dropFiles(['/home/player/Pictures/a.png', '/home/player/notes.txt', '/home/player/Pictures/b.webp']));
    await page.waitForFunction((n) => window.__QV_MOCK__.calls.filter((c) => c.name === 'studio_media_add').length === n + 2, adds);
    const dropped = (await calls(page, 'studio_media_add')).slice(-2);
    assert(dropped.map((a) => a.path).join() === '/home/player/Pictures/a.png,/home/player/Pictures/b.webp' && dropped.every((a) => !('data' in a)), JSON.stringify(dropped));
    await page.locator('.studio-gallery__item').nth(7).waitFor();
    await page.evaluate(() => window.__QV_MOCK__.dropFiles(['/home/player/Pictures/c.jpg']));
    await page.getByRole('dialog', { name: 'Add image' }).getByRole('button', { name: 'Cancel' }).click();
  });

  await check('new version: the folder shows as its tree, each folder followed by what it holds, also where a name of its level sorts between them', async () => {
    await startPipeline();
    await page.getByText('textures-credits.txt').waitFor();
    const rows = await page.$$eval('.studio-tree .studio-tree__row', (all) => all.map((r) => `${r.style.paddingLeft} ${r.querySelector('.studio-tree__name').textContent}`));
    const want = ['README.md', 'config.ini', 'scripts', '  neon.lua', 'textures', '  neon_a.dds', '  neon_b.dds', '  sub', '    glow.dds', 'textures-credits.txt'];
    const shown = rows.map((r) => {
      const [pad, name] = r.split(' ');
      return `${'  '.repeat((parseInt(pad, 10) - 6) / 18)}${name}`;
    });
    assert(JSON.stringify(shown) === JSON.stringify(want), JSON.stringify(shown));
  });

  await check('new version: a folder of 20,000 entries lists in a virtual tree that scrolls to its end', async () => {
    await go('/studio/sp_1?bigFolder');
    await page.getByRole('tab', { name: 'New version' }).click();
    await page.getByRole('button', { name: 'Pick folder' }).click();
    await page.getByText('20,000 entries').waitFor();
    const rows = await page.locator('.studio-tree [role="listitem"]').count();
    assert(rows > 0 && rows < 100, `${rows} rows drawn`);
    await page.locator('.studio-tree').evaluate((el) => (el.scrollTop = el.scrollHeight));
    await page.getByText('file-19999.dds').waitFor();
    await page.getByRole('button', { name: 'Map many/file-19999.dds' }).click();
    await eventually(async () => (await page.getByLabel('From (folder or file)').inputValue()) === 'many/file-19999.dds', 'mapped from the tree');
  });

  await check('extra files: hidden in the versions and the publish dialog only when the flag is present and off', async () => {
    await go('/studio/sp_1?noExtraFiles');
    await page.getByRole('tab', { name: 'Versions' }).click();
    await versionCard('v1.2.0-beta.2').getByText('neon-nights-1.2.0-beta.2.qorv').waitFor();
    assert((await versionCard('v1.2.0-beta.2').getByText('readme.txt').count()) === 0, 'extra file shown with the flag off');
    await page.getByRole('tab', { name: 'New version' }).click();
    await page.getByRole('button', { name: 'Use an existing package…' }).click();
    await page.getByRole('button', { name: 'Publish…' }).click();
    const dialog = page.getByRole('dialog', { name: 'Publish version 1.1.0' });
    await dialog.getByLabel('Changelog (Markdown)').waitFor();
    assert((await dialog.getByRole('button', { name: 'Add file' }).count()) === 0, 'extra files offered with the flag off');
    assert((await calls(page, 'studio_package_inspect'))[0].path === '/home/player/Mods/neon-nights-1.1.0.qorv', 'inspected the picked package');
  });
}
