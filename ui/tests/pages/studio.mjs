// Page tests of the creator studio, run by run.mjs in the same browser.
import { join } from 'node:path';
import { pageTools } from './harness.mjs';

export async function studioChecks({ page, problems, server, check, assert, outDir }) {
  const tools = pageTools(page, server.origin, assert);
  const calls = (_page, name) => tools.calls(name);
  // Only what goes wrong on the studio's pages counts here.
  problems.length = 0;
  const { goto: go, setTheme } = tools;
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
    assert(!(await button.isDisabled()), 'button still disabled');
    await button.click();
    await page.getByText('You are a creator now. Welcome to the studio.').waitFor();
    await page.getByRole('heading', { name: 'Your projects' }).waitFor();
    assert((await calls(page, 'account_become_creator')).length === 1, 'one opt-in call');
    assert(await page.getByRole('link', { name: 'Neon Nights Lighting' }).isVisible(), 'project cards');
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
    assert(await create.isDisabled(), 'create enabled without a summary');
    await dialog.getByLabel('Summary').fill('Lights for the harbour.');
    await dialog.getByLabel('Kind').selectOption('script');
    await dialog.getByLabel('Tags').fill('lights, harbour, Lights');
    await dialog.getByLabel('Mature content').check();
    await create.click();
    await page.waitForURL(/\/studio\/sp_/);
    await page.getByRole('heading', { name: 'Harbour Lights!', level: 1 }).waitFor();
    const [sent] = await calls(page, 'studio_project_create');
    const p = sent.project;
    assert(p.slug === 'harbour-lights' && p.kind === 'script' && p.nsfw === true && p.tags.join() === 'lights,harbour' && p.license === '' && p.categories.length === 0, JSON.stringify(p));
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
    await dialog.getByRole('button', { name: 'Create project' }).click();
    await dialog.getByText('The project list was fetched again').waitFor();
    await dialog.getByText('The mock failed studio_project_create with CONFLICT.').waitFor();
    assert((await calls(page, 'studio_projects_list')).length === before + 1, 'list fetched again once');
    assert((await calls(page, 'studio_project_create')).length === 1, 'create sent once');
  });

  await check('project page: details saved as one patch; preview without raw HTML; links open outside; visibility; keyboard tabs', async () => {
    await go('/studio/sp_1');
    await page.getByRole('tab', { name: 'Details' }).waitFor();
    await page.getByLabel('Summary').fill('Night lighting for all of Leonida.');
    await page.getByLabel('Donations').fill('javascript:alert(1)');
    await page.getByText('Enter an http or https address.').waitFor();
    assert(await page.getByRole('button', { name: 'Save details' }).isDisabled(), 'save allowed with a bad link');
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
    assert((await calls(page, 'open_external')).some((a) => a.url === 'https://git.example/mara/neon'), 'project link opened outside');
    await page.getByRole('button', { name: 'Unlist' }).click();
    await page.getByText('Now: Unlisted').waitFor();
    assert((await calls(page, 'studio_project_update')).at(-1).patch.visibility === 'unlisted', 'visibility patch');
    await page.getByRole('tab', { name: 'Details' }).focus();
    await page.keyboard.press('ArrowRight');
    assert((await page.evaluate(() => document.activeElement?.textContent)) === 'Members', 'arrow moves to the next tab');
    await page.keyboard.press('End');
    assert((await page.getByRole('tab', { name: 'New version' }).getAttribute('aria-selected')) === 'true', 'End selects the last tab');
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
    assert(sent.projectId === 'sp_2' && sent.toHandle === 'kai', JSON.stringify(sent));
    await page.locator('.studio-card').first().waitFor();
    assert(!(await page.getByRole('link', { name: 'Night Market' }).count()), 'transferred project still listed');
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
}
