// Page tests of the catalogue and community pages, run by run.mjs in the same browser.
import { join } from 'node:path';
import { eventually, pageTools } from './harness.mjs';

const LIGHTING = '/mods/qorvstudio/enhanced-vice-city-lighting';

export async function catalogChecks({ page, problems, server, check, assert, outDir }) {
  const tools = pageTools(page, server.origin, assert);
  const { goto: go, setTheme, axeFindings } = tools;
  const calls = (_page, name) => tools.calls(name);

  const views = [
    ['browse', '/browse', '.shelf .mod-card'],
    ['search', '/search?q=boats', '.mod-card'],
    ['category', '/c/vehicles', '.mod-card'],
    ['mod', LIGHTING, '.comment'],
    ['user', '/u/garage-vi', '.mod-card'],
    ['collection', '/collections/col_2', '.collection-items li'],
    ['my-collections', '/collections', '.collection-list li'],
  ];
  for (const theme of ['light', 'dark']) {
    await check(`catalogue pages: no serious or critical axe issue, one screenshot each (${theme})`, async () => {
      for (const [name, route, ready] of views) {
        await go(route);
        await setTheme(theme);
        await page.waitForSelector(ready, { timeout: 15000 });
        await page.waitForLoadState('networkidle');
        const found = await axeFindings();
        assert(found.length === 0, `${route}\n${found.join('\n')}`);
        await page.screenshot({ path: join(outDir, `catalog-${name}-${theme}.png`), fullPage: true });
      }
      assert(problems.length === 0, problems.join('; '));
    });
  }

  await check('browse: shelves, stats and the updates shelf without pinned mods; search and sort live in the address', async () => {
    await go('/browse');
    await page.getByRole('heading', { name: 'Featured' }).waitFor();
    await page.getByRole('heading', { name: 'Updates for your mods' }).waitFor();
    const shelf = await page.$$eval('section[aria-labelledby="shelf-updates"] .mod-card__name', (as) => as.map((a) => a.textContent));
    assert(shelf.length === 3 && !shelf.includes('Weather Plus'), `updates shelf: ${shelf.join(', ')}`);
    // The platform's figures come with an answer of their own, after the shelves'.
    await eventually(async () => (await page.textContent('.stats')).includes('100,000'), async () => `platform stats: ${await page.textContent('.stats')}`);
    // A card of a mod the demo's catalogue does not hold leads to what the library knows of it,
    // under its name and with its update, as any mod page: no raw reference, no 404, no "not in
    // the catalogue" in the demo.
    const cards = page.locator('section[aria-labelledby="shelf-updates"] .mod-card__name');
    const name = await cards.first().textContent();
    await cards.first().click();
    await page.waitForURL(/\/mods\/[^/]+\/[^/]+$/);
    await page.waitForFunction((n) => document.querySelector('main h1')?.textContent === n, name);
    await page.getByText(/^Installed: \S+, update \S+ available$/u).waitFor();
    await page.getByRole('button', { name: 'Update', exact: true }).waitFor();
    await page.getByRole('heading', { name: 'Versions' }).waitFor();
    const text = await page.textContent('main');
    assert(!text.includes('404') && !text.includes('not in the catalogue'), text);
    await page.getByRole('link', { name: 'Open in the library' }).click();
    await page.waitForURL(/\/mods\?focus=/);
    await go('/browse');
    await page.getByRole('heading', { name: 'Featured' }).waitFor();
    await page.getByLabel('Search the catalogue').fill('airboat');
    await page.waitForURL('**/search?q=airboat');
    await page.getByRole('link', { name: 'Everglades Airboats' }).waitFor();
    await page.getByLabel('Sort by').selectOption('name');
    await page.waitForURL(/sort=name/);
    await page.getByLabel('Search the catalogue').fill('zzzz-nothing');
    await page.getByText('No mods match “zzzz-nothing”.').waitFor();
    assert(page.url().includes('q=zzzz-nothing'), page.url());
    await go('/search?q=a&sort=name&page=2');
    await page.getByText('Page 2 of').waitFor();
    await page.getByLabel('Category').selectOption('audio');
    await page.waitForURL(/category=audio/);
  });

  await check('mod page: description, versions and comments; Update for an update, Install plans the chosen version into the dialog', async () => {
    await go('/mods/coastline/coastal-expansion');
    await page.getByRole('button', { name: 'Update' }).waitFor();
    await page.getByText('Installed: 1.1.0, update 1.2.0 available').waitFor();
    await go('/mods/garage-vi/everglades-airboats');
    await page.getByRole('heading', { name: 'Versions' }).waitFor();
    await page.getByRole('button', { name: 'Install' }).click();
    await page.getByRole('dialog', { name: 'Install' }).waitFor();
    // The dialog opens before it asks for its plan.
    const planned = (plans) => plans.length === 1 && plans[0].modRef === 'garage-vi/everglades-airboats';
    await eventually(async () => planned(await calls(page, 'install_plan')), async () => JSON.stringify(await calls(page, 'install_plan')));
    assert((await axeFindings()).length === 0, 'install dialog axe');
    await page.keyboard.press('Escape');
    await eventually(async () => (await page.$('[role="dialog"]')) === null, 'dialog closed');
  });

  await check('mod page: a version lists the game build only where the mod works with it, as its compatibility says', async () => {
    const cases = [
      // compatible: every version lists the build
      ['/mods/garage-vi/everglades-airboats', { '1.0.4': true }],
      // waits for an update: its version does not list the build
      ['/mods/qol-labs/first-person-tweaks', { '1.0.2': false }],
      // not tested with the build yet
      ['/mods/citycraft/downtown-interiors', { '0.9.0': false }],
      // waits for the update on offer: the installed version does not list it, the update does
      ['/mods/coastline/coastal-expansion', { '1.2.0': true, '1.1.0': false }],
    ];
    for (const [route, expected] of cases) {
      await go(route);
      const section = page.getByRole('region', { name: 'Versions' });
      await section.locator('.version').first().waitFor();
      const rows = await section.locator('.version').evaluateAll((items) =>
        items.map((li) => [li.querySelector('.version__head strong')?.textContent ?? '', li.textContent ?? '']),
      );
      const seen = Object.fromEntries(rows.map(([version, text]) => [version, text.includes('Game builds: 1.0.120.0')]));
      assert(JSON.stringify(seen) === JSON.stringify(expected), `${route}: ${JSON.stringify(seen)}`);
    }
  });

  await check('search: a category without words lists its mods, and the Search tab of a category page keeps the category', async () => {
    await go('/search?category=vehicles');
    await page.locator('.mod-card').first().waitFor();
    assert(!(await page.textContent('main')).includes('Type a few words'), await page.textContent('main'));
    await go('/c/vehicles');
    await page.locator('.mod-card').first().waitFor();
    const names = await page.locator('.mod-card__name').allTextContents();
    await page.getByRole('navigation', { name: 'Catalogue' }).getByRole('link', { name: 'Search' }).click();
    await page.waitForURL(/\/search\?category=vehicles$/u);
    await page.locator('.mod-card').first().waitFor();
    assert(JSON.stringify(await page.locator('.mod-card__name').allTextContents()) === JSON.stringify(names), 'another list than the category page');
    assert((await page.getByLabel('Category').inputValue()) === 'vehicles', 'the category is not chosen');
    // Words narrow the category down; without both the page asks for words.
    await go('/search');
    await page.getByText('Type a few words to search the catalogue.').waitFor();
  });

  await check('a link to a comment scrolls to that comment and marks it; a link to a comment that is gone says so', async () => {
    await page.goto(server.origin + '/mods/qorvstudio/enhanced-vice-city-lighting#comment-demo-1');
    const linked = page.locator('#comment-demo-1');
    await linked.waitFor();
    await page.waitForFunction(() => document.activeElement?.id === 'comment-demo-1');
    assert((await linked.getAttribute('class')).includes('comment--linked'), await linked.getAttribute('class'));
    assert((await linked.textContent()).includes('Same here — the night presets look great with the new fog settings.'), await linked.textContent());
    // In view once the sections above it have their answers too, which may come after the
    // comments' and push it down.
    await page.waitForFunction(() => !document.querySelector('main .state--loading'));
    const viewport = page.viewportSize();
    const inView = (box) => box && box.y >= 0 && box.y + box.height <= viewport.height;
    await eventually(async () => inView(await linked.boundingBox()), async () => `not in view: ${JSON.stringify(await linked.boundingBox())}`);
    assert((await page.locator('.comment--linked').count()) === 1, 'more than one comment marked');
    const found = await axeFindings();
    assert(found.length === 0, found.join('\n'));
    await page.goto(server.origin + '/mods/qorvstudio/enhanced-vice-city-lighting#comment-cm_99');
    await page.getByText('The comment this link leads to is no longer here: it was deleted or hidden.').waitFor();
    assert((await page.locator('.comment--linked').count()) === 0, 'a comment marked for a link to another');
  });

  await check('mod page: the requirements of the latest version, a loader by its name, a mod as a link to its page under its name', async () => {
    const cases = [
      ['/mods/qol-labs/realistic-traffic', ['Required Quorvel Core · versions ^1.2.0', /^Required (Script Hook VI|script-hook) \(loader\)/]],
      ['/mods/garage-vi/everglades-airboats', ['This version needs no other mod.']],
    ];
    for (const [route, expected] of cases) {
      await go(route);
      const section = page.getByRole('region', { name: 'Requirements' });
      await section.waitFor();
      await section.locator('.requirement, p.muted').first().waitFor();
      // A required mod's name comes with its own catalogue answer, which may follow the page's.
      const matches = (rows) => rows.length === expected.length && expected.every((e, i) => (typeof e === 'string' ? rows[i]?.startsWith(e) : e.test(rows[i] ?? '')));
      let rows = [];
      for (let tries = 0; tries < 50; tries += 1) {
        rows = (await section.locator('.requirement, p.muted').allTextContents()).map((r) => r.trim());
        if (matches(rows)) break;
        await page.waitForTimeout(100);
      }
      assert(matches(rows), `${route}: ${rows.join(' | ')}`);
    }
    await go('/mods/qol-labs/realistic-traffic');
    await page.getByRole('region', { name: 'Requirements' }).getByRole('link', { name: 'Quorvel Core' }).click();
    await page.waitForURL(/\/mods\/quorvel\/quorvel-core$/);
  });

  await check('mod page: a refused rating says why in its own words, can be put away, and moves no button', async () => {
    await go('/mods/garage-vi/everglades-airboats');
    const follow = page.getByRole('button', { name: 'Follow' });
    await follow.waitFor();
    const before = await follow.boundingBox();
    await page.locator('.rating__star').nth(3).click();
    const notice = page.getByRole('region', { name: 'Your actions' }).getByRole('alert');
    await notice.getByText('Your rating was not saved').waitFor();
    await notice.getByText('Install the mod before rating it.').waitFor();
    assert(!(await notice.textContent()).includes('Access denied'), await notice.textContent());
    assert((await page.locator('.rating__star[data-on="true"]').count()) === 0, 'a refused rating is shown');
    const after = await follow.boundingBox();
    assert(before.x === after.x && before.y === after.y, `Follow moved: ${JSON.stringify(before)} -> ${JSON.stringify(after)}`);
    await notice.getByRole('button', { name: 'Dismiss' }).click();
    await eventually(async () => (await page.getByRole('region', { name: 'Your actions' }).getByRole('alert').count()) === 0, 'notice stays');
  });

  await check('user page: Follow and Report stand apart', async () => {
    await go('/u/garage-vi');
    const follow = await page.getByRole('button', { name: 'Follow' }).boundingBox();
    const report = await page.getByRole('main').getByRole('button', { name: 'Report' }).boundingBox();
    const gap = report.x >= follow.x ? report.x - (follow.x + follow.width) : follow.x - (report.x + report.width);
    const stacked = report.y >= follow.y + follow.height || follow.y >= report.y + report.height;
    assert(stacked || gap >= 6, `gap ${gap}px`);
  });

  await check('mod page: the Pinned badge of a comment keeps its distance from the date before it', async () => {
    await go(LIGHTING);
    const head = page.locator('.comment--pinned .comment__head').first();
    await head.waitFor();
    const gap = await head.evaluate((h) => {
      const badge = h.querySelector('.badge');
      const date = [...h.querySelectorAll('span')].filter((s) => s !== badge && s.getBoundingClientRect().right <= badge.getBoundingClientRect().left + 1).pop();
      return badge.getBoundingClientRect().left - date.getBoundingClientRect().right;
    });
    assert(gap >= 4, `the badge is ${gap} px from the date`);
  });

  await check('mod page: a rating counts in at once: one rating more, and a change of stars is no second one', async () => {
    await go(LIGHTING);
    const count = async () => Number(((await page.locator('.mod-page__head .mod-card__meta').textContent()).match(/\(([\d,]+) ratings?\)/u)?.[1] ?? 'NaN').replace(/,/gu, ''));
    await page.locator('.mod-page__head .mod-card__meta').getByText(/ratings?\)/u).waitFor();
    const before = await count();
    await page.locator('.rating__star').nth(4).click();
    await eventually(async () => (await count()) === before + 1, async () => `after rating: ${await count()} ratings, ${before} before`);
    await page.locator('.rating__star').nth(1).click();
    await page.waitForFunction(() => window.__QV_MOCK__.calls.filter((c) => c.name === 'social_rate').length >= 2);
    await page.waitForTimeout(300);
    assert((await count()) === before + 1, `after changing the stars: ${await count()}`);
    // Cleared, the count is the catalogue's again.
    await page.getByRole('button', { name: 'Clear rating' }).click();
    await eventually(async () => (await count()) === before, async () => `after clearing: ${await count()}`);
  });

  await check('mod page: rating, follow, report and comments call their commands and update the page', async () => {
    await go(LIGHTING);
    await page.waitForSelector('.comment');
    await page.locator('.rating__star').nth(3).click();
    await page.getByRole('button', { name: 'Follow' }).click();
    await page.getByRole('button', { name: 'Following' }).waitFor();
    await page.getByRole('region', { name: 'Your actions' }).getByRole('button', { name: 'Report' }).click();
    const dialog = page.getByRole('dialog', { name: 'Report' });
    await dialog.waitFor();
    assert((await axeFindings()).length === 0, 'report dialog axe');
    await dialog.getByLabel('Broken').check();
    await dialog.getByRole('button', { name: 'Send report' }).click();
    await dialog.getByText('Thank you').waitFor();
    await dialog.getByRole('button', { name: 'Close' }).click();
    await page.getByLabel('Add a comment').fill('Looks <b>great</b> at night');
    await page.getByRole('button', { name: 'Post' }).click();
    await page.getByText('Looks <b>great</b> at night').waitFor();
    const reply = page.locator('[data-comment="cm_2"]');
    await reply.getByRole('button', { name: 'Reply' }).first().click();
    await reply.getByLabel('Your reply').fill('Thanks!');
    await reply.getByRole('button', { name: 'Reply' }).click();
    await reply.getByText('Thanks!').waitFor();
    const mine = page.locator('.comment', { hasText: 'Looks <b>great</b>' }).first();
    await mine.getByRole('button', { name: 'Edit' }).click();
    const editing = page.locator('.comment:has(.comment__edit)');
    await editing.getByLabel('Edit your comment').fill('Edited words');
    await editing.getByRole('button', { name: 'Save' }).click();
    await page.getByText('Edited words').waitFor();
    await page.locator('.comment', { hasText: 'Edited words' }).getByRole('button', { name: 'Delete' }).click();
    await page.getByRole('dialog', { name: 'Delete this comment?' }).getByRole('button', { name: 'Delete' }).click();
    await page.waitForFunction(() => ![...document.querySelectorAll('.comment__body')].some((p) => p.textContent === 'Edited words'));
    await page.locator('[data-comment="cm_2"]').getByRole('button', { name: 'Report the comment of Coastline Team' }).click();
    const commentReport = page.getByRole('dialog', { name: 'Report' });
    await commentReport.getByLabel('Harassment').check();
    await commentReport.getByRole('button', { name: 'Send report' }).click();
    await commentReport.getByRole('button', { name: 'Close' }).click();
    await page.getByRole('button', { name: 'Report version 2.3.0' }).click();
    await commentReport.getByLabel('Malware').check();
    await commentReport.getByRole('button', { name: 'Send report' }).click();
    await commentReport.getByRole('button', { name: 'Close' }).click();
    const reports = (await calls(page, 'social_report')).map((r) => `${r.subjectKind}:${r.subjectId}:${r.reason}`);
    assert(JSON.stringify(reports.slice(1)) === JSON.stringify(['comment:cm_2:harassment', 'version:ver_qorvstudioenhancedvicecitylighting_230:malware']), reports.join(' '));
    assert((await calls(page, 'social_rate'))[0]?.stars === 4, 'rate 4');
    const follow = (await calls(page, 'social_follow'))[0];
    assert(follow?.targetKind === 'project' && follow.on === true, JSON.stringify(follow));
    const report = (await calls(page, 'social_report'))[0];
    assert(report?.subjectKind === 'project' && report.reason === 'broken', JSON.stringify(report));
    const posted = await calls(page, 'social_comment');
    assert(posted.length === 2 && posted[1].parentId === 'cm_2', JSON.stringify(posted));
    assert((await calls(page, 'social_comment_edit')).length === 1 && (await calls(page, 'social_comment_delete')).length === 1, 'edit and delete');
    assert(problems.length === 0, problems.join('; '));
  });

  await check('signed out, Follow shows the sign-in notice with its action', async () => {
    await go(`${LIGHTING}?signedOut`);
    await page.getByRole('button', { name: 'Follow' }).click();
    const notice = page.locator('.catalog-actions [data-code="NOT_SIGNED_IN"]');
    await notice.waitFor();
    await notice.getByRole('button', { name: 'Sign in' }).click();
    await eventually(async () => (await calls(page, 'auth_sign_in')).length === 1, async () => `sign-in action: ${(await calls(page, 'auth_sign_in')).length} calls`);
  });

  await check('deep links: an action focuses its control, an install waits for Confirm, a studio link opens its project', async () => {
    await go('/');
    const emit = (link) => page.evaluate((l) => window.__QV_MOCK__.emit('deeplink://received', l), link);
    await emit({ kind: 'mod', owner: 'qorvstudio', slug: 'enhanced-vice-city-lighting', src: 'web', action: 'rate' });
    const dialog = page.getByRole('dialog', { name: 'Open link' });
    await dialog.waitFor();
    assert((await axeFindings()).length === 0, 'link dialog axe');
    await dialog.getByRole('button', { name: 'Open' }).click();
    await page.waitForURL(`**${LIGHTING}?action=rate`);
    await page.waitForFunction(() => document.activeElement?.closest('[data-testid="rating"]') !== null);

    await emit({ kind: 'install', owner: 'garage-vi', slug: 'marina-yachts', version: '2.0.0', src: 'web' });
    await dialog.waitFor();
    await page.waitForTimeout(200);
    assert((await calls(page, 'install_plan')).length === 0, 'planned before Confirm');
    await dialog.getByRole('button', { name: 'Confirm' }).click();
    await page.getByRole('dialog', { name: 'Install' }).waitFor();
    await eventually(
      async () => {
        const plans = await calls(page, 'install_plan');
        return plans.length === 1 && plans[0].modRef === 'garage-vi/marina-yachts' && plans[0].version === '2.0.0';
      },
      async () => JSON.stringify(await calls(page, 'install_plan')),
    );
    assert(!page.url().includes('install='), `install stays in the address: ${page.url()}`);
    await page.keyboard.press('Escape');

    await emit({ kind: 'studio', projectId: 'p_1' });
    await dialog.getByRole('button', { name: 'Open' }).click();
    await page.waitForURL('**/studio/p_1');
  });

  await check('collections: an install whose job fails stays on the collection with the failure, to plan again', async () => {
    await go('/collections/col_2');
    await page.evaluate(() => window.__QV_MOCK__.failJob('collection_install', { code: 'HASH_MISMATCH', message: 'The file Real Sky HD 1.0.0 was damaged on the way, so it was not used. Try again to get a fresh copy.' }));
    try {
      await page.getByRole('button', { name: 'Install the collection' }).click();
      const dialog = page.getByRole('dialog', { name: /Install Everyday Essentials/ });
      await dialog.getByRole('button', { name: 'Install' }).click();
      await dialog.getByText('was damaged on the way', { exact: false }).waitFor();
      assert(page.url().includes('/collections/col_2'), `left the collection for ${page.url()}`);
      await page.keyboard.press('Escape');
    } finally {
      await page.evaluate(() => window.__QV_MOCK__.failJob('collection_install', undefined));
    }
  });

  await check('collections: install ends on the profiles page; the owner edits, reorders and deletes; a new one is created', async () => {
    await go('/collections/col_2');
    await page.getByRole('button', { name: 'Install the collection' }).click();
    await page.getByRole('dialog', { name: /Install Everyday Essentials/ }).getByRole('button', { name: 'Install' }).click();
    await page.waitForURL('**/profiles');
    const started = (await calls(page, 'collection_install'))[0];
    assert(started?.collectionId === 'col_2' && started.planId === 'plan_col', JSON.stringify(started));

    await go('/collections/col_1');
    await page.getByRole('button', { name: 'Edit' }).click();
    await page.getByRole('button', { name: /Move Real Sky HD up/ }).click();
    await page.getByRole('button', { name: /Remove Ocean Drive ReShade/ }).click();
    await page.getByRole('button', { name: 'Save' }).click();
    await page.getByRole('button', { name: 'Install the collection' }).waitFor();
    const [update] = await eventually(() => calls(page, 'collections_update').then((c) => (c.length ? c : null)), 'the collection was not saved');
    assert(JSON.stringify(update.items.map((i) => i.modRef)) === JSON.stringify(['skyworks/real-sky-hd', 'qorvstudio/enhanced-vice-city-lighting', 'neonpixel/neon-nights-hud']), JSON.stringify(update.items));

    await go('/collections');
    await page.getByLabel('Name').fill('Night drive');
    await page.getByRole('button', { name: 'Create' }).click();
    await page.waitForURL(/\/collections\/col_/);
    await page.getByRole('heading', { name: 'Night drive', level: 1 }).waitFor();
    await page.getByRole('button', { name: 'Delete' }).click();
    const ask = page.getByRole('dialog', { name: 'Delete the collection “Night drive”?' });
    await ask.waitFor();
    assert((await axeFindings()).length === 0, 'delete dialog axe');
    await ask.getByRole('button', { name: 'Delete' }).click();
    await page.waitForURL('**/collections');

    assert(problems.length === 0, problems.join('; '));
  });

  await check('publishing a profile as a collection: unlisted at first, name and description trimmed; its link with copy and open in the browser', async () => {
    await go('/profiles');
    await page.getByRole('button', { name: 'Publish as a collection' }).first().click();
    const publish = page.getByRole('dialog', { name: /Publish .* as a collection/ });
    assert((await publish.getByLabel('Who can see it').inputValue()) === 'unlisted', 'unlisted not preselected');
    await publish.getByLabel('Name').fill('  Night setup  ');
    await publish.getByRole('button', { name: 'Publish' }).click();
    await publish.getByTestId('published-link').waitFor();
    const sent = (await page.evaluate(() => window.__QV_MOCK__.calls.filter((c) => c.name === 'collections_publish').map((c) => c.args))).at(-1);
    assert(sent.name === 'Night setup' && sent.description === null && sent.visibility === 'unlisted' && sent.collectionId === null, JSON.stringify(sent));
    const url = await publish.getByTestId('published-link').inputValue();
    assert(url.startsWith('https://quorvel.example/collections/col_'), 'link');
    await publish.getByRole('button', { name: 'Copy link' }).waitFor();
    assert((await axeFindings()).length === 0, 'publish dialog axe');
    await publish.getByRole('button', { name: 'Open' }).click();
    await page.waitForFunction((u) => window.__QV_MOCK__.calls.some((c) => c.name === 'open_external' && c.args.url === u), url);
  });

  await check('collections off: the pages say so and the mod page offers no collection action', async () => {
    await go(`${LIGHTING}?noCollections`);
    await page.getByRole('button', { name: 'Follow' }).waitFor();
    assert((await page.getByRole('button', { name: 'Add to a collection' }).count()) === 0, 'add to collection shown');
    await go('/collections/col_1?noCollections');
    await page.getByText('Collections are not available.').waitFor();
  });

  await check('mature mods: hidden without showNsfw, blurred without unblurNsfwThumbnails, shown after the confirmation', async () => {
    await go('/search?q=radio&matureCatalogue');
    await page.getByText('1 mod marked 18+ is hidden.').waitFor();
    assert((await page.locator('.mod-card', { hasText: 'Retro Radio Stations' }).count()) === 0, '18+ mod listed');
    await go('/mods/neonpixel/retro-radio-stations?matureCatalogue');
    await page.getByRole('button', { name: 'Show mature content' }).click();
    await page.getByRole('dialog', { name: 'Show mature content?' }).getByRole('button', { name: /18 or older/ }).click();
    await page.getByRole('heading', { name: 'Versions' }).waitFor();
    assert((await page.$('.mod-page__thumb[data-blurred]')) !== null, 'thumbnail not blurred');
    await eventually(async () => (await calls(page, 'settings_set'))[0]?.patch?.showNsfw === true, async () => JSON.stringify(await calls(page, 'settings_set')));
  });
}
